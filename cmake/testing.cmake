# GoogleTest: the system package natively; built from Debian's sources for the Windows targets and
# for 32-bit native builds, which the 64-bit package cannot serve.
enable_testing()
if(WIN32 OR CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    if(EMSCRIPTEN)
        set(gtest_disable_pthreads ON CACHE BOOL "" FORCE) # the wasm build has no threads
    endif()
    set(DRAVIX_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest's sources (Debian's googletest package)")
    add_subdirectory(${DRAVIX_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
else()
    find_package(GTest REQUIRED)
endif()

# dravix_add_test(<name> SOURCES ... LIBRARIES ...): one GoogleTest program, one ctest entry.
function(dravix_add_test name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBRARIES")
    add_executable(${name} ${arg_SOURCES})
    target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} GTest::gtest GTest::gtest_main dravix_settings)
    add_test(NAME ${name} COMMAND ${name})
    # Judge by GoogleTest's own summary, not the exit status: a program that dies under Wine can end
    # with status 0, and then it never prints the summary line.
    set_tests_properties(${name} PROPERTIES
        PASS_REGULAR_EXPRESSION "\\[  PASSED  \\]"
        FAIL_REGULAR_EXPRESSION "\\[  FAILED  \\]")
endfunction()
