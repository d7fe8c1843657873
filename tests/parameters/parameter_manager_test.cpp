// Registry algorithms: creation, reading, type clashes and their journal entries.

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "framework/typed/parameter.h"
#include "orvo2/context/journal.h"
#include "run_scoped_name.h"

namespace Orvo {
namespace {

// Puts every name under a run-scoped namespace, so the names of each test stay apart from those of
// other tests and runs that share the registry.
std::string unique(const std::string& name) {
  return "/" + OrvoTest::run_scoped_name("params_test") + "/" + name;
}

// The exact journal text of a creation, including the space before the newline.
std::string created_text(const std::string& name, const std::string& type) {
  return "parameter '" + name + "' with type '" + type + "' was created \n";
}

std::string mismatch_text(const std::string& name, const std::string& requested,
                          const std::string& actual) {
  return "parameter type mismatch for '" + name + "': requested '" + requested + "', actual '" +
         actual + "' \n";
}

TEST(ParameterManager, AbsentNameGivesFallbackSilently) {
  JournalCapture journal;
  ParameterManager& params = Context().paramManager();
  const std::string name = unique("absent");

  // An absent name is not created by these reads: the fallback is returned, findParam gives null,
  // getParamOrThrow throws, and nothing is logged.
  EXPECT_EQ(params.getParamOr<double>(name, 2.5), 2.5);
  EXPECT_EQ(params.findParam<double>(name), nullptr);
  EXPECT_THROW(params.getParamOrThrow<double>(name), ParameterUndefined);
  EXPECT_TRUE(journal.entries().empty());
}

TEST(ParameterManager, HandleCreatesUnsetParameterUntilSet) {
  JournalCapture journal;
  ParameterManager& params = Context().paramManager();
  const std::string name = unique("handle");
  const std::string type = demangle<std::string>();

  // getParamHandle on an absent name creates an unset parameter and logs one Info entry of Mid
  // importance.
  const auto handle = params.getParamHandle<std::string>(name);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle->getName(), name);
  EXPECT_EQ(handle->getTypeName(), type);
  ASSERT_EQ(journal.entries().size(), 1u);
  const JournalEntry created = journal.entries()[0];
  EXPECT_EQ(created.text, created_text(name, type));
  EXPECT_EQ(created.type, Journal::Info);
  EXPECT_EQ(created.importance, Journal::Mid);

  // Unset: every read refuses, the handle is the stored one.
  EXPECT_FALSE(handle->isSet());
  // A second request returns the same stored pointer and adds no journal entry.
  EXPECT_EQ(params.getParamHandle<std::string>(name), handle);
  EXPECT_EQ(params.getParamOr<std::string>(name, "fallback"), "fallback");
  try {
    params.getParamOrThrow<std::string>(name);
    FAIL() << "unset parameter was read";
  } catch (const ParameterUndefined& e) {
    EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
  }

  // The launcher's way: write through the handle.
  handle->set("from launcher");
  EXPECT_EQ(params.getParamOrThrow<std::string>(name), "from launcher");
  EXPECT_TRUE(params.setParam<std::string>(name, "second"));
  EXPECT_EQ(params.getParamOr<std::string>(name, "fallback"), "second");
  EXPECT_EQ(journal.entries().size(), 1u) << "only the creation is logged";
}

TEST(ParameterManager, SetParamCreatesOnceThenOverwrites) {
  JournalCapture journal;
  ParameterManager& params = Context().paramManager();
  const std::string name = unique("set");

  // The first setParam creates the parameter and the second only overwrites it, so exactly one
  // creation entry appears.
  EXPECT_TRUE(params.setParam<double>(name, 1.5));
  EXPECT_TRUE(params.setParam<double>(name, 3.0));
  EXPECT_EQ(params.getParamOrThrow<double>(name), 3.0);
  EXPECT_EQ(journal.count(created_text(name, "double")), 1);
  EXPECT_EQ(journal.entries().size(), 1u);
}

TEST(ParameterManager, TypeClashIsRefusedAndLoggedOncePerRequest) {
  ParameterManager& params = Context().paramManager();
  const std::string name = unique("clash");
  const std::string string_type = demangle<std::string>();
  ASSERT_TRUE(params.setParam<std::string>(name, "kept"));

  JournalCapture journal;
  const std::string expected = mismatch_text(name, "double", string_type);

  // Each of the five calls that ask for double on a string parameter logs the mismatch once
  // (setParam, findParam, getParamHandle, getParamOr, getParamOrThrow), which gives the count of 5
  // below.
  EXPECT_FALSE(params.setParam<double>(name, 1.0));
  EXPECT_EQ(journal.count(expected), 1);
  EXPECT_EQ(params.findParam<double>(name), nullptr);
  EXPECT_EQ(params.getParamHandle<double>(name), nullptr);
  EXPECT_EQ(params.getParamOr<double>(name, 7.0), 7.0);
  EXPECT_THROW(params.getParamOrThrow<double>(name), ParameterUndefined);
  EXPECT_EQ(journal.count(expected), 5);
  for (const JournalEntry& e : journal.entries()) {
    EXPECT_EQ(e.type, Journal::Error);
    EXPECT_EQ(e.importance, Journal::High);
  }

  // emplaceParam on a taken name: false and silent, whatever the type.
  journal.clear();
  // An occupied name refuses emplaceParam silently, whether the requested type clashes (int) or
  // matches (string).
  EXPECT_FALSE(params.emplaceParam<int>(name, 3));
  EXPECT_FALSE(params.emplaceParam<std::string>(name, "other"));
  EXPECT_TRUE(journal.entries().empty());

  // None of the refused requests changed the stored string.
  EXPECT_EQ(params.getParamOrThrow<std::string>(name), "kept");
}

TEST(ParameterManager, EmplaceBuildsTheValueInPlace) {
  JournalCapture journal;
  ParameterManager& params = Context().paramManager();
  const std::string name = unique("emplace");
  using Names = std::vector<std::string>;

  // The arguments (3u, "x") are forwarded to the vector constructor, giving three copies of "x".
  EXPECT_TRUE(params.emplaceParam<Names>(name, 3u, std::string("x")));
  EXPECT_EQ(params.getParamOrThrow<Names>(name), Names({"x", "x", "x"}));
  EXPECT_EQ(journal.count(created_text(name, demangle<Names>())), 1);

  // No arguments: default value, and still set.
  const std::string empty_name = unique("emplace_default");
  // With no arguments the value is default-constructed and marked set, unlike the unset parameter
  // made by getParamHandle.
  EXPECT_TRUE(params.emplaceParam<Names>(empty_name));
  EXPECT_TRUE(params.findParam<Names>(empty_name)->isSet());
  EXPECT_TRUE(params.getParamOrThrow<Names>(empty_name).empty());
}

// Has only an int constructor, so the test below shows that emplaceParam and getParamOr never need
// default construction.
struct NoDefault {
  explicit NoDefault(int v) : value(v) {}
  int value;
};

TEST(ParameterManager, TypesWithoutDefaultConstructorCanBeEmplaced) {
  ParameterManager& params = Context().paramManager();
  const std::string name = unique("no_default");
  // The stored 42 wins over the fallback NoDefault(1) because the parameter is set.
  EXPECT_TRUE(params.emplaceParam<NoDefault>(name, 42));
  EXPECT_EQ(params.getParamOrThrow<NoDefault>(name).value, 42);
  EXPECT_EQ(params.getParamOr<NoDefault>(name, NoDefault(1)).value, 42);
}

// Readers copy the value while a writer replaces it: a reader never sees a
// value half written.
TEST(ParameterManager, ConcurrentReadersSeeWholeValues) {
  ParameterManager& params = Context().paramManager();
  const std::string name = unique("concurrent");
  // The two values differ in length (64 and 200 characters), so a copy mixing both would equal
  // neither and be counted as torn.
  const std::string a(64, 'a');
  const std::string b(200, 'b');
  ASSERT_TRUE(params.setParam<std::string>(name, a));
  const auto handle = params.findParam<std::string>(name);

  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::atomic<long> reads{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i) {
    readers.emplace_back([&] {
      std::string out;
      while (!stop.load()) {
        // A get that returns false also counts as a failure, because the parameter is set for the
        // whole run.
        if (!handle->get(out) || (out != a && out != b)) {
          torn.fetch_add(1);
        }
        reads.fetch_add(1);
      }
    });
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  for (int i = 0; std::chrono::steady_clock::now() < deadline; ++i) {
    // The main thread alternates b and a as fast as it can for 300 ms while three readers copy the
    // value.
    handle->set(i % 2 == 0 ? b : a);
  }
  stop.store(true);
  for (auto& t : readers) {
    t.join();
  }
  EXPECT_EQ(torn.load(), 0);
  // A positive count shows the readers actually ran during the writes.
  EXPECT_GT(reads.load(), 0);
}

}  // namespace
}  // namespace Orvo
