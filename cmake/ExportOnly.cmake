# nuxkerm_export_only(TARGET MAP): a shared object whose dynamic symbol
# table holds the names of the version script MAP and nothing else; every
# static library linked into it keeps its symbols to itself
# (--exclude-libs), and nothing is left undefined.
function(nuxkerm_export_only target map)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
  target_link_options(${target} PRIVATE -Wl,--version-script=${map} -Wl,--exclude-libs,ALL)
  # clang leaves the sanitizer runtime of a shared library to the
  # executable, so its symbols stay undefined there.
  if(NOT (NUXKERM_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang"))
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()
