#pragma once
// What a driver container's server notices (orvo2/devices/device_server.h)
// must read after it met a server, lost it and met another one.

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace Orvo {
namespace Hal {
namespace test {

inline void expect_two_servers_in_turn(const std::vector<uint64_t>& servers) {
  ASSERT_EQ(servers.size(), 3u);
  EXPECT_NE(servers[0], 0u);
  EXPECT_EQ(servers[1], 0u) << "the first simulator is gone";
  EXPECT_NE(servers[2], 0u);
  EXPECT_NE(servers[2], servers[0]);
}

}  // namespace test
}  // namespace Hal
}  // namespace Orvo
