# What only the tests and the benchmarks need. Included only when they are configured
# (BIVISTA_TESTS), where each is required: a missing one stops the configure with the command that
# installs it, rather than leaving a test out or failing later in the build.

# bivista_test_requirement(<found> <what>): stops the configure unless <found> holds.
function(bivista_test_requirement found what)
  if(NOT ${found})
    message(FATAL_ERROR "${what} not found: the tests and benchmarks need it. "
      "scripts/setup --all installs what they need (plain scripts/setup builds the programs without them).")
  endif()
endfunction()

find_package(GTest QUIET)
if(GTest_FOUND AND TARGET GTest::gmock)
  set(bivista_gtest_found TRUE)
endif()
bivista_test_requirement(bivista_gtest_found "GoogleTest with GoogleMock (libgtest-dev, libgmock-dev)")
find_package(benchmark QUIET)
bivista_test_requirement(benchmark_FOUND "Google Benchmark (libbenchmark-dev)")
find_package(Qt6 QUIET COMPONENTS Test)
bivista_test_requirement(Qt6Test_FOUND "Qt Test (qt6-base-dev)")
