# Warnings on everywhere, as errors when NUXKERM_WERROR is on (CI); the
# sanitizer build when NUXKERM_SANITIZE is on.
add_compile_options(-Wall -Wextra -Wpedantic)
# GCC 12 with optimisation takes copies inside libstdc++'s own std::string
# for overlapping ones ("." + name, even an assignment then +=; its bug
# 105329, mended in GCC 13). Not a finding about our code, and any new string
# concatenation could set it off in a Release build.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options(-Wno-restrict)
endif()
if(NUXKERM_WERROR)
  add_compile_options(-Werror)
endif()

if(NUXKERM_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Targets of our own get this to mark the code that is ours (Qt's headers
# come in as system headers and are not held to our warnings).
function(nuxkerm_target target)
  target_include_directories(${target} PUBLIC
    ${PROJECT_SOURCE_DIR}/include
    ${PROJECT_SOURCE_DIR}/platform
    ${PROJECT_SOURCE_DIR})
endfunction()

# A layer of the library (library -> forms -> kermit -> serial -> platform)
# sees its own headers ("kermit/kermit.h") and, through what it links, those
# of the layers below it, and nothing above: an include across the layering
# does not build. Each layer's folder is reached through a directory of its
# own in the build tree that holds only a link to it; the platform's
# headers ("app/", "comm/", "files/") stand in its own folder.
function(nuxkerm_layer target layer)
  if(layer STREQUAL "platform")
    set(dir ${PROJECT_SOURCE_DIR}/platform)
  else()
    set(dir ${CMAKE_BINARY_DIR}/layers/${layer})
    file(MAKE_DIRECTORY ${dir})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${layer} ${dir}/${layer} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/include ${dir})
endfunction()
