// Pairing of a client's devices with a server's table, and the refusals.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <poll.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "orvo2/channel/client_manager.h"
#include "orvo2/channel/server_manager.h"
#include "orvo2/channel/shm_channel_layout.h"
#include "orvo2/channel/shm_segment.h"
#include "orvo2/context/journal.h"
#include "test_child.h"
#include "test_device.h"

namespace Orvo {
namespace test {
namespace {

using ::testing::HasSubstr;

// Runs `make` and returns the text of the std::runtime_error it throws, or "no exception" when it
// returns normally, so a test can match the message with HasSubstr and a construction that wrongly
// succeeds fails with readable text; other exception types are not caught and propagate out of the
// test.
std::string throw_text(const std::function<void()>& make) {
  try {
    make();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "no exception";
}

// The client is built before any server exists: until the server appears, every check, recv and
// send fails. Once a server serving hip and knee is up, a client that drives only knee pairs with
// it, and it stays paired on the second check.
TEST(ChannelPairing, ClientPairsWithASubsetOfTheServerTable) {
  const std::string channel = unique_channel("pair");
  JournalCapture journal;
  ClientManager client(devices(std::make_shared<TestDevice>("knee")), "shm", channel);
  EXPECT_FALSE(client.check_server_alive()) << "no server yet";
  EXPECT_FALSE(client.check_server_alive());
  EXPECT_FALSE(client.recv());
  EXPECT_FALSE(client.send());
  // Two failed checks produce only one line: the waiting notice is logged once, not on every
  // check.
  EXPECT_EQ(journal.count("ClientManager: channel '" + channel + "': no server yet; waiting for one to create shared memory '/orvo2_" + channel + "'"), 1);

  ServerManager server(devices(std::make_shared<TestDevice>("hip"), std::make_shared<TestDevice>("knee")), "shm",
                       channel);
  EXPECT_TRUE(client.check_server_alive());
  EXPECT_TRUE(client.check_server_alive());
  EXPECT_EQ(client.segment_name(), "/orvo2_" + channel);
}

// A client device that is absent from the server's table stops all exchange for the whole client,
// including its hip, which the server does serve; three checks still log the refusal only once.
TEST(ChannelPairing, UnknownDeviceIsRefusedOnceWithItsName) {
  const std::string channel = unique_channel("unknown");
  JournalCapture journal;
  auto server_device = std::make_shared<TestDevice>("hip");
  ServerManager server(devices(server_device), "shm", channel);
  auto ghost = std::make_shared<TestDevice>("ghost");
  ClientManager client(devices(std::make_shared<TestDevice>("hip"), ghost), "shm", channel);
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(client.check_server_alive());
  }
  // The process named is the server's. Here the server runs in this test process, so its id is
  // getpid().
  const std::string text = "ClientManager: channel '" + channel +
                           "': device 'ghost' of type 'joint_test' is not served by process " +
                           std::to_string(::getpid()) + "; nothing is exchanged";
  EXPECT_EQ(journal.count(text), 1);

  // Nothing crosses in either direction.
  server_device->fill_rx(7.f);
  // Even after the server has filled and sent a record, the refused client receives nothing, sends
  // nothing, and the server's run reports no exchange.
  server.send(false);
  EXPECT_FALSE(client.recv());
  EXPECT_FALSE(client.send());
  EXPECT_FALSE(server.run());
}

// The messages show that the default TestDevice has an rx record of 44 bytes and a tx record of
// 24. Each client lives in its own block so that it is destroyed before the next one is made,
// since a channel admits one client at a time.
TEST(ChannelPairing, SizeMismatchIsRefusedWithBothSizes) {
  const std::string channel = unique_channel("size");
  JournalCapture journal;
  ServerManager server(devices(std::make_shared<TestDevice>("hip"), std::make_shared<TestDevice>("knee")), "shm",
                       channel);
  {
    // Only rx differs here (40 against 44), yet the message reports both the rx and the tx pair of
    // sizes.
    ClientManager client(devices(std::make_shared<TestDevice>("hip"), std::make_shared<TestDevice>("knee", 40, 24)),
                         "shm", channel);
    EXPECT_FALSE(client.check_server_alive());
    EXPECT_FALSE(client.check_server_alive());
    EXPECT_EQ(journal.count("ClientManager: channel '" + channel +
                            "': device 'knee' record sizes differ: rx 40 bytes here and 44 on the server, "
                            "tx 24 bytes here and 24 on the server; nothing is exchanged"),
              1);
  }
  {
    // Only the tx record larger: the client would write past the server's slot.
    ClientManager wider_tx(devices(std::make_shared<TestDevice>("hip"), std::make_shared<TestDevice>("knee", 44, 32)),
                           "shm", channel);
    // Rx matches (44) and only tx is larger (32 against 24); this alone is enough to refuse the
    // pairing.
    EXPECT_FALSE(wider_tx.check_server_alive());
    EXPECT_EQ(journal.count("ClientManager: channel '" + channel +
                            "': device 'knee' record sizes differ: rx 44 bytes here and 44 on the server, "
                            "tx 32 bytes here and 24 on the server; nothing is exchanged"),
              1);
  }

  // A device of another type under the same name does not pair either.
  ClientManager other_type(devices(std::make_shared<TestDevice>("hip", 44, 24, "imu_test")), "shm", channel);
  // Pairing matches name and type together, so "hip" with the type imu_test (the fourth argument)
  // is treated as a device the server does not serve.
  EXPECT_FALSE(other_type.check_server_alive());
  EXPECT_TRUE(journal.contains("device 'hip' of type 'imu_test' is not served"));
}

TEST(ChannelPairing, DeviceListedTwiceInTheServerTableIsRefused) {
  const std::string channel = unique_channel("twice");
  JournalCapture journal;
  ServerManager server(devices(std::make_shared<TestDevice>("hip"), std::make_shared<TestDevice>("knee", 100, 8)),
                       "shm", channel);
  // A corrupt server table: the second entry names the first device again.
  shm::ShmSegment segment;
  // The test opens the server's live segment to rewrite its table in place.
  ASSERT_EQ(segment.open_existing("/orvo2_" + channel), 0);
  auto* table = reinterpret_cast<shm::DeviceEntry*>(segment.data() + shm::table_offset());
  // The second entry (knee) is renamed to hip, so the table lists hip twice.
  std::strcpy(table[1].name, "hip");

  ClientManager client(devices(std::make_shared<TestDevice>("hip")), "shm", channel);
  EXPECT_FALSE(client.check_server_alive());
  EXPECT_FALSE(client.check_server_alive());
  // The refusal names the duplicated device and the server's process, and is logged once over two
  // checks.
  EXPECT_EQ(journal.count("ClientManager: channel '" + channel +
                          "': device 'hip' of type 'joint_test' is listed twice by process " +
                          std::to_string(::getpid()) + "; nothing is exchanged"),
            1);
}

// Each bad input throws from the constructor, and the message names the input that was refused:
// the transport, the channel name, an overlong name or type, or a duplicate device.
TEST(ChannelPairing, BadConfigurationThrowsNamingTheInput) {
  const std::string channel = unique_channel("config");
  auto make_client = [&](const std::string& transport, const std::string& name) {
    ClientManager client(devices(std::make_shared<TestDevice>("hip")), transport, name);
  };
  EXPECT_THAT(throw_text([&] { make_client("udp", channel); }),
              HasSubstr("ClientManager: unsupported transport 'udp'"));
  EXPECT_THAT(throw_text([&] { ServerManager server({}, "mq", channel); }),
              HasSubstr("ServerManager: unsupported transport 'mq'"));
  // Both a slash and an empty name are refused as channel names.
  EXPECT_THAT(throw_text([&] { make_client("shm", "a/b"); }), HasSubstr("invalid channel name 'a/b'"));
  EXPECT_THAT(throw_text([&] { make_client("shm", ""); }), HasSubstr("invalid channel name ''"));

  // 64 characters is one too many: the message states that at most 63 fit for a device name, and
  // the next case shows at most 31 fit for a type.
  const std::string long_name(64, 'n');
  EXPECT_THAT(throw_text([&] { ServerManager server(devices(std::make_shared<TestDevice>(long_name)), "shm", channel); }),
              HasSubstr("device name '" + long_name + "' has 64 characters, at most 63 fit"));
  EXPECT_THAT(
      throw_text([&] { ServerManager server(devices(std::make_shared<TestDevice>("hip", 44, 24, std::string(32, 't'))), "shm", channel); }),
      HasSubstr("at most 31 fit"));

  EXPECT_THAT(throw_text([&] {
                ServerManager server(devices(std::make_shared<TestDevice>("hip"), std::make_shared<TestDevice>("hip")),
                                     "shm", channel);
              }),
              HasSubstr("device 'hip' of type 'joint_test' is listed twice"));

  // A refused server leaves no segment behind, and a live one keeps its name.
  ServerManager server({}, "shm", channel);
  // A second server on a live channel throws and names the serving process, here this one.
  EXPECT_THAT(throw_text([&] { ServerManager second({}, "shm", channel); }),
              HasSubstr("channel '" + channel + "' is already served by process " + std::to_string(::getpid())));
  // A client and a server with no devices at all still pair. This also shows that the refused
  // servers above left the channel free for this live one.
  ClientManager client({}, "shm", channel);
  EXPECT_TRUE(client.check_server_alive());
}

TEST(ChannelPairing, SegmentOthersMayOpenIsRefusedByBothEnds) {
  const std::string channel = unique_channel("mode");
  const std::string segment_file = "/dev/shm/orvo2_" + channel;
  JournalCapture journal;
  // Under umask 0277 a plain create asking for 0600 would get 0600 & ~0277 = 0400. A mode of 0600
  // afterwards therefore shows that the server sets the segment's mode itself.
  const mode_t umask_before = ::umask(0277);
  ServerManager server(devices(std::make_shared<TestDevice>("hip")), "shm", channel);
  ::umask(umask_before);
  struct stat info {};
  ASSERT_EQ(::stat(segment_file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u) << "whatever the umask";

  // As another user's server would leave it: open to its group, to all
  // others, or to both.
  const std::string uid = std::to_string(::geteuid());
  // Each mode is paired with the octal spelling the log is expected to show.
  for (const auto& [mode, text] : {std::pair<mode_t, const char*>{0660, "0660"}, {0606, "0606"}, {0666, "0666"}}) {
    ASSERT_EQ(::chmod(segment_file.c_str(), mode), 0);
    // A fresh client is made per mode, so each mode's refusal is counted once across its three
    // checks.
    ClientManager client(devices(std::make_shared<TestDevice>("hip")), "shm", channel);
    for (int i = 0; i < 3; ++i) {
      EXPECT_FALSE(client.check_server_alive()) << text;
    }
    EXPECT_EQ(journal.count("ClientManager: channel '" + channel + "': shared memory '/orvo2_" + channel +
                            "' refused: owner uid " + uid + ", mode " + text + "; only segments of uid " + uid +
                            " without group or other access are used"),
              1);
  }
  // The loop leaves the file at 0666. A second server does not take over such a segment: it
  // throws, naming the owner and mode it found.
  EXPECT_THAT(throw_text([&] { ServerManager second(devices(std::make_shared<TestDevice>("hip")), "shm", channel); }),
              HasSubstr("ServerManager: channel '" + channel + "': shared memory '/orvo2_" + channel +
                        "' is held by a segment of owner uid " + uid + " with mode 0666"));
}

// Mode 0600 keeps other users out, but not root: a segment that another
// user's server made is that user's records, and a client run as root must
// not take them.
TEST(ChannelPairing, SegmentOfAnotherUserIsRefused) {
  // Only root can open a segment that belongs to another user, so without root there is nothing to
  // test.
  if (::geteuid() != 0) {
    GTEST_SKIP() << "a segment of another user can be opened only as root";
  }
  // This is the uid and gid the child server switches to before making its segment.
  constexpr uid_t other_user = 65534;
  const std::string channel = unique_channel("owner");
  SegmentRemover remover(channel);
  int ready[2];
  // A pipe lets the child tell the parent that its server is up: it writes one byte after the
  // ServerManager is built.
  ASSERT_EQ(::pipe(ready), 0);
  ChildProcess server([&] {
    // Supplementary groups and the gid are dropped before the uid, because once the uid is no
    // longer root these calls would fail. If any of them fails, the child returns without serving.
    if (::setgroups(0, nullptr) != 0 || ::setgid(other_user) != 0 || ::setuid(other_user) != 0) {
      return;
    }
    ServerManager manager(devices(std::make_shared<TestDevice>("hip")), "shm", channel);
    const char served = 1;
    if (::write(ready[1], &served, 1) != 1) {
      return;
    }
    // The child keeps its server alive while the parent lives, checking every millisecond, and for
    // at most 30 seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (ChildProcess::parent_alive() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  ::close(ready[1]);
  // The parent has closed its own write end, so a child that exits without writing makes poll
  // return with a hangup and read return 0. In that case serving is false at once rather than
  // after the 10000 ms wait.
  pollfd served{ready[0], POLLIN, 0};
  char byte = 0;
  const bool serving = ::poll(&served, 1, 10000) == 1 && ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  ASSERT_TRUE(serving) << "no server of user " << other_user;

  JournalCapture journal;
  ClientManager client(devices(std::make_shared<TestDevice>("hip")), "shm", channel);
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(client.check_server_alive());
  }
  // The log names the segment's owner (65534) and mode (0600), and the rule the client applies:
  // only segments of its own euid, 0 here, with no group or other access are used.
  EXPECT_EQ(journal.count("ClientManager: channel '" + channel + "': shared memory '/orvo2_" + channel +
                          "' refused: owner uid 65534, mode 0600; only segments of uid 0 without group or "
                          "other access are used"),
            1);

  // Nor is another user's claim taken over.
  const std::string claimed = unique_channel("owner_claim");
  const std::string claim_file = "/dev/shm/orvo2-client_" + claimed;
  // A claim file is made by hand and handed to the other user, as that user's client would have
  // left it. Building a client on that channel then throws.
  const int claim = ::open(claim_file.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(claim, 0);
  EXPECT_EQ(::fchown(claim, other_user, other_user), 0);
  ::close(claim);
  EXPECT_THAT(throw_text([&] { ClientManager other(devices(std::make_shared<TestDevice>("hip")), "shm", claimed); }),
              HasSubstr("ClientManager: channel '" + claimed + "': claim '/orvo2-client_" + claimed +
                        "' refused: owner uid 65534, mode 0600"));
  ::unlink(claim_file.c_str());
}

// The test checks that a device count rewritten in the segment while a client pairs never makes
// the client locate slots outside the segment. The test passes if 20000 rounds of pairing and
// sending complete and at least one pairing succeeds.
TEST(ChannelPairing, DeviceCountChangingWhileAClientPairsNeverMovesSlotsOutOfTheSegment) {
  const std::string channel = unique_channel("flip");
  DeviceList sim;
  DeviceList robot;
  for (int i = 0; i < 6; ++i) {
    sim.push_back(std::make_shared<TestDevice>("joint_" + std::to_string(i)));
    robot.push_back(std::make_shared<TestDevice>("joint_" + std::to_string(i)));
  }
  ServerManager server(sim, "shm", channel);
  shm::ShmSegment segment;
  ASSERT_EQ(segment.open_existing("/orvo2_" + channel), 0);
  auto* header = reinterpret_cast<shm::ChannelHeader*>(segment.data());
  std::atomic<bool> done{false};
  std::thread flipper([&] {
    // As another writer of the segment could: 6 and 4096 devices in turn.
    auto* count = reinterpret_cast<volatile std::uint32_t*>(&header->device_count);
    while (!done.load(std::memory_order_relaxed)) {
      *count = 4096;
      *count = 6;
    }
  });
  ClientManager client(robot, "shm", channel);
  int attached = 0;
  for (int i = 0; i < 20000; ++i) {
    if (client.check_server_alive()) {
      ++attached;
      client.send();  // writes every tx slot the pairing located
    }
    // Marking the header Superseded makes the client's recv drop the pairing. Setting Serving
    // again lets the next check pair afresh and read the count anew.
    header->state.store(shm::Superseded);  // the client lets go and pairs afresh
    client.recv();
    header->state.store(shm::Serving);
  }
  done = true;
  flipper.join();
  // At least one of the 20000 rounds must have paired, so the rounds do exercise send.
  EXPECT_GT(attached, 0);
}

// A client claims its channel for its whole life, whether a server serves or
// not: before any server, while one serves and once it is gone. A claim left
// by a killed client (its object, with its process id, but no lock) refuses
// no one, and nothing is left once the holder is destroyed.
TEST(ChannelPairing, OneClientClaimsTheChannelForItsWholeLife) {
  const std::string channel = unique_channel("claim");
  const std::string claim_file = "/dev/shm/orvo2-client_" + channel;
  // Builds a second client on the same channel and returns the text it throws.
  const auto second_refusal = [&] {
    return throw_text([&] { ClientManager second(devices(std::make_shared<TestDevice>("hip")), "shm", channel); });
  };
  const std::string refusal = "ClientManager: channel '" + channel + "' is already driven by a client in process " +
                              std::to_string(::getpid()) + " (claim '/orvo2-client_" + channel +
                              "'); one client per channel: refused";

  // The first client is held by pointer so the test can destroy it partway through and then look
  // for its claim file.
  auto first = std::make_unique<ClientManager>(devices(std::make_shared<TestDevice>("hip")), "shm", channel);
  EXPECT_EQ(second_refusal(), refusal) << "before any server";
  struct stat info {};
  ASSERT_EQ(::stat(claim_file.c_str(), &info), 0);
  // The claim file is created with mode 0600, so other users have no access to it.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  {
    ServerManager server(devices(std::make_shared<TestDevice>("hip")), "shm", channel);
    ASSERT_TRUE(first->check_server_alive());
    EXPECT_EQ(second_refusal(), refusal) << "while a server serves";
  }
  // Once its server is destroyed, the client's recv fails, but the client still holds its claim.
  EXPECT_FALSE(first->recv());
  EXPECT_EQ(second_refusal(), refusal) << "once the server is gone";
  first.reset();
  // Destroying the client removes its claim file.
  EXPECT_NE(::stat(claim_file.c_str(), &info), 0) << "left behind by its holder";

  const int stale = ::open(claim_file.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(stale, 0);
  // The stale claim holds the process id 1 as text, padded to 11 characters plus a newline (12
  // bytes), with no lock held on it.
  ASSERT_EQ(::write(stale, "          1\n", 12), 12);
  ::close(stale);
  ServerManager server(devices(std::make_shared<TestDevice>("hip")), "shm", channel);
  ClientManager second(devices(std::make_shared<TestDevice>("hip")), "shm", channel);
  // Despite the stale claim, the new client is built and pairs.
  EXPECT_TRUE(second.check_server_alive());
}

}  // namespace
}  // namespace test
}  // namespace Orvo
