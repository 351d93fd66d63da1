# Makes the package with CPack, checks its listing, unpacks it into an empty folder and builds the
# early-bound example there with the MinGW build line the example documents:
#   cmake -DCPACK=<cpack> -DCONFIG=<CPackConfig.cmake> -DWORK=<folder> -DNAME=<package name>
#         -DLISTING=<package_listing.txt> -DWITH_FLOW=<0|1> -DCXX=<MinGW g++> -P check_package.cmake
# The listing is every file under the package's folder; bin/dravix-flow.exe belongs to it exactly
# when the sequence tool is part of the build (WITH_FLOW).
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/unpacked)
execute_process(COMMAND ${CPACK} -G ZIP --config ${CONFIG} -B ${WORK}
                OUTPUT_VARIABLE cpack_output ERROR_VARIABLE cpack_output RESULT_VARIABLE status)
set(zip ${WORK}/${NAME}.zip)
if(NOT status EQUAL 0 OR NOT EXISTS ${zip})
    message(FATAL_ERROR "cpack did not make ${zip}:\n${cpack_output}")
endif()

# Every file, relative to the package's one top-level folder.
execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${zip} OUTPUT_VARIABLE entries RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot list ${zip}")
endif()
string(REPLACE "\n" ";" entries "${entries}")
set(listing "")
foreach(entry IN LISTS entries)
    if(entry STREQUAL "" OR entry MATCHES "/$")
        continue()
    endif()
    if(NOT entry MATCHES "^${NAME}/(.+)$")
        message(FATAL_ERROR "${zip} holds ${entry} outside its folder ${NAME}/")
    endif()
    list(APPEND listing "${CMAKE_MATCH_1}")
endforeach()
file(STRINGS ${LISTING} expected)
if(WITH_FLOW)
    list(APPEND expected bin/dravix-flow.exe)
endif()
list(SORT listing)
list(SORT expected)
string(REPLACE ";" "\n  " shown "${listing}")
message("${NAME}.zip:\n  ${shown}")
if(NOT listing STREQUAL expected)
    string(REPLACE ";" "\n  " wanted "${expected}")
    message(FATAL_ERROR "the listing differs from the promised one:\n  ${wanted}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${zip} WORKING_DIRECTORY ${WORK}/unpacked RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot unpack ${zip}")
endif()

# The build line exactly as the example and README-windows.txt give it, with this build's compiler.
set(examples ${WORK}/unpacked/${NAME}/examples)
file(STRINGS ${examples}/moving_pattern.cpp line REGEX "^//   MinGW: g\\+\\+ ")
string(REGEX REPLACE "^//   MinGW: g\\+\\+ " "" arguments "${line}")
if(arguments STREQUAL "")
    message(FATAL_ERROR "examples/moving_pattern.cpp gives no MinGW build line")
endif()
file(READ ${WORK}/unpacked/${NAME}/README-windows.txt readme)
string(FIND "${readme}" "g++ ${arguments}" found)
if(found EQUAL -1)
    message(FATAL_ERROR "README-windows.txt does not give the example's build line: g++ ${arguments}")
endif()
message("in examples/: ${CXX} ${arguments}")
separate_arguments(arguments UNIX_COMMAND "${arguments}")
execute_process(COMMAND ${CXX} ${arguments} WORKING_DIRECTORY ${examples}
                OUTPUT_VARIABLE build_output ERROR_VARIABLE build_output RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT EXISTS ${examples}/moving_pattern.exe)
    message(FATAL_ERROR "the example does not build from the package:\n${build_output}")
endif()
