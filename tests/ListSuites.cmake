# Run as a script after a test program is linked (see vp_test_suites in CMakeLists.txt): lists the
# program's GoogleTest suites and writes CTEST_FILE, one ctest test per suite.
#
#   cmake -D TEST_PROGRAM=… -D CTEST_FILE=… -D SECONDS_FILE=… -D TIMEOUT=… -P ListSuites.cmake
#
# SECONDS_FILE lists how long suites took on 2 cores ("SUITE SECONDS" a line, # comments): ctest
# starts the longest first (its COST), so that the run does not end on one long suite left for
# one core. A suite that is not listed is costed by its number of tests.
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND "${TEST_PROGRAM}" --gtest_list_tests
  TIMEOUT ${TIMEOUT}
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${TEST_PROGRAM} --gtest_list_tests failed (${result}):\n${listing}${errors}")
endif()

set(seconds_of)
if(SECONDS_FILE AND EXISTS "${SECONDS_FILE}")
  file(STRINGS "${SECONDS_FILE}" seconds_lines REGEX "^[^#].* [0-9.]+$")
  foreach(line IN LISTS seconds_lines)
    string(REGEX MATCH "^([^ ]+) +([0-9.]+)$" _ "${line}")
    set("seconds_of_${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}")
  endforeach()
endif()

# Only the suite lines and the number of test lines matter; a test line's parameter comment may
# hold characters that a CMake list would split or group on, so test lines are reduced to a mark.
string(REGEX REPLACE "\n  [^\n]*" "\n  -" listing "${listing}")
string(REPLACE ";" "" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")

set(script "")
set(suite "")
set(count 0)
set(suites "")
macro(add_suite)
  if(NOT suite STREQUAL "" AND NOT suite MATCHES "^DISABLED_")
    if(DEFINED "seconds_of_${suite}")
      set(cost "${seconds_of_${suite}}")
    else()
      # About what a test of a suite that is not listed takes.
      math(EXPR cost "${count} / 4 + 1")
    endif()
    string(APPEND script
      "add_test([==[${suite}]==] [==[${TEST_PROGRAM}]==] [==[--gtest_filter=${suite}.*]==])\n"
      # No SKIP_REGULAR_EXPRESSION: ctest would report a suite as skipped, whatever its exit status,
      # once any of its tests skipped itself. A skipped test is named in the suite's output.
      "set_tests_properties([==[${suite}]==] PROPERTIES COST ${cost} ENVIRONMENT QT_QPA_PLATFORM=offscreen)\n")
    list(APPEND suites "${suite}")
  endif()
endmacro()
foreach(line IN LISTS lines)
  if(line MATCHES "^  ")
    math(EXPR count "${count} + 1")
  elseif(NOT line STREQUAL "")
    add_suite()
    # "Suite." or, for a typed suite, "Suite/0.  # TypeParam = …"
    string(REGEX REPLACE "\\.( +#.*)?$" "" suite "${line}")
    set(count 0)
  endif()
endforeach()
add_suite()
if(NOT suites)
  message(FATAL_ERROR "${TEST_PROGRAM} lists no test")
endif()
file(WRITE "${CTEST_FILE}" "${script}")
