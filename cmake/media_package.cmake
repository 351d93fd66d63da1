# The installed media library, for programs outside this tree (the Python module's read_video):
# `cmake --install <tree> --component media` puts the static libdravix_media.a, the driver's image
# layer it stands on (libdravix_driver_images.a), the headers under include/dravix/media and
# dravix-media.pc in place. The archives are position-independent; FFmpeg and libspng stay shared
# libraries of the system, named through Requires so that a consumer links them as they are.
install(TARGETS dravix_media dravix_driver_images
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT media)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/dravix/media
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/dravix
    COMPONENT media
    FILES_MATCHING PATTERN "*.h")
configure_file(${PROJECT_SOURCE_DIR}/cmake/package/dravix-media.pc.in ${PROJECT_BINARY_DIR}/package/dravix-media.pc
    @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/dravix-media.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
    COMPONENT media)
