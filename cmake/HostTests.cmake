# Host tests need an interpreter or compiler that a developer machine may
# lack. Without one the test is registered as skipped, so ctest shows it;
# with TARNLOW_REQUIRE_HOSTS (CI; an option of the root CMakeLists.txt) a
# missing one fails the configuration.

function(tarnlow_host_missing testName what)
  if(TARNLOW_REQUIRE_HOSTS)
    message(FATAL_ERROR "${what} not found, and TARNLOW_REQUIRE_HOSTS is ON")
  endif()
  message(STATUS "${what} not found: ${testName} will be skipped")
  add_test(NAME ${testName} COMMAND ${CMAKE_COMMAND} -E echo "skipped: ${what} not found")
  set_tests_properties(${testName} PROPERTIES SKIP_REGULAR_EXPRESSION "skipped: ")
endfunction()
