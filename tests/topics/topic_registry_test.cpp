// Registry behaviour: type checks, topic creation, queue registration and the
// task forms.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "framework/typed/topic.h"
#include "orvo2/tasks/callback_queue.h"
#include "test_records.h"

namespace Orvo {
namespace {

using test::Command;
using test::Printable;
using test::Record;

// Each call builds a Context and takes its topic manager; the tests rely on that manager being
// shared, since a topic made through one call is found through the next, so every test uses topic
// names of its own.
TopicManager& registry() { return Context().topicManager(); }

// Returns false without publishing when no message can be loaned; otherwise the loan is filled and
// handed over, and the result is whatever publishLoaned answers.
bool publish(Publisher<Record>& pub, float seq) {
  auto msg = pub.loanMessage();
  if (!msg) {
    return false;
  }
  msg->value().seq = seq;
  return pub.publishLoaned(std::move(msg));
}

// A subscribe or advertise with the wrong type prints the mismatch and yields a null handle,
// leaving the topic as it was.
TEST(TopicRegistry, TypeMismatchPrintsAndGivesNullHandles) {
  auto pub = registry().advertise<Record>("/reg/mismatch", Record{}, "owner");
  ASSERT_TRUE(pub);

  testing::internal::CaptureStdout();
  auto sub = registry().subscribe<Command>("/reg/mismatch", [](const Command&) {}, nullptr, 5, "owner");
  auto pub2 = registry().advertise<Command>("/reg/mismatch", Command{}, "owner");
  const std::string out = testing::internal::GetCapturedStdout();

  EXPECT_FALSE(sub);
  EXPECT_FALSE(pub2);
  const std::string expected =
      "Topic type mismatch for '/reg/mismatch': \n  requested: Orvo::test::Command \n"
      "  actual:    Orvo::test::Record \n";
  // Two rejected calls above, so the same text is printed twice.
  EXPECT_EQ(out, expected + expected);

  // The existing topic is untouched and still delivers.
  auto topic = registry().get_topic("/reg/mismatch");
  ASSERT_TRUE(topic);
  EXPECT_EQ(topic->getTypeName(), "Orvo::test::Record");
  // No subscriber because the rejected subscribe added none; the one publisher is `pub` from the
  // first advertise.
  EXPECT_EQ(topic->subscriber_count(), 0u);
  EXPECT_EQ(topic->publisher_count(), 1);

  // The lookup itself hands back the topic with the flag, and resets the
  // flag on every other outcome.
  bool mismatch = false;
  testing::internal::CaptureStdout();
  // A wrong-typed lookup still returns the topic, but sets the flag and prints the mismatch once.
  const auto found = registry().find_topic_if<Command>("/reg/mismatch", mismatch);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
  EXPECT_EQ(found, topic);
  EXPECT_TRUE(mismatch);
  EXPECT_EQ(registry().find_topic_if<Record>("/reg/mismatch", mismatch), topic);
  EXPECT_FALSE(mismatch);
  // Set beforehand so that the next check shows a missing topic clears the flag.
  mismatch = true;
  EXPECT_FALSE(registry().find_topic_if<Record>("/reg/never-made", mismatch));
  EXPECT_FALSE(mismatch);
  EXPECT_FALSE(registry().get_topic("/reg/never-made"));
}

// MakeInstance builds a topic outside the registry, so the type check here is the topic's own,
// which throws instead of printing.
TEST(TopicRegistry, MakeOnTopicOfAnotherTypeThrowsTopicBadType) {
  auto topic = Topic::MakeInstance<Record>("/reg/badtype");
  EXPECT_THROW(topic->make_publisher<Command>(Command{}, "o"), TopicBadType);
  EXPECT_THROW(topic->make_subscriber<Command>([](const Command&) {}, nullptr, 3, "o"), TopicBadType);
  try {
    topic->make_publisher<Command>(Command{}, "o");
  } catch (const TopicBadType& e) {
    // The exception carries an empty message.
    EXPECT_STREQ(e.what(), "");
  }
  // The failed makes left no publisher counted and no message pooled.
  EXPECT_EQ(topic->publisher_count(), 0);
  EXPECT_EQ(topic->pool_size(), 0u);
  // A queue size of 0 is refused even when the type matches.
  EXPECT_THROW(topic->make_subscriber<Record>([](const Record&) {}, nullptr, 0, "o"), std::invalid_argument);
}

// Types compare equal by name text, except that names starting with '*' compare equal only when
// they are the same object.
TEST(TopicRegistry, TypeIdentityByNameUnlessLocal) {
  EXPECT_TRUE(same_type(typeid(Record), typeid(Record)));
  EXPECT_FALSE(same_type(typeid(Record), typeid(Command)));

  // Same name text at different addresses: equal unless the stored name is
  // marked local with '*'.
  struct FakeInfo : std::type_info {
    explicit FakeInfo(const char* n) : std::type_info(n) {}
  };
  // Static arrays give identical text at distinct addresses, so any equality must come from the
  // text.
  static const char global_a[] = "N4Orvo4test6RecordE";
  static const char global_b[] = "N4Orvo4test6RecordE";
  static const char local_a[] = "*N4Orvo4test6RecordE";
  static const char local_b[] = "*N4Orvo4test6RecordE";
  const FakeInfo ga(global_a), gb(global_b), la(local_a), lb(local_b);
  EXPECT_TRUE(same_type(ga, gb));
  EXPECT_FALSE(same_type(la, lb));
  // The same local name object is still equal to itself.
  EXPECT_TRUE(same_type(la, la));
}

// Subscribing first creates the topic with a default prototype; later advertisers join that topic
// instead of making a new one.
TEST(TopicRegistry, TwoPublishersShareOneTopicAndSubscribeBeforeAdvertiseJoins) {
  std::vector<float> got;
  auto sub = registry().subscribe<Record>(
      "/reg/shared", [&](const Record& r) { got.push_back(r.seq); }, nullptr, 10, "sub");
  ASSERT_TRUE(sub);
  auto topic = registry().get_topic("/reg/shared");
  ASSERT_TRUE(topic);
  EXPECT_EQ(topic->publisher_count(), 0);
  // The static_cast holds because the topic was made for Record; a default Record has seq 0.
  EXPECT_EQ(static_cast<const MessageAdapter<Record>&>(topic->getPrototype()).value().seq, 0.f);

  auto a = registry().advertise<Record>("/reg/shared", Record{}, "a");
  auto b = registry().advertise<Record>("/reg/shared", Record{}, "b");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(registry().get_topic("/reg/shared"), topic);
  EXPECT_EQ(topic->publisher_count(), 2);
  EXPECT_EQ(a->getOwner(), "a");

  EXPECT_TRUE(publish(*a, 1));
  EXPECT_TRUE(publish(*b, 2));
  EXPECT_TRUE(publish(*a, 3));
  // run() returns how many messages it delivered; the queue of 10 holds all three, in publish
  // order across both publishers.
  EXPECT_EQ(sub->run(), 3);
  EXPECT_EQ(got, (std::vector<float>{1, 2, 3}));
  // The queue was emptied by the previous run.
  EXPECT_EQ(sub->run(), 0);

  // Dropping a publisher handle lowers the topic's publisher count.
  b.reset();
  EXPECT_EQ(topic->publisher_count(), 1);
}

TEST(TopicRegistry, QueueRegistrationAndDrain) {
  CallbackQueue queue;
  int delivered = 0;
  std::weak_ptr<Subscriber<Record>> weak;
  {
    auto sub = registry().subscribe<Record>("/reg/queued", [&](const Record&) { ++delivered; }, &queue, 4, "q");
    ASSERT_TRUE(sub);
    // Only a weak reference leaves the block, so the subscriber's lifetime depends on who else
    // holds it.
    weak = sub;
  }
  // The queue keeps the dropped subscriber alive and drains it.
  EXPECT_EQ(queue.size(), 1u);
  ASSERT_FALSE(weak.expired());

  auto pub = registry().advertise<Record>("/reg/queued", Record{}, "p");
  EXPECT_TRUE(publish(*pub, 1));
  EXPECT_TRUE(publish(*pub, 2));
  queue.run();
  EXPECT_EQ(delivered, 2);
  EXPECT_TRUE(publish(*pub, 3));
  queue.run();
  EXPECT_EQ(delivered, 3);

  // Removal returns 1 for the entry found; it drops the last strong reference, so the subscriber
  // expires and the topic counts no subscriber.
  EXPECT_EQ(queue.remove(weak.lock().get()), 1);
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(registry().get_topic("/reg/queued")->subscriber_count(), 0u);

  // A null queue registers nothing anywhere.
  CallbackQueue untouched;
  // Registered on the same topic after the count check above, so that check was not affected.
  auto direct = registry().subscribe<Record>("/reg/queued", [](const Record&) {}, nullptr, 4, "d");
  EXPECT_EQ(untouched.size(), 0u);
  EXPECT_EQ(queue.size(), 0u);

  // A callback that subscribes on the queue running it is added when the drain ends.
  CallbackQueue own;
  int late = 0;
  std::shared_ptr<Subscriber<Record>> added;
  // The first delivery subscribes on `own` while `own` drains; the queue grows to 2 only after the
  // drain.
  auto first = registry().subscribe<Record>(
      "/reg/self_added",
      [&](const Record&) {
        if (!added) {
          added = registry().subscribe<Record>("/reg/self_added", [&](const Record&) { ++late; }, &own, 4, "late");
        }
      },
      &own, 4, "first");
  auto self_pub = registry().advertise<Record>("/reg/self_added", Record{}, "sp");
  EXPECT_TRUE(publish(*self_pub, 1));
  own.run();
  EXPECT_EQ(own.size(), 2u);
  EXPECT_TRUE(publish(*self_pub, 2));
  own.run();
  // Message 1 was published before `late` existed, so only message 2 reached it.
  EXPECT_EQ(late, 1);

  // One that removes itself from the queue running it and deletes its owner
  // gets nothing more, not even the message queued behind (its owner is gone).
  struct Owner {
    std::shared_ptr<Subscriber<Record>> sub;
    int calls = 0;
  };
  CallbackQueue leaving;
  int calls = 0;
  int removed = -1;
  // The callback captures the raw pointer and deletes the owner, and with it the subscriber's last
  // strong reference, from inside its own delivery.
  auto* owner = new Owner;
  owner->sub = registry().subscribe<Record>(
      "/reg/self_removed",
      [&calls, &removed, &leaving, owner](const Record&) {
        ++owner->calls;
        if (++calls == 1) {
          removed = leaving.remove(owner->sub.get());
          delete owner;
        }
      },
      &leaving, 4, "leaving");
  std::weak_ptr<Subscriber<Record>> self = owner->sub;
  auto leave_pub = registry().advertise<Record>("/reg/self_removed", Record{}, "lp");
  EXPECT_TRUE(publish(*leave_pub, 1));
  EXPECT_TRUE(publish(*leave_pub, 2));
  leaving.run();
  // Message 2 was already queued but was never delivered once the subscriber left.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(removed, 1);
  EXPECT_EQ(leaving.size(), 0u);
  EXPECT_TRUE(self.expired());
  // The queue is empty now, so this drain runs nothing.
  EXPECT_TRUE(publish(*leave_pub, 3));
  leaving.run();
  EXPECT_EQ(calls, 1);
}

// A runnable made of a function, for the queue's own cases.
struct Step {
  // The queue calls run(), which forwards to the stored function; an empty one throws.
  std::function<void()> body;
  void run() { body(); }
};

TEST(TopicRegistry, AfterARunnableThrewTheQueueChangesAtOnceFromTheDrainingThread) {
  CallbackQueue queue;
  auto thrower = std::make_shared<Step>(Step{[] { throw std::runtime_error("runnable failed"); }});
  queue.addRunnable(thrower);
  // The exception leaves run() to the caller.
  EXPECT_THROW(queue.run(), std::runtime_error);
  auto quiet = std::make_shared<Step>(Step{[] {}});
  queue.addRunnable(quiet);
  // The add took effect at once, showing the throw did not leave the queue in drain mode.
  EXPECT_EQ(queue.size(), 2u);
  EXPECT_EQ(queue.remove(thrower.get()), 1);
  EXPECT_EQ(queue.size(), 1u);
}

// From inside a drain, a drain of the same queue does nothing, and one of
// another queue leaves the outer drain in place: the outer queue runs nothing
// twice and keeps deferring what its runnables add or remove (taken at once,
// the writer lock would wait forever on the drain's own shared hold).
TEST(TopicRegistry, NestedDrainsRunNothingTwiceAndNeverSpin) {
  // Left behind, with the draining thread, if the drain never ends.
  auto* queue = new CallbackQueue;
  auto* other = new CallbackQueue;
  struct Runs {
    // Atomic because the detached thread writes them while the test thread reads; held through a
    // shared_ptr so they outlive an abandoned test.
    std::atomic<int> outer{0}, removed{0}, last{0}, other{0};
  };
  auto runs = std::make_shared<Runs>();
  auto late = std::make_shared<Step>(Step{[] {}});
  auto removed = std::make_shared<Step>(Step{[runs] { ++runs->removed; }});
  other->addRunnable(std::make_shared<Step>(Step{[runs] { ++runs->other; }}));
  // The nested work runs only on the first call, so a nested drain that did rerun this runnable
  // would not recurse forever.
  auto nested = std::make_shared<bool>(false);
  queue->addRunnable(std::make_shared<Step>(Step{[queue, other, late, removed, nested, runs] {
    ++runs->outer;
    if (!*nested) {
      *nested = true;
      queue->run();
      other->run();
      queue->run();
      queue->addRunnable(late);
      // Both changes are made while the outer drain is still running.
      queue->remove(removed.get());
    }
  }}));
  queue->addRunnable(removed);
  queue->addRunnable(std::make_shared<Step>(Step{[runs] { ++runs->last; }}));
  // A promise bounded by a 5 s wait turns a hanging drain into a failure; the thread is detached
  // so the test can give up on it.
  auto drained = std::make_shared<std::promise<size_t>>();
  auto size = drained->get_future();
  std::thread([queue, drained] {
    queue->run();
    drained->set_value(queue->size());
  }).detach();
  ASSERT_EQ(size.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "the drain spins";
  // Three left: the outer runnable, the last one and `late`; `removed` is gone without ever having
  // run.
  EXPECT_EQ(size.get(), 3u);
  EXPECT_EQ(runs->outer.load(), 1);
  EXPECT_EQ(runs->removed.load(), 0);
  EXPECT_EQ(runs->last.load(), 1);
  EXPECT_EQ(runs->other.load(), 1);
  // Deleted only after the drain reported its size, so the thread no longer uses them.
  delete queue;
  delete other;
}

struct Receiver {
  std::vector<float> seen;
  void on_record(const Record& r) { seen.push_back(r.seq); }
};

// Names starting with '~' are resolved through the task's name and namespace, and the task's name
// becomes the owner.
TEST(TopicRegistry, TaskFormsResolveNamesAndBindMembers) {
  Task task("mover");
  task.setNamespace("robot");
  Receiver receiver;
  // Bound to a member function on the task's queue, so delivery waits for that queue to run.
  auto sub = task.subscribe(std::string("~state"), &Receiver::on_record, &receiver, 5, task.getTaskQueue());
  auto pub = task.advertise<Record>("~state", Record{});
  ASSERT_TRUE(sub && pub);
  EXPECT_EQ(pub->getTopicName(), task.resolveName("~state"));
  EXPECT_EQ(pub->getOwner(), "mover");
  EXPECT_TRUE(registry().get_topic(task.resolveName("~state")));

  EXPECT_TRUE(publish(*pub, 7));
  task.getTaskQueue()->run();
  EXPECT_EQ(receiver.seen, std::vector<float>{7});

  float typed = 0;
  // Another argument order: callback, queue size, then a null queue, so the test runs it directly.
  auto sub2 = task.subscribe<Record>("~state", [&](const Record& r) { typed = r.seq; }, 2, nullptr);
  EXPECT_TRUE(publish(*pub, 8));
  EXPECT_EQ(sub2->run(), 1);
  EXPECT_EQ(typed, 8.f);
}

TEST(TopicRegistry, EmptyCallbackRaisesAndReturnsTheMessage) {
  auto sub = registry().subscribe<Record>("/reg/empty_cb", Subscriber<Record>::TypedCallback(), nullptr, 2, "s");
  auto pub = registry().advertise<Record>("/reg/empty_cb", Record{}, "p");
  auto topic = registry().get_topic("/reg/empty_cb");
  // Counts the pool's messages neither on loan nor queued.
  const size_t free_before = topic->free_loans();
  ASSERT_TRUE(publish(*pub, 1));
  ASSERT_TRUE(publish(*pub, 2));
  // Two loans leave free_before - 2; the failed delivery gives its message back, so free_before -
  // 1, with message 2 still queued.
  EXPECT_THROW(sub->run(), std::bad_function_call);
  // The failed delivery gave its message back; the second one is still queued.
  EXPECT_EQ(topic->free_loans(), free_before - 1);

  int n = 0;
  sub->setCallback([&](const Record&) { ++n; });
  // Delivering the queued message returns the last loan.
  EXPECT_EQ(sub->run(), 1);
  EXPECT_EQ(topic->free_loans(), free_before);
}

TEST(TopicRegistry, WaitForPublisherIsBoundedAndWakesOnAdvertise) {
  const auto t0 = std::chrono::steady_clock::now();
  // No publisher exists, so the call waits its full 30 ms and answers false.
  EXPECT_FALSE(registry().wait_for_publisher("/reg/wait", std::chrono::milliseconds(30)));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(30));

  std::shared_ptr<Publisher<Record>> pub;
  std::thread advertiser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Assigned here and kept alive past join(), so the publisher stays during the wait.
    pub = registry().advertise<Record>("/reg/wait", Record{}, "late");
  });
  EXPECT_TRUE(registry().wait_for_publisher("/reg/wait", std::chrono::seconds(5)));
  advertiser.join();
}

TEST(MessageAdapter, PrintsWithStreamOperatorOnly) {
  std::ostringstream os;
  MessageAdapter<Printable> printable(Printable{3});
  // Printing uses the type's stream operator; a type without one prints nothing and returns false.
  EXPECT_TRUE(printable.print(os));
  EXPECT_EQ(os.str(), "code<3>");

  std::ostringstream none;
  MessageAdapter<Command> command;
  EXPECT_FALSE(command.print(none));
  EXPECT_EQ(none.str(), "");

  std::ostringstream xml;
  printable.toXml(xml);
  // The XML form names the type and escapes the printed text.
  EXPECT_EQ(xml.str(), "<message type=\"Orvo::test::Printable\">code&lt;3&gt;</message>");
  std::istringstream in("<message/>");
  // Reading an element without content fails.
  EXPECT_FALSE(printable.fromXml(in));

  // The clone keeps the original's type and value.
  auto copy = printable.clone();
  EXPECT_EQ(copy->getTypeInfo(), typeid(Printable));
  EXPECT_EQ(static_cast<MessageAdapter<Printable>&>(*copy).value().code, 3);
}

}  // namespace
}  // namespace Orvo
