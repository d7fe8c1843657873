/*
 * Each registry call takes the manager's mutex, looks the name up in _topics and, when it is
 * absent, adds a topic whose adapter holds a default T. A name already held by another type gives
 * null rather than an exception. The topic checks the type once more, builds an untyped base and
 * moves it into a typed Publisher or Subscriber through a local subclass that can reach the
 * protected constructor. The Task forms resolve the name and record the task's name as owner.
 */
#pragma once
// Typed topics: the registry's advertise, subscribe and type check, the
// topic's typed factories and the task forms. All of it is set-up code: it
// allocates and takes the registry mutex; publishing and delivery go through
// Publisher<T> and Subscriber<T>.

#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "framework/typed/callback_queue_runnable.h"
#include "framework/typed/message_adapter.h"
#include "framework/typed/publisher.h"
#include "framework/typed/subscriber.h"
#include "orvo2/context/context.h"
#include "orvo2/tasks/task.h"
#include "orvo2/topics/topic.h"
#include "orvo2/topics/topic_manager.h"
#include "orvo2/topics/type_identity.h"
#include "orvo2/type_names/demangle.h"

namespace Orvo {

template <typename T>
std::shared_ptr<Topic> Topic::MakeInstance(std::string name) {
  // T must be default-constructible, since the topic's adapter is built from T().
  return std::make_shared<Topic>(std::move(name), typeid(T), MessageAdapter<T>{T()});
}

template <typename T>
std::shared_ptr<Publisher<T>> Topic::make_publisher(T prototype, std::string owner) {
  // From advertise and subscribe this never throws, because find_or_make_topic has already turned
  // a mismatch into null.
  if (!same_type(getTypeInfo(), typeid(T))) {
    throw TopicBadType();
  }
  // make_shared cannot call the protected constructor; the subclass forwards to it. The base's
  // contents are moved out and its shared pointer is then dropped.
  struct make_shared_enabler : Publisher<T> {
    explicit make_shared_enabler(PublisherBase&& base) : Publisher<T>(std::move(base)) {}
  };
  const MessageAdapter<T> adapter(std::move(prototype));
  std::shared_ptr<PublisherBase> base = make_publisher_base(adapter, std::move(owner));
  return std::make_shared<make_shared_enabler>(std::move(*base));
}

template <typename T>
std::shared_ptr<Subscriber<T>> Topic::make_subscriber(std::function<void(const T&)> callback,
                                                      CallbackQueue* queue, int queue_size,
                                                      std::string owner) {
  if (!same_type(getTypeInfo(), typeid(T))) {
    throw TopicBadType();
  }
  struct make_shared_enabler : Subscriber<T> {
    explicit make_shared_enabler(SubscriberBase&& base) : Subscriber<T>(std::move(base)) {}
  };
  // The base gets a no-op untyped callback and no queue; the typed callback is set afterwards, and
  // the typed subscriber itself is what joins the queue.
  std::shared_ptr<SubscriberBase> base =
      make_subscriber_base([](const MessageBase&) {}, nullptr, queue_size, std::move(owner));
  std::shared_ptr<Subscriber<T>> subscriber = std::make_shared<make_shared_enabler>(std::move(*base));
  subscriber->setCallback(std::move(callback));
  // With a null queue the subscriber joins no queue here.
  if (queue != nullptr) {
    queue->addRunnable(subscriber);
  }
  return subscriber;
}

template <typename T>
std::shared_ptr<Topic> TopicManager::find_topic_if(std::string name, bool& mismatch) {
  mismatch = false;
  const auto it = _topics.find(name);
  if (it == _topics.end()) {
    return nullptr;
  }
  // On a mismatch the found topic is still returned, with the flag set and both type names on
  // stdout; callers must test the flag, not the pointer.
  if (!same_type(it->second->getTypeInfo(), typeid(T))) {
    mismatch = true;
    fmt::print("Topic type mismatch for '{}': \n  requested: {} \n  actual:    {} \n", name, demangle<T>(),
               it->second->getTypeName());
    std::fflush(stdout);
  }
  return it->second;
}

template <typename T>
std::shared_ptr<Topic> TopicManager::find_or_make_topic(const std::string& name) {
  bool mismatch = false;
  std::shared_ptr<Topic> topic = find_topic_if<T>(name, mismatch);
  // Returning null makes advertise and subscribe give null for a name already taken by another
  // type.
  if (mismatch) {
    return nullptr;
  }
  if (!topic) {
    topic = Topic::MakeInstance<T>(name);
    // Takes no lock itself; both callers hold _mutex for the lookup and the insertion together.
    _topics.emplace(name, topic);
  }
  return topic;
}

template <typename T>
std::shared_ptr<Publisher<T>> TopicManager::advertise(std::string name, T prototype, std::string owner) {
  std::lock_guard<mutex> guard(_mutex);
  const std::shared_ptr<Topic> topic = find_or_make_topic<T>(name);
  if (!topic) {
    return nullptr;
  }
  auto publisher = topic->make_publisher<T>(std::move(prototype), std::move(owner));
  // Wakes one thread waiting on the manager's condition once the publisher exists.
  _cond.notify_one();
  return publisher;
}

template <typename T>
std::shared_ptr<Subscriber<T>> TopicManager::subscribe(std::string name, std::function<void(const T&)> callback,
                                                       CallbackQueue* queue, int queue_size, std::string owner) {
  std::lock_guard<mutex> guard(_mutex);
  const std::shared_ptr<Topic> topic = find_or_make_topic<T>(name);
  if (!topic) {
    return nullptr;
  }
  return topic->make_subscriber<T>(std::move(callback), queue, queue_size, std::move(owner));
}

template <typename T, typename Obj>
std::shared_ptr<Subscriber<T>> TopicManager::subscribe(std::string name, void (Obj::*method)(const T&), Obj* obj,
                                                       CallbackQueue* queue, int queue_size, std::string owner) {
  // The lambda keeps obj as a raw pointer, so obj must outlive the subscriber.
  std::function<void(const T&)> callback = [obj, method](const T& value) { (obj->*method)(value); };
  return subscribe<T>(std::move(name), std::move(callback), queue, queue_size, std::move(owner));
}

template <typename T>
std::shared_ptr<Publisher<T>> Task::advertise(std::string name, T prototype) {
  return Context().topicManager().advertise<T>(resolveName(name), std::move(prototype), getName());
}

template <typename T>
std::shared_ptr<Subscriber<T>> Task::subscribe(std::string name, std::function<void(const T&)> callback,
                                               int queue_size, CallbackQueue* queue) {
  // The Task forms take queue_size before queue, while the manager takes queue first; the
  // arguments are swapped here on purpose.
  return Context().topicManager().subscribe<T>(resolveName(name), std::move(callback), queue, queue_size,
                                               getName());
}

template <typename Obj, typename T>
std::shared_ptr<Subscriber<T>> Task::subscribe(std::string name, void (Obj::*method)(const T&), Obj* obj,
                                               int queue_size, CallbackQueue* queue) {
  return Context().topicManager().subscribe<T, Obj>(resolveName(name), method, obj, queue, queue_size,
                                                    getName());
}

}  // namespace Orvo
