# Runs one example under Wine and compares what it prints with its reviewed output:
#   cmake -DWINE_RUN=... -DPREFIX=... -DARCH=... -DPROGRAM=... -DEXPECTED=... -P check_output.cmake
# If the output changes, confirm the change was intended before updating the .expected file.
execute_process(
    COMMAND ${WINE_RUN} ${PREFIX} ${ARCH} ${PROGRAM}
    INPUT_FILE /dev/null
    OUTPUT_VARIABLE output
    ERROR_VARIABLE errors
    RESULT_VARIABLE status)
string(REPLACE "\r" "" output "${output}")
file(READ ${EXPECTED} expected)
message("${output}")
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} ended with status ${status}\n${errors}")
endif()
if(NOT output STREQUAL expected)
    message(FATAL_ERROR "the output differs from ${EXPECTED}; expected:\n${expected}")
endif()
