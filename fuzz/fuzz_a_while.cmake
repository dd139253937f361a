# Fuzzes a target for SECONDS, from a copy of the corpus; fails on
# whatever the fuzzer reports (a crash, a sanitizer finding, a leak, a
# hang, memory past its limit). Inputs that found a fault are kept in
# WORK/crashes, to be added to fuzz/corpus once the fault is mended.
#   cmake -DFUZZER=... -DCORPUS=... -DWORK=... -DSECONDS=... -P fuzz_a_while.cmake
file(REMOVE_RECURSE ${WORK}/corpus)
file(MAKE_DIRECTORY ${WORK}/corpus ${WORK}/crashes)
file(GLOB seeds ${CORPUS}/*)
file(COPY ${seeds} DESTINATION ${WORK}/corpus)
execute_process(COMMAND ${FUZZER} ${WORK}/corpus -max_total_time=${SECONDS} -timeout=10 -rss_limit_mb=${RSS_MB}
                        -malloc_limit_mb=${MALLOC_MB} -artifact_prefix=${WORK}/crashes/ -print_final_stats=1
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the fuzzer found a fault (exit ${result}); its input is in ${WORK}/crashes")
endif()
