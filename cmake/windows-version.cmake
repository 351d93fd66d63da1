# The version numbers of the Windows build, all from component/VERSION: the COM component's version,
# apart from the C++ library's (the top VERSION file, project(Dravix VERSION ...)), since the
# component's contract changes more rarely than the library's API:
#   DRAVIX_VERSION_QUAD      the four numbers, dotted (the side-by-side assembly identity, the package)
#   DRAVIX_VERSION_COMMAS    the four numbers as the version resource writes them ("1, 0, 0, 1")
#   DRAVIX_VERSION_MAJOR ... DRAVIX_VERSION_TWEAK, a missing part counting as 0
#   DRAVIX_TYPELIB_VERSION   major.minor of the type library: clients bind to DRAVIXLib by major version
file(STRINGS ${PROJECT_SOURCE_DIR}/component/VERSION dravix_component_version LIMIT_COUNT 1)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/component/VERSION)
string(REPLACE "." ";" dravix_component_parts "${dravix_component_version}")
foreach(part MAJOR MINOR PATCH TWEAK)
    list(LENGTH dravix_component_parts count)
    if(count GREATER 0)
        list(POP_FRONT dravix_component_parts DRAVIX_VERSION_${part})
    else()
        set(DRAVIX_VERSION_${part} 0)
    endif()
endforeach()
set(DRAVIX_VERSION_QUAD
    "${DRAVIX_VERSION_MAJOR}.${DRAVIX_VERSION_MINOR}.${DRAVIX_VERSION_PATCH}.${DRAVIX_VERSION_TWEAK}")
set(DRAVIX_VERSION_COMMAS
    "${DRAVIX_VERSION_MAJOR}, ${DRAVIX_VERSION_MINOR}, ${DRAVIX_VERSION_PATCH}, ${DRAVIX_VERSION_TWEAK}")
set(DRAVIX_TYPELIB_VERSION "${DRAVIX_VERSION_MAJOR}.${DRAVIX_VERSION_MINOR}")
