# Compiler settings shared by every target of our own (not by third-party code).
add_library(dravix_settings INTERFACE)
# The list (compile_options.txt) is shared with the Python module's build.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/compile_options.txt dravix_compile_options REGEX "^[^#]")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/compile_options.txt)
target_compile_options(dravix_settings INTERFACE ${dravix_compile_options})
if(DRAVIX_WERROR)
    target_compile_options(dravix_settings INTERFACE -Werror)
endif()
if(DRAVIX_SANITIZE)
    target_compile_options(dravix_settings INTERFACE
        -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_link_options(dravix_settings INTERFACE -fsanitize=address,undefined)
endif()
