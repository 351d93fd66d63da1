# Source lists as plain files, one path a line relative to the list's folder, '#' lines for comments:
# the CMake build and the Python module's build (python/source_engine/meson.build) read the same lists.
# A changed list reconfigures the build.
function(dravix_read_source_list variable list_file)
    set(path ${CMAKE_CURRENT_SOURCE_DIR}/${list_file})
    file(STRINGS ${path} entries REGEX "^[^#]")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${path})
    set(${variable} ${entries} PARENT_SCOPE)
endfunction()
