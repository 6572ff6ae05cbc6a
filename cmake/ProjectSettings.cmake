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

# add_unit_test(NAME source... [LIBS lib...] [OPTIMIZED] [COST seconds])
# Builds one GoogleTest binary and registers each of its tests with ctest.
#   OPTIMIZED  the binary's own code is compiled like the code under test,
#              without MORB_TEST_CODE_FLAGS: for tests whose time goes into
#              their own code (the runtime's inline functions called a
#              million times).  It takes a binary of its own: in a binary
#              with unoptimised sources the linker may keep their copies of
#              those inline functions.
#   COST       about the seconds its longest test takes in scripts/test.sh.
#              ctest -j starts the costliest tests first, so that a long one
#              does not run on alone at the end; a fresh build has no costs
#              measured yet, this gives them.
function(add_unit_test name)
  cmake_parse_arguments(ARG "OPTIMIZED" "COST" "LIBS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE testing ${ARG_LIBS} testing_main)
  if(ARG_OPTIMIZED)
    set_project_warnings(${name})
  else()
    set_test_code_options(${name})
    if(MORB_TEST_PCH)
      target_precompile_headers(${name} REUSE_FROM testing)
    endif()
  endif()
  set(properties)
  if(ARG_COST)
    set(properties PROPERTIES COST ${ARG_COST})
  endif()
  gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
                       DISCOVERY_TIMEOUT 60 ${properties})
endfunction()
