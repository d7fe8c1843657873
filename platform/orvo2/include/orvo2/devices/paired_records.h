#pragma once
// The cycle side of a paired device (orvo2/devices/device_pairing.h): one
// cell per record, written by the end that publishes the record and taken by
// the end that subscribes to it. Both ends keep their publisher and
// subscriber, so the topics look as they would unpaired; the writer puts its
// record in the cell only while the pair is alone on the topic (nobody else
// publishes or subscribes there) and publishes it on the topic otherwise, and
// the reader then runs its subscriber as well. Records reach the reader in
// the order written, the last one wins. Both ends run in the thread that
// drives them: the cells take no lock and no locked instruction.

#include <atomic>
#include <cstdint>
#include <new>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "devices/device_tpl_common.h"
#include "framework/typed/publisher.h"
#include "framework/typed/subscriber.h"
#include "orvo2/devices/device_pairing.h"
#include "orvo2/topics/publisher_base.h"
#include "orvo2/topics/subscriber_base.h"

namespace Orvo {
namespace Hal {

template <typename R>
struct PairedCell {
  // Set: the cell holds a record the reader has not taken.
  static constexpr uint32_t InCell = 1;
  // Set: the writer published on the topic since the reader last ran it.
  static constexpr uint32_t OnTopic = 2;

  // The record's topic, kept up to date by it (the writer's publisher
  // watches it).
  TopicCounts counts;
  uint32_t state = 0;
  R record{};

  static CellShape shape() {
    return CellShape{sizeof(PairedCell), alignof(PairedCell), [](void* at) { new (at) PairedCell(); }};
  }
};

// Writer, in its cycle; never blocks or allocates. True when `record` went
// into the cell for the reader's next take; false when it is to be published
// on the topic instead: someone besides the pair publishes or subscribes
// there (a record in the cell would pass theirs), or a record published there
// earlier may still wait for the reader.
template <typename R>
bool put_record(PairedCell<R>& cell, const R& record) {
  if ((cell.state & PairedCell<R>::OnTopic) != 0 ||
      cell.counts.subscribers.load(std::memory_order_relaxed) > 1 ||
      cell.counts.publishers.load(std::memory_order_relaxed) > 1) {
    cell.state |= PairedCell<R>::OnTopic;
    return false;
  }
  cell.record = record;
  cell.state |= PairedCell<R>::InCell;
  return true;
}

// Reader, in its cycle; never blocks or allocates. Delivers the cell's
// record, then what the topic holds when the writer published there or
// someone else publishes there; returns how many records it delivered.
template <typename R, typename Deliver>
int take_records(PairedCell<R>& cell, SubscriberBase& topic, Deliver&& deliver) {
  int delivered = 0;
  if ((cell.state & PairedCell<R>::InCell) != 0) {
    cell.state &= ~PairedCell<R>::InCell;
    deliver(cell.record);
    delivered = 1;
  }
  if ((cell.state & PairedCell<R>::OnTopic) != 0 ||
      cell.counts.publishers.load(std::memory_order_relaxed) > 1) {
    cell.state &= ~PairedCell<R>::OnTopic;
    delivered += topic.run();
  }
  return delivered;
}

// One end's view of its pair: it receives In and sends Out; null cells
// while unpaired. Each call picks the cell or the topic, so the device code
// only sends and receives.
template <PairingLink::End E, typename Rx, typename Tx>
class PairedEnd {
public:
  using In = std::conditional_t<E == PairingLink::End::Driver, Tx, Rx>;
  using Out = std::conditional_t<E == PairingLink::End::Driver, Rx, Tx>;

  PairedEnd() = default;
  PairedEnd(const PairedEnd&) = delete;
  PairedEnd& operator=(const PairedEnd&) = delete;

  // Set-up; allocates. Offers this end of `device` to the pairing open in
  // the calling thread, if any (PairingLink::offer); once paired, `sender`
  // (this end's publisher of Out) watches its topic's counts for the cell.
  void offer(const DeviceInfo& device, PublisherBase& sender) {
    _link.offer(E, device, typeid(Rx), typeid(Tx), PairedCell<Rx>::shape(), PairedCell<Tx>::shape(),
                [this, &sender](void* rx, void* tx) {
                  _in = static_cast<PairedCell<In>*>(E == PairingLink::End::Driver ? tx : rx);
                  _out = static_cast<PairedCell<Out>*>(E == PairingLink::End::Driver ? rx : tx);
                  sender.watch_counts(_out->counts);
                });
  }

  // Control cycle, the pair's thread; never blocks, allocates or throws.
  // Puts `record` in the cell, or publishes it on `topic` by loan (nothing
  // when no loan is given).
  void send(const Out& record, Publisher<Out>& topic) {
    if (_out != nullptr && put_record(*_out, record)) {
      return;
    }
    publish(record, topic);
  }

  // Control cycle, the pair's thread; never blocks or allocates. Delivers
  // the records pending in the cell and on `topic`, oldest first: the cell's
  // through `deliver`, the topic's through the subscriber's callback. Returns
  // how many it delivered.
  template <typename Deliver>
  int receive(Subscriber<In>& topic, Deliver&& deliver) {
    if (_in == nullptr) {
      return topic.run();
    }
    return take_records(*_in, topic, std::forward<Deliver>(deliver));
  }

private:
  // Out of line, so that the cell's path stays small enough to inline.
  __attribute__((noinline)) static void publish(const Out& record, Publisher<Out>& topic) {
    if (auto loan = topic.loanMessage()) {
      copy_record(loan->value(), record);
      topic.publishLoaned(std::move(loan));
    }
  }

  PairedCell<In>* _in = nullptr;
  PairedCell<Out>* _out = nullptr;
  PairingLink _link;
};

}  // namespace Hal
}  // namespace Orvo
