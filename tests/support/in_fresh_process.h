#pragma once
// For a case that needs process-wide state no earlier case may have touched:
// a count that starts with the process, a registry name that keeps the type
// it was first made with, ROS initialised once. in_fresh_process(body) runs
// `body` in a process of its own, this program again with the current case
// only (the re-executed child of a death test), and reports its failures in
// the case. `before_exit` runs in the child after the body, e.g. to stop what
// a global test environment started there.

#include <cstdlib>
#include <functional>
#include <iostream>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace OrvoTest {

inline void in_fresh_process(const std::function<void()>& body, const std::function<void()>& before_exit = {}) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::testing::TestPartResultArray failures;
        {
          const ::testing::ScopedFakeTestPartResultReporter reporter(
              ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &failures);
          body();
        }
        for (int index = 0; index < failures.size(); ++index) {
          std::cerr << failures.GetTestPartResult(index) << std::endl;
        }
        if (before_exit) {
          before_exit();
        }
        std::exit(failures.size() == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace OrvoTest
