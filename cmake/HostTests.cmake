# Host tests need an interpreter or compiler that a developer machine may
# lack. Without one the test is registered as skipped, so ctest shows it;
# with TARNLOW_REQUIRE_HOSTS (CI) a missing one fails the configuration.
option(TARNLOW_REQUIRE_HOSTS "Fail configuration when a host test cannot run" OFF)

function(tarnlow_host_missing testName what)
  if(TARNLOW_REQUIRE_HOSTS)
    message(FATAL_ERROR "${what} not found, and TARNLOW_REQUIRE_HOSTS is ON")
  endif()
  message(STATUS "${what} not found: ${testName} will be skipped")
  add_test(NAME ${testName} COMMAND ${CMAKE_COMMAND} -E echo "skipped: ${what} not found")
  set_tests_properties(${testName} PROPERTIES SKIP_REGULAR_EXPRESSION "skipped: ")
endfunction()
