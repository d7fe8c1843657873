#pragma once
// Names in the process-wide registries (parameters, topics, services) that no
// earlier test of this process has used, also when the program repeats its
// tests: run_scoped_name("params_test") is "params_test_<pid>_<n>", the same
// throughout one test, n counting the tests this process has started.

#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

namespace OrvoTest {

namespace detail {

class TestStarts : public ::testing::EmptyTestEventListener {
public:
  void OnTestStart(const ::testing::TestInfo&) override { ++count; }
  int count = 0;
};

// Registered at the first call; the program's tests all run on one thread.
inline const TestStarts& test_starts() {
  static TestStarts* const starts = [] {
    auto* listener = new TestStarts;
    ::testing::UnitTest::GetInstance()->listeners().Append(listener);  // owned by the listener list
    return listener;
  }();
  return *starts;
}

}  // namespace detail

inline std::string run_scoped_name(const std::string& stem) {
  return stem + "_" + std::to_string(::getpid()) + "_" + std::to_string(detail::test_starts().count);
}

}  // namespace OrvoTest
