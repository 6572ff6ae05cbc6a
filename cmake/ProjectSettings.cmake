# One warning policy and one test helper for every target.

# Our own sources build without a warning: -Werror keeps it so (MORB_WERROR,
# on by default; turn it off to try a compiler that warns about more).
# Third-party headers (GoogleTest, the system's) come in as system headers
# and are not held to it.
function(set_project_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter
                         -Wno-missing-field-initializers $<$<BOOL:${MORB_WERROR}>:-Werror>)
endfunction()

# The tests' own code (test sources and their helpers, not the code under
# test): warnings as above, and MORB_TEST_CODE_FLAGS after the build type's
# flags.
function(set_test_code_options target)
  set_project_warnings(${target})
  target_compile_options(${target} PRIVATE ${MORB_TEST_CODE_FLAGS})
endfunction()

# add_unit_test(NAME source... [LIBS lib...])
# Builds one GoogleTest binary and registers each of its tests with ctest.
function(add_unit_test name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE testing ${ARG_LIBS} testing_main)
  set_test_code_options(${name})
  gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
                       DISCOVERY_TIMEOUT 60)
endfunction()
