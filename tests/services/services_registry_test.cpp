/*
 * Checks the service registry's rules: one server per name, clients that outlive or come before
 * their service, type checks on both client and server creation, refusal of invalid handlers, and
 * how a Task resolves private names and binds member handlers. Names carry the process id so runs
 * stay apart. thrown_text turns an expected exception into its message so the exact wording can be
 * compared.
 */
#include <unistd.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "framework/typed/service.h"
#include "orvo2/context/journal.h"
#include "orvo2/tasks/callback_queue.h"
#include "orvo2/tasks/task.h"

namespace {

using namespace std::chrono_literals;

// The process id keeps names apart from other test processes.
std::string unique_name(const std::string& base) { return "/svc_test_" + std::to_string(getpid()) + "/" + base; }

Orvo::ServiceManager& services() { return Orvo::Context().serviceManager(); }

bool negate(const bool& request, bool& response) {
  response = !request;
  return true;
}

// Returns the message of an Exception thrown by action, or a fixed marker if nothing was thrown;
// exceptions of other types pass through.
template <typename Exception, typename Action>
std::string thrown_text(Action action) {
  try {
    action();
  } catch (const Exception& error) {
    return error.what();
  }
  return "<nothing thrown>";
}

TEST(ServiceRegistry, SecondServerIsRefusedUntilTheFirstIsDropped) {
  const std::string name = unique_name("redefined");
  Orvo::CallbackQueue queue;
  auto first = services().advertiseService<bool, bool>(name, negate, &queue);
  // Advertising with a queue puts exactly one entry, the server, on that queue.
  ASSERT_EQ(queue.size(), 1u);

  EXPECT_EQ(thrown_text<Orvo::ServiceServerRedefinition>(
                [&] { services().advertiseService<bool, bool>(name, negate, &queue); }),
            "Attempting to advertise service '" + name + "' twice");

  // The queue still holds the first server after its handle is dropped.
  const void* addr = first.get();
  first.reset();
  // With the handle dropped, the queue still keeps the server registered, so a second advertise is
  // refused.
  EXPECT_THROW((services().advertiseService<bool, bool>(name, negate, nullptr)), Orvo::ServiceServerRedefinition);
  // Removing the queue's single entry for that address frees the name for a new server.
  ASSERT_EQ(queue.remove(addr), 1);

  auto second = services().advertiseService<bool, bool>(
      name, [](const bool&, bool& response) { return response = true; }, nullptr);
  auto client = services().serviceClient<bool, bool>(name);
  bool response = false;
  EXPECT_TRUE(client->call(true, response, 10ms));
  EXPECT_TRUE(response);
}

TEST(ServiceRegistry, CallsWithoutServiceOrServerLogAndFail) {
  Orvo::JournalCapture journal;
  bool response = false;

  const std::string gone = unique_name("gone");
  auto service = Orvo::Service<bool, bool>::MakeInstance(gone);
  // The client outlives its service, and its call fails with the "is not alive" line.
  auto orphan = service->make_client();
  service.reset();
  EXPECT_FALSE(orphan->call(true, response, 10ms));
  EXPECT_EQ(journal.count("[operator()] service '" + gone + "' is not alive \n"), 1);

  // A client may come before its server.
  const std::string early = unique_name("early");
  // Exact text, trailing " \n" included, so it can be counted.
  const std::string unserved = "[operator()] service server for '" + early + "' is not alive \n";
  auto client = services().serviceClient<bool, bool>(early);
  const auto first_call = std::chrono::steady_clock::now();
  EXPECT_FALSE(client->call(true, response, 10ms));
  EXPECT_EQ(journal.count(unserved), 1);
  {
    auto server = services().advertiseService<bool, bool>(early, negate, nullptr);
    EXPECT_TRUE(client->call(true, response, 10ms));
    // negate(true) gives false.
    EXPECT_FALSE(response);
  }
  EXPECT_FALSE(client->call(true, response, 10ms));
  // Callers may call at will: within a second of its last line, the line of
  // a kind is held back.
  if (std::chrono::steady_clock::now() - first_call < 1s) {
    EXPECT_EQ(journal.count(unserved), 1);
  }
}

TEST(ServiceRegistry, TypeClashesAndInvalidHandlersAreRefused) {
  const std::string name = unique_name("typed");
  auto server = services().advertiseService<unsigned, bool>(
      name, [](const unsigned&, bool&) { return true; }, nullptr);
  Orvo::JournalCapture journal;

  // A mismatched request type throws and logs both signatures in full.
  EXPECT_EQ(thrown_text<std::runtime_error>([&] { services().serviceClient<double, bool>(name); }),
            "Type mismatch in service client creation");
  EXPECT_EQ(journal.count("[find_service] service type mismatch for '" + name +
                          "': \n  requested: double -> bool \n  actual:    unsigned int -> bool \n"),
            1);
  // Advertising an existing name with a different request type throws std::logic_error.
  EXPECT_EQ(thrown_text<std::logic_error>([&] {
              services().advertiseService<double, bool>(name, [](const double&, bool&) { return true; }, nullptr);
            }),
            "Service'" + name + "' exists with different type");

  const std::string other = unique_name("invalid");
  // A null callback is refused with std::invalid_argument.
  EXPECT_EQ(thrown_text<std::invalid_argument>(
                [&] { services().advertiseService<bool, bool>(other, nullptr, nullptr); }),
            "Trying to advertise service '" + other + "' with an invalid callback");
  struct Handler {
    bool handle(const bool&, bool&) { return true; }
  };
  // A member handler given a null object is refused in the same way.
  EXPECT_THROW((services().advertiseService<bool, bool, Handler>(other, &Handler::handle, nullptr, nullptr)),
               std::invalid_argument);
}

TEST(ServiceRegistry, TaskFormsResolveNamesAndBindMembers) {
  struct Counter {
    int calls = 0;
    bool add(const int& request, int& response) {
      ++calls;
      response = request + calls;
      return true;
    }
  };
  Counter counter;
  const std::string task_name = "svc_task_" + std::to_string(getpid());
  Orvo::Task task(task_name);
  task.setNamespace("robot");
  // "~add" resolves under the task's namespace and name to /robot/<task name>/add, and the member
  // function is bound to counter.
  auto server = task.advertiseService<int, int, Counter>("~add", &Counter::add, &counter, task.getTaskQueue());
  EXPECT_EQ(task.getTaskQueue()->size(), 1u);

  auto client = services().serviceClient<int, int>("/robot/" + task_name + "/add");
  int response = 0;
  EXPECT_TRUE(client->call(10, response, 10ms));
  // First call: 10 + 1 = 11.
  EXPECT_EQ(response, 11);
  EXPECT_EQ(counter.calls, 1);
  auto task_client = task.serviceClient<int, int>("~add");
  EXPECT_TRUE(task_client->call(10, response, 10ms));
  // The task's own client resolves "~add" to the same service; the second call gives 10 + 2 = 12.
  EXPECT_EQ(response, 12);
}

}  // namespace
