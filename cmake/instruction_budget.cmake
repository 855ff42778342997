# SPDX-License-Identifier: MIT
# The programs whose whole runs tests/instruction_budget.sh counts under
# valgrind, and the file that tells it where they are:
#
#   the program as it is built, which takes the fastest decoder the
#   processor has; in a sanitizer build a copy of it without the sanitizers,
#   as their checks would be most of what is counted (tools/mutate.py
#   builds with them and still holds every mutant to the budgets);
#   hexsys_portable_decoder, a test-only build of the same sources that
#   always takes the portable decoder, whose cost no processor with SSE2
#   would show otherwise.
#
# Both are linked as the program is. Counting needs valgrind running the
# program natively, so a cross build counts nothing.
if(CMAKE_CROSSCOMPILING OR WIN32)
  return()
endif()

# A copy of the program from its sources, without the sanitizers' options
# of this directory, compiled with `definitions`.
function(hexsys_budget_program target)
  add_executable(${target} ${HEXSYS_CORE_SOURCES} ${HEXSYS_CLI_SOURCES} ${PROJECT_SOURCE_DIR}/src/cli/main.cpp)
  set_target_properties(${target} PROPERTIES COMPILE_OPTIONS "" LINK_OPTIONS "")
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_compile_definitions(${target} PRIVATE HEXSYS_VERSION="${PROJECT_VERSION}" ${ARGN})
  target_link_libraries(${target} PRIVATE hexsys_warnings)
  hexsys_link_as_program(${target})
endfunction()

hexsys_budget_program(hexsys_portable_decoder HEXSYS_PORTABLE_DECODER_ONLY=1)
set(budget_program hexsys)
if(HEXSYS_SANITIZE)
  hexsys_budget_program(hexsys_unsanitized)
  set(budget_program hexsys_unsanitized)
endif()

# The budgets hold for one build: this compiler, processor, build type and
# way of linking. Elsewhere the test says which build it would need.
set(budget_linking dynamic)
if(HEXSYS_STATIC AND HEXSYS_CAN_LINK_STATICALLY)
  set(budget_linking static)
endif()
set(budget_build_type "${CMAKE_BUILD_TYPE}")
if(NOT budget_build_type)
  set(budget_build_type None)
endif()
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/instruction_budget.conf CONTENT
"build=${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION} ${CMAKE_SYSTEM_PROCESSOR} ${budget_build_type} ${budget_linking}
program=$<TARGET_FILE:${budget_program}>
portable_program=$<TARGET_FILE:hexsys_portable_decoder>
make_srec=$<TARGET_FILE:make_srec>
")

# cmake --build BUILD --target renew_instruction_budgets: measures every
# case anew and writes tests/instruction_budgets.txt.
add_custom_target(renew_instruction_budgets
  COMMAND bash ${PROJECT_SOURCE_DIR}/tests/instruction_budget.sh renew ${PROJECT_BINARY_DIR}/instruction_budget.conf
  USES_TERMINAL VERBATIM)
add_dependencies(renew_instruction_budgets ${budget_program} hexsys_portable_decoder make_srec)
