# The installed engine: `cmake --install` puts the public headers, the static library and (with
# DRAVIX_SHARED) the shared one in place, with a CMake package (find_package(Dravix CONFIG) gives
# Dravix::engine) and a pkg-config file (dravix.pc). Everything here belongs to the install component
# "engine", so that the Windows release package can leave it out.
include(CMakePackageConfigHelpers)

set(dravix_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Dravix)
set(dravix_installed_targets dravix_engine)
if(TARGET dravix_engine_shared)
    list(APPEND dravix_installed_targets dravix_engine_shared)
endif()

install(TARGETS ${dravix_installed_targets}
    EXPORT DravixTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT engine
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT engine NAMELINK_COMPONENT engine
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT engine)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/dravix
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
    COMPONENT engine
    FILES_MATCHING PATTERN "*.h")
install(FILES ${PROJECT_BINARY_DIR}/include/dravix/version.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/dravix COMPONENT engine)
install(EXPORT DravixTargets NAMESPACE Dravix:: DESTINATION ${dravix_cmake_dir} COMPONENT engine)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/package/DravixConfig.cmake.in
    ${PROJECT_BINARY_DIR}/package/DravixConfig.cmake
    INSTALL_DESTINATION ${dravix_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/DravixConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/DravixConfig.cmake
    ${PROJECT_BINARY_DIR}/package/DravixConfigVersion.cmake
    DESTINATION ${dravix_cmake_dir} COMPONENT engine)

# pkg-config: paths relative to the .pc file, so that the installed tree can be moved.
file(RELATIVE_PATH dravix_pc_to_prefix
    ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
configure_file(${PROJECT_SOURCE_DIR}/cmake/package/dravix.pc.in ${PROJECT_BINARY_DIR}/package/dravix.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/dravix.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
    COMPONENT engine)
if(DRAVIX_PACKAGE_HAS_MEDIA)
    configure_file(${PROJECT_SOURCE_DIR}/media/dravix-media.pc.in ${PROJECT_BINARY_DIR}/package/dravix-media.pc @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/package/dravix-media.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT engine)
endif()

# The install as an outside program sees it (examples/consumer): natively with the static and the
# shared library and through pkg-config, and with the mingw toolchain (static) run under Wine. A
# sanitizer build installs objects that need the sanitizers' runtime: not a package anyone links.
if((BUILD_TESTING OR NOT DEFINED BUILD_TESTING) AND NOT DRAVIX_SANITIZE AND NOT DRAVIX_SANITIZE_THREADS
   AND NOT EMSCRIPTEN)
    set(dravix_consumer ${PROJECT_SOURCE_DIR}/examples/consumer)
    set(dravix_consumer_args -DDRAVIX_BUILD=${PROJECT_BINARY_DIR} -DGENERATOR=${CMAKE_GENERATOR})
    if(WIN32)
        add_test(NAME install_consumer_static
            COMMAND ${CMAKE_COMMAND} ${dravix_consumer_args} -DWORK=${PROJECT_BINARY_DIR}/consumer-static
                    -DTOOLCHAIN=${CMAKE_TOOLCHAIN_FILE} -DSTATIC=ON
                    "-DRUNNER=${PROJECT_SOURCE_DIR}/cmake/wine-run;${DRAVIX_WINEPREFIX};${DRAVIX_WINE_ARCH}"
                    -P ${dravix_consumer}/check_install.cmake)
        set_tests_properties(install_consumer_static PROPERTIES RESOURCE_LOCK wineprefix)
    else()
        add_test(NAME install_consumer_static
            COMMAND ${CMAKE_COMMAND} ${dravix_consumer_args} -DWORK=${PROJECT_BINARY_DIR}/consumer-static
                    -DSTATIC=ON -P ${dravix_consumer}/check_install.cmake)
        if(TARGET dravix_engine_shared)
            add_test(NAME install_consumer_shared
                COMMAND ${CMAKE_COMMAND} ${dravix_consumer_args} -DWORK=${PROJECT_BINARY_DIR}/consumer-shared
                        -DEXPECT_SHARED=ON -DPKG_CONFIG=ON -P ${dravix_consumer}/check_install.cmake)
        endif()
    endif()
endif()
