# Runs one fuzzer as a ctest test (see CMakeLists.txt), in WORK: for SECONDS on the seed
# corpus SEEDS with the dictionary DICT and inputs of at most MAX_LEN bytes. The seed
# corpus is only read. What the fuzzer finds new, its temporary files, an input that broke
# a rule (found/) and its output (log) stay in WORK until the next run; `summary` says how
# long it ran and how many inputs it tried, `status` holds its exit status. Fails when the
# fuzzer found a crash, a leak, a sanitizer report, a broken rule or an input that hangs.
#
#   cmake -DFUZZER=... -DWORK=... -DSEEDS=... -DDICT=... -DMAX_LEN=... -DSECONDS=...
#         -P run_fuzzer.cmake
foreach(variable FUZZER WORK SEEDS DICT MAX_LEN SECONDS)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "run_fuzzer.cmake: ${variable} is not given")
    endif()
endforeach()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/corpus" "${WORK}/found" "${WORK}/tmp")
# A fuzzer may change its working directory: every path it is given is absolute.
set(ENV{TMPDIR} "${WORK}/tmp")
set(ENV{UBSAN_OPTIONS} "print_stacktrace=1")
string(TIMESTAMP started "%s")
execute_process(
    COMMAND "${FUZZER}" "${WORK}/corpus" "${SEEDS}"
            -max_total_time=${SECONDS} -max_len=${MAX_LEN} -timeout=30 -dict=${DICT}
            -artifact_prefix=${WORK}/found/ -print_final_stats=1
    OUTPUT_FILE "${WORK}/log" ERROR_FILE "${WORK}/log"
    RESULT_VARIABLE status)
string(TIMESTAMP ended "%s")
math(EXPR ran "${ended} - ${started}")

file(STRINGS "${WORK}/log" runs_line REGEX "^stat::number_of_executed_units:")
string(REGEX REPLACE "^[^:]*::[^:]*: *" "" runs "${runs_line}")
if(runs STREQUAL "")
    set(runs "?")
endif()
get_filename_component(name "${WORK}" NAME)
file(WRITE "${WORK}/summary" "${name} ${ran} s ${runs} runs\n")
file(WRITE "${WORK}/status" "${status}\n")
message(STATUS "${name}: ${ran} s, ${runs} runs")

if(NOT status EQUAL 0)
    file(STRINGS "${WORK}/log" report REGEX "rule broken|ERROR|SUMMARY|runtime error")
    list(SUBLIST report 0 20 report)
    list(JOIN report "\n" report)
    message(FATAL_ERROR "${name}: the fuzzer failed (${status})\n${report}\n"
                        "The input and the output: ${WORK}/found/, ${WORK}/log")
endif()
