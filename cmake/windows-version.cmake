# The version numbers of the Windows build, all from project(Dravix VERSION ...):
#   DRAVIX_VERSION_QUAD      the four numbers, dotted (the side-by-side assembly identity, the package)
#   DRAVIX_VERSION_COMMAS    the four numbers as the version resource writes them ("1, 0, 0, 1")
#   DRAVIX_VERSION_MAJOR ... DRAVIX_VERSION_TWEAK, a missing part counting as 0
#   DRAVIX_TYPELIB_VERSION   major.minor of the type library: clients bind to DRAVIXLib by major version
foreach(part MAJOR MINOR PATCH TWEAK)
    set(DRAVIX_VERSION_${part} "${PROJECT_VERSION_${part}}")
    if(DRAVIX_VERSION_${part} STREQUAL "")
        set(DRAVIX_VERSION_${part} 0)
    endif()
endforeach()
set(DRAVIX_VERSION_QUAD
    "${DRAVIX_VERSION_MAJOR}.${DRAVIX_VERSION_MINOR}.${DRAVIX_VERSION_PATCH}.${DRAVIX_VERSION_TWEAK}")
set(DRAVIX_VERSION_COMMAS
    "${DRAVIX_VERSION_MAJOR}, ${DRAVIX_VERSION_MINOR}, ${DRAVIX_VERSION_PATCH}, ${DRAVIX_VERSION_TWEAK}")
set(DRAVIX_TYPELIB_VERSION "${DRAVIX_VERSION_MAJOR}.${DRAVIX_VERSION_MINOR}")
