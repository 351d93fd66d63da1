# Installs the engine of a build tree into an empty prefix, builds this folder's consumer against it
# and runs it: a broken install fails here.
#   cmake -DDRAVIX_BUILD=<tree> -DWORK=<empty dir> -DGENERATOR=<gen> [-DTOOLCHAIN=<file>] [-DSTATIC=ON]
#         [-DRUNNER=<program;args>] [-DEXPECT_SHARED=ON] [-DPKG_CONFIG=ON] -P check_install.cmake
cmake_minimum_required(VERSION 3.20)

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "failed (${status}): ${ARGN}\n${out}\n${err}")
    endif()
    set(run_output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK})
set(prefix ${WORK}/prefix)
run(${CMAKE_COMMAND} --install ${DRAVIX_BUILD} --prefix ${prefix} --component engine)

set(configure ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR} -B ${WORK}/build -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=Release)
if(TOOLCHAIN)
    list(APPEND configure -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
endif()
if(STATIC)
    list(APPEND configure -DDRAVIX_USE_STATIC_LIBS=ON)
endif()
run(${configure})
run(${CMAKE_COMMAND} --build ${WORK}/build)

set(program ${WORK}/build/consumer)
if(TOOLCHAIN)
    set(program ${program}.exe)
endif()
run(${RUNNER} ${program})
message("${run_output}")
if(NOT run_output MATCHES "affine model fitted")
    message(FATAL_ERROR "the consumer did not fit the motion")
endif()

# Which library it was linked with.
if(NOT TOOLCHAIN)
    run(readelf -d ${program})
    if(EXPECT_SHARED AND NOT run_output MATCHES "libdravix\\.so\\.[0-9]")
        message(FATAL_ERROR "expected the shared library:\n${run_output}")
    endif()
    if(NOT EXPECT_SHARED AND run_output MATCHES "libdravix")
        message(FATAL_ERROR "expected the static library:\n${run_output}")
    endif()
endif()

# The same program built through pkg-config alone.
if(PKG_CONFIG)
    file(GLOB pc_files ${prefix}/lib*/pkgconfig/dravix.pc ${prefix}/lib/*/pkgconfig/dravix.pc)
    list(GET pc_files 0 pc_file)
    get_filename_component(pc_dir ${pc_file} DIRECTORY)
    set(ENV{PKG_CONFIG_PATH} ${pc_dir})
    run(pkg-config --cflags --libs dravix)
    string(STRIP "${run_output}" flags)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    run(c++ -std=c++20 -O2 ${CMAKE_CURRENT_LIST_DIR}/consumer.cpp ${flags} -o ${WORK}/consumer-pc)
    run(pkg-config --variable=libdir dravix)
    string(STRIP "${run_output}" libdir)
    set(ENV{LD_LIBRARY_PATH} ${libdir})
    run(${WORK}/consumer-pc)
    if(NOT run_output MATCHES "affine model fitted")
        message(FATAL_ERROR "the pkg-config consumer did not fit the motion")
    endif()
endif()
