# SPDX-License-Identifier: MIT
# Runs one libFuzzer target for RUNS inputs, starting from an empty scratch
# corpus WORK_DIR and the seed directories SEED_DIRS. A finding is written
# to WORK_DIR and fails the test.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/corpus)
execute_process(
  COMMAND ${FUZZER} -runs=${RUNS} -seed=1 -max_len=4096 -print_final_stats=1
          -artifact_prefix=${WORK_DIR}/ ${WORK_DIR}/corpus ${SEED_DIRS}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${FUZZER} failed (${status}); the failing input is in ${WORK_DIR}")
endif()
