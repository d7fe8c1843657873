/*
 * Exercises calls through Orvo's typed services. A call made from the thread that advertised a
 * server runs its handler in place, while a call from any other thread is handed to the server's
 * callback queue and waited on until its timeout. Each ServerThread gets a setup callable that
 * advertises on the queue it passes in; tests check ready() before calling and pause or resume
 * draining with set_draining. The cases cover the call's result and response, timeouts and
 * abandoned requests, throwing handlers, concurrent clients, the refusal of calls made from inside
 * handlers, and the type-erased call_any.
 */
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "memory_hooks.h"
#include "framework/typed/service.h"
#include "orvo2/context/journal.h"
#include "orvo2/tasks/callback_queue.h"
#include "server_thread.h"

namespace {

using namespace std::chrono_literals;
using Orvo::test::ServerThread;

// The process id keeps names apart from other test processes, and each test uses its own base
// because the registry is process-wide and servers from earlier tests may still be registered.
std::string unique_name(const std::string& base) { return "/svc_test_" + std::to_string(getpid()) + "/" + base; }

Orvo::ServiceManager& services() { return Orvo::Context().serviceManager(); }

TEST(ServiceCall, DirectCallRunsTheHandlerInTheCallersThread) {
  const std::string name = unique_name("direct");
  // This queue is never run, so the handler can only run if the call executes it directly in the
  // calling thread.
  Orvo::CallbackQueue never_drained;
  std::thread::id ran_in;
  auto server = services().advertiseService<double, bool>(
      name,
      [&ran_in](const double& request, bool& response) {
        ran_in = std::this_thread::get_id();
        response = request > 0;
        // For a direct call the handler's return value is the call's result: with -20 the response
        // is false and -20 > -10 is false, so the call fails.
        return request > -10;
      },
      &never_drained);
  auto client = services().serviceClient<double, bool>(name);

  bool response = false;
  // A 1 ms timeout is enough because a direct call never waits on a queue.
  EXPECT_TRUE(client->call(1.0, response, 1ms));
  EXPECT_TRUE(response);
  EXPECT_EQ(ran_in, std::this_thread::get_id());
  // The handler's own false comes back, without waiting for the queue.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(client->call(-20.0, response, 5s));
  // The 5 s timeout is far above the bound, so a false returned within 1 s is the handler's own
  // answer and not a timeout.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_FALSE(response);
}

TEST(ServiceCall, RemoteCallReturnsTrueOnceServedAndCarriesTheResponse) {
  const std::string name = unique_name("remote");
  std::shared_ptr<Orvo::ServiceServer<unsigned, std::string>> server;
  std::atomic<std::thread::id> ran_in{};
  ServerThread thread([&](Orvo::CallbackQueue& queue) {
    server = services().advertiseService<unsigned, std::string>(
        name,
        [&ran_in](const unsigned& request, std::string& response) {
          ran_in = std::this_thread::get_id();
          response = "answer " + std::to_string(request);
          // Returns false on purpose: the remote call below still returns true, because here the
          // result only reports that the request was served and the response written.
          return false;
        },
        &queue);
  });
  ASSERT_TRUE(thread.ready());
  auto client = services().serviceClient<unsigned, std::string>(name);

  std::string response = "untouched";
  EXPECT_TRUE(client->call(7u, response, 5s));
  EXPECT_EQ(response, "answer 7");
  // The handler ran in the server's thread, not in the caller's.
  EXPECT_NE(ran_in.load(), std::this_thread::get_id());
}

TEST(ServiceCall, TimeOutLeavesTheServiceIdleForTheNextCall) {
  const std::string name = unique_name("timeout");
  std::shared_ptr<Orvo::ServiceServer<int, int>> server;
  std::atomic<int> handled{0};
  ServerThread thread([&](Orvo::CallbackQueue& queue) {
    server = services().advertiseService<int, int>(
        name,
        [&handled](const int& request, int& response) {
          ++handled;
          response = request * 2;
          return true;
        },
        &queue);
  });
  ASSERT_TRUE(thread.ready());
  auto client = services().serviceClient<int, int>(name);
  Orvo::JournalCapture journal;

  // With draining off, the request stays queued and the client can only wait out its deadline.
  thread.set_draining(false);
  int response = -1;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(client->call(1, response, 50ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
  EXPECT_EQ(response, -1);
  // The line is counted with its exact text, trailing " \n" included, and must appear exactly
  // once.
  EXPECT_EQ(journal.count("[operator()] timeout for '" + name + "' exceeded \n"), 1);

  // The abandoned request is never served once the server drains again.
  thread.set_draining(true);
  // The 20 ms pause gives the resumed server time to reach the queued request, so a handled count
  // still at 0 shows the timed-out request was dropped and not run late.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(handled.load(), 0);
  EXPECT_TRUE(client->call(21, response, 5s));
  EXPECT_EQ(response, 42);
  // Only the new request reached the handler: 21 * 2 = 42.
  EXPECT_EQ(handled.load(), 1);
}

TEST(ServiceCall, HandlerThrowingInTheServerThreadFailsOnlyThatCall) {
  const std::string name = unique_name("throwing");
  std::shared_ptr<Orvo::ServiceServer<int, int>> server;
  ServerThread thread([&](Orvo::CallbackQueue& queue) {
    server = services().advertiseService<int, int>(
        name,
        [](const int& request, int& response) {
          if (request < 0) {
            throw std::domain_error("negative request");
          }
          response = request;
          return true;
        },
        &queue);
  });
  ASSERT_TRUE(thread.ready());
  auto client = services().serviceClient<int, int>(name);
  Orvo::JournalCapture journal;

  int response = 0;
  EXPECT_FALSE(client->call(-1, response, 100ms));
  // The exception is caught in the server thread and logged once; the client just sees a failed
  // call, and the next call is served normally.
  EXPECT_EQ(journal.count("[serve] service handler for '" + name + "' threw: negative request \n"), 1);
  EXPECT_TRUE(client->call(3, response, 5s));
  EXPECT_EQ(response, 3);
}

// The server thread also proves that serving allocates nothing.
TEST(ServiceCall, ConcurrentClientsAreServedInTurnWithoutServerAllocations) {
  const std::string name = unique_name("two_clients");
  std::shared_ptr<Orvo::ServiceServer<int, int>> server;
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  std::atomic<size_t> server_allocations{0};
  ServerThread thread([&](Orvo::CallbackQueue& queue) {
    server = services().advertiseService<int, int>(
        name,
        [&](const int& request, int& response) {
          // fetch_add returns the previous count, so a non-zero value means another handler was
          // already running; overlapped stays true once set.
          overlapped = overlapped || inside.fetch_add(1) != 0;
          response = -request;
          inside.fetch_sub(1);
          return true;
        },
        &queue);
    // From here on the thread only drains its queue.
    orvo2_set_malloc_hook([&server_allocations](size_t) { server_allocations.fetch_add(1); });
  });
  ASSERT_TRUE(thread.ready());

  // Each of the two clients makes 300 calls, 600 in total.
  constexpr int calls = 300;
  std::atomic<int> wrong{0};
  auto caller = [&](int base) {
    auto client = services().serviceClient<int, int>(name);
    for (int i = 0; i < calls; ++i) {
      int response = 0;
      // Bases 1000 and 100000 keep the two clients' requests disjoint (1000 to 1299 and 100000 to
      // 100299), so a response meant for the other client fails the -(base + i) check.
      if (!client->call(base + i, response, 5s) || response != -(base + i)) {
        ++wrong;
      }
    }
  };
  std::thread first(caller, 1000);
  std::thread second(caller, 100000);
  first.join();
  second.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_FALSE(overlapped.load());
  // None of the 600 served calls may allocate after the hook was set.
  EXPECT_EQ(server_allocations.load(), 0u);
}

TEST(ServiceCall, HandlerCallingItsOwnServiceDirectlyIsRefused) {
  const std::string name = unique_name("self_call");
  // Declared before the server so the handler can capture it; it is assigned once the server
  // exists.
  std::shared_ptr<Orvo::ServiceClient<int, int>> client;
  auto server = services().advertiseService<int, int>(
      name,
      [&client](const int& request, int& response) {
        if (request > 0) {
          return client->call(request - 1, response, 100ms);
        }
        response = 1;
        return true;
      },
      nullptr);
  client = services().serviceClient<int, int>(name);

  int response = 0;
  try {
    // call(1) runs the handler in place and the handler calls the same service again while the
    // outer call still holds its mutex; the mutex reports EDEADLK and the call throws
    // std::runtime_error with strerror's text.
    client->call(1, response, 100ms);
    ADD_FAILURE() << "the nested call did not throw";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), std::string("error acquiring the mutex: ") + std::strerror(EDEADLK));
  }
  // Both mutexes were released on the way out.
  EXPECT_TRUE(client->call(0, response, 100ms));
  EXPECT_EQ(response, 1);
}

// Without the refusal the server thread deadlocks with the waiting client.
TEST(ServiceCall, HandlerCallingItsOwnServiceWhileServingARemoteCallIsRefused) {
  const std::string name = unique_name("self_call_remote");
  // The client is created before its server exists.
  auto client = services().serviceClient<int, int>(name);
  std::shared_ptr<Orvo::ServiceServer<int, int>> server;
  std::atomic<int> inner_calls{0};
  std::atomic<bool> inner_result{true};
  ServerThread thread([&](Orvo::CallbackQueue& queue) {
    server = services().advertiseService<int, int>(
        name,
        [&](const int& request, int& response) {
          if (request > 0) {
            int inner = 0;
            // This nested call comes from the handler while it serves the test thread's call; it
            // returns false at once and is logged, and the outer response is still request + 1 =
            // 2.
            inner_result = client->call(request - 1, inner, 200ms);
            ++inner_calls;
          }
          response = request + 1;
          return true;
        },
        &queue);
  });
  ASSERT_TRUE(thread.ready());
  Orvo::JournalCapture journal;

  int response = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(client->call(1, response, 200ms));
  // Finishing under 200 ms shows the inner call was refused immediately rather than waiting out
  // its own 200 ms.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 200ms);
  EXPECT_EQ(response, 2);
  EXPECT_EQ(inner_calls.load(), 1);
  EXPECT_FALSE(inner_result.load());
  EXPECT_EQ(journal.count("[operator()] service '" + name +
                          "' called by its own handler while serving another thread's call \n"),
            1);
  // The server thread still drains.
  EXPECT_TRUE(client->call(0, response, 200ms));
  EXPECT_EQ(response, 1);
}

// Two servers calling each other from their handlers while a third thread
// waits would be stuck for good: a handler's call is refused at once.
TEST(ServiceCall, HandlerCallingAnotherServiceIsRefusedAtOnce) {
  const std::string outer_name = unique_name("outer");
  const std::string inner_name = unique_name("inner");
  auto inner_client = services().serviceClient<int, int>(inner_name);
  std::atomic<int> inner_handled{0};
  std::atomic<bool> inner_result{true};
  std::atomic<int64_t> inner_us{-1};
  std::shared_ptr<Orvo::ServiceServer<int, int>> inner_server;
  std::shared_ptr<Orvo::ServiceServer<int, int>> outer_server;
  ServerThread inner_thread([&](Orvo::CallbackQueue& queue) {
    inner_server = services().advertiseService<int, int>(
        inner_name, [&](const int&, int&) { return ++inner_handled > 0; }, &queue);
  });
  ServerThread outer_thread([&](Orvo::CallbackQueue& queue) {
    outer_server = services().advertiseService<int, int>(
        outer_name,
        [&](const int& request, int& response) {
          const auto start = std::chrono::steady_clock::now();
          int inner = 0;
          // This call goes from the outer server's thread to a service drained by another thread.
          // It is refused at once, so inner_us stays far below the 1 s timeout; the test requires
          // under 100000 us.
          inner_result = inner_client->call(request, inner, 1s);
          inner_us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start)
                         .count();
          response = request + 1;
          return true;
        },
        &queue);
  });
  ASSERT_TRUE(inner_thread.ready() && outer_thread.ready());
  auto outer_client = services().serviceClient<int, int>(outer_name);
  Orvo::JournalCapture journal;

  int response = 0;
  EXPECT_TRUE(outer_client->call(1, response, 5s));
  EXPECT_EQ(response, 2);
  EXPECT_FALSE(inner_result.load());
  // The inner handler never ran.
  EXPECT_EQ(inner_handled.load(), 0);
  EXPECT_LT(inner_us.load(), 100000);
  EXPECT_EQ(journal.count("[operator()] service '" + inner_name + "' called from inside the handler of service '" +
                          outer_name + "': refused, a handler never waits on a service \n"),
            1);
}

// A service of the handler's own thread is called directly: its handler runs
// there at once, whether the outer handler serves a remote call or a direct
// one. A handler serving a remote call is still never re-entered.
TEST(ServiceCall, HandlerCallingAnotherServiceOfItsOwnThreadRunsItDirectly) {
  const std::string outer_name = unique_name("outer_same_thread");
  const std::string inner_name = unique_name("inner_same_thread");
  auto inner_client = services().serviceClient<int, int>(inner_name);
  std::atomic<std::thread::id> inner_ran_in{};
  std::atomic<std::thread::id> outer_ran_in{};
  std::atomic<bool> from_server_thread{false};
  std::atomic<int> direct_response{0};
  std::shared_ptr<Orvo::ServiceServer<int, int>> inner_server;
  std::shared_ptr<Orvo::ServiceServer<int, int>> outer_server;
  std::shared_ptr<Orvo::ServiceClient<int, int>> outer_client;
  ServerThread thread([&](Orvo::CallbackQueue& queue) {
    inner_server = services().advertiseService<int, int>(
        inner_name,
        [&](const int& request, int& response) {
          inner_ran_in = std::this_thread::get_id();
          int again = 0;
          // A non-negative request gives request * 10. A negative one calls back into the outer
          // service, giving 1 if that call succeeds and 0 if not.
          response = request >= 0 ? request * 10 : outer_client->call(0, again, 1s) ? 1 : 0;
          return true;
        },
        &queue);
    outer_server = services().advertiseService<int, int>(
        outer_name,
        [&](const int& request, int& response) {
          outer_ran_in = std::this_thread::get_id();
          int inner = 0;
          // Both servers share this thread, so this call runs the inner handler directly: request
          // 2 gives 20, and the response is 21.
          const bool answered = inner_client->call(request, inner, 1s);
          response = answered ? inner + 1 : -1;
          return answered;
        },
        &queue);
    // Created and called inside the setup callable, so this first call is made from the server's
    // own thread and runs both handlers there before ready() returns.
    outer_client = services().serviceClient<int, int>(outer_name);
    int response = 0;
    from_server_thread = outer_client->call(2, response, 1s);
    direct_response = response;
  });
  ASSERT_TRUE(thread.ready());
  EXPECT_TRUE(from_server_thread.load());
  // 2 * 10 + 1 = 21 from the call made inside setup.
  EXPECT_EQ(direct_response.load(), 21);
  Orvo::JournalCapture journal;

  int response = 0;
  EXPECT_TRUE(outer_client->call(3, response, 5s));
  // The remote call gives 3 * 10 + 1 = 31.
  EXPECT_EQ(response, 31);
  // Both handlers ran in the server thread: the inner one ran directly inside the outer one.
  EXPECT_EQ(inner_ran_in.load(), outer_ran_in.load());
  EXPECT_NE(inner_ran_in.load(), std::this_thread::get_id());
  EXPECT_FALSE(journal.contains("called from inside the handler"));
  // Back into the outer handler while it serves a remote call: refused.
  EXPECT_TRUE(outer_client->call(-1, response, 5s));
  EXPECT_EQ(response, 1);
  EXPECT_EQ(journal.count("[operator()] service '" + outer_name +
                          "' called by its own handler while serving another thread's call \n"),
            1);
}

// The server runs the handler without the hand-shake lock, so the client
// returns at its deadline; the answer it gave up is not handed to the next.
TEST(ServiceCall, ClientGivesUpAtItsDeadlineWhileTheHandlerStillRuns) {
  const std::string name = unique_name("slow_handler");
  std::shared_ptr<Orvo::ServiceServer<int, int>> server;
  ServerThread thread([&](Orvo::CallbackQueue& queue) {
    server = services().advertiseService<int, int>(
        name,
        [](const int& request, int& response) {
          if (request == 1) {
            // The handler sleeps 300 ms while the client's deadline is 50 ms.
            std::this_thread::sleep_for(300ms);
          }
          response = request * 2;
          return true;
        },
        &queue);
  });
  ASSERT_TRUE(thread.ready());
  auto client = services().serviceClient<int, int>(name);

  int response = -1;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(client->call(1, response, 50ms));
  // Returning well before the 300 ms sleep ends shows the client stopped at its deadline instead
  // of waiting for the handler.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 250ms);
  // The late answer is never written into the abandoned response.
  EXPECT_EQ(response, -1);
  EXPECT_TRUE(client->call(2, response, 5s));
  // The answer is 2 * 2 = 4, not the late 1 * 2 from the abandoned request.
  EXPECT_EQ(response, 4);
}

TEST(ServiceCall, CallAnyWaitsOneSecondAndChecksTheRequestType) {
  const std::string name = unique_name("call_any");
  std::shared_ptr<Orvo::ServiceServer<double, bool>> server;
  ServerThread thread([&](Orvo::CallbackQueue& queue) {
    server = services().advertiseService<double, bool>(
        name,
        [](const double& request, bool& response) {
          response = request > 0;
          return true;
        },
        &queue);
  });
  ASSERT_TRUE(thread.ready());
  // Held as ServiceClientBase so the test goes only through the type-erased interface.
  std::shared_ptr<Orvo::ServiceClientBase> client = services().serviceClient<double, bool>(name);
  EXPECT_EQ(client->request_type(), typeid(double));

  // The response starts as a string; a successful call_any replaces it with a bool.
  boost::any response = std::string("replaced");
  EXPECT_TRUE(client->call_any(boost::any(2.5), response));
  EXPECT_TRUE(boost::any_cast<bool>(response));

  // A request of the wrong type throws bad_any_cast instead of returning false.
  EXPECT_THROW(client->call_any(boost::any(std::string("2.5")), response), boost::bad_any_cast);

  thread.set_draining(false);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(client->call_any(boost::any(1.0), response));
  const auto waited = std::chrono::steady_clock::now() - start;
  // With draining paused, call_any waits its fixed one-second deadline; the 3 s upper bound keeps
  // the check tolerant of scheduling delays.
  EXPECT_GE(waited, 1s);
  EXPECT_LT(waited, 3s);
}

}  // namespace
