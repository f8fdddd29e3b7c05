# Warnings on everywhere, as errors when NUXKERM_WERROR is on (CI); the
# sanitizer build when NUXKERM_SANITIZE is on.
add_compile_options(-Wall -Wextra -Wpedantic)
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
