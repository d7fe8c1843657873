// Journal front-end: channels, types, global level, robustness of formatting,
// output of worker threads.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "orvo2/context/context.h"
#include "orvo2/context/journal.h"
#include "orvo2/context/line_throttle.h"
#include "wait_until.h"

namespace Orvo {
namespace {

// Appends what `fd` gives to `out` until its end.
void read_to_end(int fd, std::string& out) {
  char chunk[65536];
  ssize_t n;
  while ((n = ::read(fd, chunk, sizeof(chunk))) > 0) {
    out.append(chunk, static_cast<size_t>(n));
  }
}

class JournalLevel : public ::testing::Test {
protected:
  void TearDown() override { Journal::SetGlobalJournalLevel(0); }
};

TEST_F(JournalLevel, EntriesCarryChannelTypeAndText) {
  JournalCapture capture;
  Journal& journal = Context().journal();
  journal.jlow().jok("done {} \n", 1);
  journal.jmid().jwarn("careful {} \n", "x");
  journal.jhigh().vlog(Journal::Error, "failed '{}' \n", "y");

  const auto entries = capture.entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].text, "done 1 \n");
  EXPECT_EQ(entries[0].type, Journal::Ok);
  EXPECT_EQ(entries[0].importance, Journal::Low);
  EXPECT_EQ(entries[1].type, Journal::Warning);
  EXPECT_EQ(entries[1].importance, Journal::Mid);
  EXPECT_EQ(entries[2].text, "failed 'y' \n");
  EXPECT_EQ(entries[2].type, Journal::Error);
  EXPECT_EQ(entries[2].importance, Journal::High);
  EXPECT_EQ(entries[2].journal, "orvo2");
}

TEST_F(JournalLevel, LevelHidesLessImportantInformationOnly) {
  Journal& journal = Context().journal();
  Journal::SetGlobalJournalLevel(2);
  testing::internal::CaptureStdout();
  journal.jlow().vlog(Journal::Info, "hidden low \n");
  journal.jmid().jok("hidden mid \n");
  journal.jhigh().vlog(Journal::Info, "shown high \n");
  journal.jlow().jwarn("shown warning \n");
  journal.jlow().vlog(Journal::Error, "shown error \n");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "[orvo2][info] shown high \n[orvo2][warn] shown warning \n[orvo2][err ] shown error \n");

  Journal::SetGlobalJournalLevel(0);
  testing::internal::CaptureStdout();
  journal.jlow().vlog(Journal::Info, "low {} \n", 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[orvo2][info] low 0 \n");
}

TEST_F(JournalLevel, BadFormatsAndLongTextsAreWrittenSafely) {
  Journal& journal = Context().journal();
  JournalCapture capture;
  testing::internal::CaptureStdout();
  journal.jhigh().vlog(Journal::Info, "broken {", 1);
  journal.jhigh().vlog(Journal::Info, "{} {} \n", "only one");
  journal.jhigh().vlog(Journal::Info, "{}", std::string(5000, 'z'));
  const std::string out = testing::internal::GetCapturedStdout();

  const auto entries = capture.entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].text, "broken {");
  EXPECT_EQ(entries[1].text, "{} {} \n");
  EXPECT_LT(entries[2].text.size(), 2048u);
  EXPECT_EQ(entries[2].text.find_first_not_of('z'), std::string::npos);
  EXPECT_EQ(out.back(), '\n');
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 3);
}

// Standard output is a pipe that nobody reads until both worker threads have
// logged: neither waits for it, each thread's lines that got through keep
// their order, and the lines that did not fit are told as a count by level.
// An error logged into the full ring still gets through: the less severe
// lines are the ones dropped.
TEST_F(JournalLevel, WorkerThreadsNeverWaitForStandardOutput) {
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  ::fcntl(pipe_ends[1], F_SETPIPE_SZ, 4096);  // far fewer lines than are logged
  std::fflush(stdout);
  Journal::flush();
  const int saved_stdout = ::dup(STDOUT_FILENO);
  ::dup2(pipe_ends[1], STDOUT_FILENO);
  ::close(pipe_ends[1]);

  constexpr int per_thread = 3000;
  std::atomic<int> finished{0};
  const auto log_lines = [&](char tag) {
    for (int i = 0; i < per_thread; ++i) {
      Context().journal().jhigh().jwarn("{} {} \n", tag, i);
    }
    ++finished;
  };
  std::thread a(log_lines, 'a');
  std::thread b(log_lines, 'b');
  const bool never_waited = OrvoTest::wait_until([&] { return finished.load() == 2; }, std::chrono::seconds(5));
  std::thread([] { Context().journal().jhigh().jerror("safety stop \n"); }).join();

  std::string out;
  std::thread reader(read_to_end, pipe_ends[0], std::ref(out));
  a.join();
  b.join();
  Journal::flush();
  ::dup2(saved_stdout, STDOUT_FILENO);  // the pipe's last writing end: the reader sees its end
  ::close(saved_stdout);
  reader.join();
  ::close(pipe_ends[0]);

  EXPECT_TRUE(never_waited);
  int last[2] = {-1, -1};
  int through = 0;
  long dropped = 0;
  long dropped_warnings = 0;
  int errors = 0;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    char tag = 0;
    int n = 0;
    long count[5] = {};
    if (std::sscanf(line.c_str(), "[orvo2][warn] %c %d ", &tag, &n) == 2 && (tag == 'a' || tag == 'b')) {
      EXPECT_GT(n, last[tag - 'a']) << line;
      last[tag - 'a'] = n;
      ++through;
    } else if (std::sscanf(line.c_str(),
                           "[orvo2][warn] %ld lines dropped (%ld errors, %ld warnings, %ld successes, %ld information) ",
                           &count[0], &count[1], &count[2], &count[3], &count[4]) == 5) {
      dropped += count[0];
      dropped_warnings += count[2];
      EXPECT_EQ(count[1], 0) << line;
    } else if (line == "[orvo2][err ] safety stop ") {
      ++errors;
    } else {
      ADD_FAILURE() << "unexpected line: " << line;
    }
  }
  EXPECT_GT(dropped, 0);
  EXPECT_EQ(dropped_warnings, dropped);
  EXPECT_EQ(through + dropped, 2 * per_thread);
  EXPECT_EQ(errors, 1);
}

// Worker threads log far more lines than the ring holds, in bursts that fit
// it, while a reader keeps up: every line arrives, whole and in its thread's
// order, so slots are given back once written and never read half written.
TEST_F(JournalLevel, EveryWorkerLineArrivesWholeThroughTheRing) {
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  std::fflush(stdout);
  Journal::flush();
  const int saved_stdout = ::dup(STDOUT_FILENO);
  ::dup2(pipe_ends[1], STDOUT_FILENO);
  ::close(pipe_ends[1]);
  std::string out;
  std::thread reader(read_to_end, pipe_ends[0], std::ref(out));

  constexpr int writers = 3;
  constexpr int bursts = 12;
  constexpr int per_burst = 100;  // all writers' bursts together stay below the room of a warning
  const auto log_lines = [](int tag) {
    for (int burst = 0; burst < bursts; ++burst) {
      for (int i = 0; i < per_burst; ++i) {
        const int n = burst * per_burst + i;
        Context().journal().jhigh().jwarn("w{} {} {} \n", tag, n, std::string(50 + n % 200, static_cast<char>('a' + n % 26)));
      }
      Journal::flush();
    }
  };
  std::vector<std::thread> threads;
  for (int tag = 0; tag < writers; ++tag) {
    threads.emplace_back(log_lines, tag);
  }
  for (auto& thread : threads) {
    thread.join();
  }
  Journal::flush();
  ::dup2(saved_stdout, STDOUT_FILENO);
  ::close(saved_stdout);
  reader.join();
  ::close(pipe_ends[0]);

  int next[writers] = {};
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    int tag = -1;
    int n = -1;
    char text[512] = {};
    ASSERT_EQ(std::sscanf(line.c_str(), "[orvo2][warn] w%d %d %511s ", &tag, &n, text), 3) << line;
    ASSERT_TRUE(tag >= 0 && tag < writers) << line;
    EXPECT_EQ(n, next[tag]) << line;
    next[tag] = n + 1;
    EXPECT_EQ(std::string(text), std::string(50 + n % 200, static_cast<char>('a' + n % 26))) << line;
  }
  for (int tag = 0; tag < writers; ++tag) {
    EXPECT_EQ(next[tag], bursts * per_burst) << "writer " << tag;
  }
}

// Worker threads flood a reader that keeps taking lines, so the ring never
// empties: a flush still ends once the lines before it are out, and never
// takes an output that moves for a stalled one.
TEST_F(JournalLevel, AFlushEndsWhileTheOutputMovesUnderAFlood) {
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  std::fflush(stdout);
  Journal::flush();
  const int saved_stdout = ::dup(STDOUT_FILENO);
  ::dup2(pipe_ends[1], STDOUT_FILENO);
  ::close(pipe_ends[1]);
  std::atomic<bool> flooding{true};
  std::thread reader([fd = pipe_ends[0]] {
    char chunk[4096];
    while (::read(fd, chunk, sizeof(chunk)) > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));  // slower than the writers
    }
  });
  std::atomic<int> logged{0};
  std::vector<std::thread> writers;
  for (int tag = 0; tag < 3; ++tag) {
    writers.emplace_back([&flooding, &logged, tag] {
      while (flooding.load()) {
        Context().journal().jhigh().jwarn("flood {} \n", tag);
        ++logged;
      }
    });
  }
  // Far more lines than the ring and the pipe hold: the ring stays full.
  EXPECT_TRUE(OrvoTest::wait_until([&] { return logged.load() > 100000; }, std::chrono::seconds(30)));
  int ended = 0;
  for (int i = 0; i < 3; ++i) {
    ended += Journal::flush() ? 1 : 0;
  }
  flooding = false;
  for (auto& writer : writers) {
    writer.join();
  }
  Journal::flush();
  ::dup2(saved_stdout, STDOUT_FILENO);
  ::close(saved_stdout);
  reader.join();
  ::close(pipe_ends[0]);
  EXPECT_EQ(ended, 3);
}

// One line a second gets through, telling how many were held back since the
// previous one, whichever thread's they were and however many race for it.
TEST(LineThrottle, LetsOneLineASecondThroughWithTheCountHeldBack) {
  constexpr int64_t second = LineThrottle::one_second_ns;
  LineThrottle throttle;
  uint64_t held_back = 99;
  ASSERT_TRUE(throttle.admit(5 * second, held_back));
  EXPECT_EQ(held_back, 0u);
  EXPECT_FALSE(throttle.admit(5 * second, held_back));
  EXPECT_FALSE(throttle.admit(6 * second - 1, held_back));
  ASSERT_TRUE(throttle.admit(6 * second, held_back));
  EXPECT_EQ(held_back, 2u);
  ASSERT_TRUE(throttle.admit(9 * second, held_back));
  EXPECT_EQ(held_back, 0u);

  constexpr int threads = 4;
  constexpr int per_thread = 5000;
  std::atomic<int> admitted{0};
  std::vector<std::thread> racers;
  for (int t = 0; t < threads; ++t) {
    racers.emplace_back([&] {
      for (int i = 0; i < per_thread; ++i) {
        uint64_t count = 0;
        admitted += throttle.admit(10 * second, count) ? 1 : 0;
      }
    });
  }
  for (auto& racer : racers) {
    racer.join();
  }
  EXPECT_EQ(admitted.load(), 1);
  ASSERT_TRUE(throttle.admit(11 * second, held_back));
  EXPECT_EQ(held_back, uint64_t{threads * per_thread - 1});
}

}  // namespace
}  // namespace Orvo
