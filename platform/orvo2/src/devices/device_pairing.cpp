/*
 * Matches the driver and client ends of links offered while a DevicePairing is open on the calling
 * thread, and gives each matched pair its cells in one shared, zeroed block. A DevicePairing makes
 * itself the thread's open pairing and restores the outer one when destroyed, so pairings nest.
 * PairingLink::offer registers with whichever pairing is open, and a link destroyed before pair()
 * withdraws its offer. pair() matches the offers, lays out and builds the cells, calls each end's
 * on_paired with its rx and tx cell addresses, then releases every offer.
 */
#include "orvo2/devices/device_pairing.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace Orvo {
namespace Hal {
namespace {

// The pairing open in this thread, if any.
thread_local DevicePairing* open_pairing = nullptr;

// The cells of a thread start on a cache line of their own.
constexpr size_t kBlockAlign = 64;

// Rounds up to a multiple of align, which must be non-zero: aligned(13, 8) is 16, while
// aligned(16, 8) stays 16.
size_t aligned(size_t offset, size_t align) { return (offset + align - 1) / align * align; }

std::shared_ptr<void> make_block(size_t size) {
  // The block is 64-byte aligned and zeroed before any cell is made in it.
  void* block = ::operator new(size, std::align_val_t{kBlockAlign});
  std::memset(block, 0, size);
  return std::shared_ptr<void>(block, [](void* p) { ::operator delete(p, std::align_val_t{kBlockAlign}); });
}

}  // namespace

PairingLink::~PairingLink() {
  if (_pending != nullptr) {
    _pending->withdraw(*this);
  }
}

void PairingLink::offer(End end, const DeviceInfo& device, const std::type_info& rx_type,
                        const std::type_info& tx_type, CellShape rx_cell, CellShape tx_cell,
                        OnPaired on_paired) {
  // Does nothing outside an open pairing, or while this link already has an offer pending, so a
  // link offers at most once per pairing.
  if (open_pairing == nullptr || _pending != nullptr) {
    return;
  }
  open_pairing->add(DevicePairing::Offer{this, end, device.type, device.name, &rx_type, &tx_type, rx_cell,
                                         tx_cell, std::move(on_paired)});
  _pending = open_pairing;
}

DevicePairing::DevicePairing() : _outer(open_pairing) { open_pairing = this; }

DevicePairing::~DevicePairing() {
  release_offers();
  open_pairing = _outer;
}

void DevicePairing::add(Offer offer) { _offers.push_back(std::move(offer)); }

void DevicePairing::withdraw(PairingLink& link) {
  for (auto it = _offers.begin(); it != _offers.end(); ++it) {
    if (it->link == &link) {
      _offers.erase(it);
      break;
    }
  }
  // The link's pending pointer is cleared even when no offer of it was found.
  link._pending = nullptr;
}

void DevicePairing::release_offers() {
  for (Offer& offer : _offers) {
    offer.link->_pending = nullptr;
  }
  _offers.clear();
}

std::vector<PairedType> DevicePairing::pair() {
  // Each driver, in the order offered, with the first client of the same
  // device and records not yet taken.
  std::vector<std::pair<Offer*, Offer*>> pairs;
  std::vector<PairedType> made;
  std::vector<bool> taken(_offers.size(), false);
  for (size_t d = 0; d < _offers.size(); ++d) {
    const Offer& driver = _offers[d];
    if (driver.end != PairingLink::End::Driver) {
      continue;
    }
    // made holds one entry per driver type, counting that type's pairs; a type whose drivers found
    // no client stays at 0.
    auto count = std::find_if(made.begin(), made.end(), [&](const PairedType& t) { return t.type == driver.type; });
    if (count == made.end()) {
      count = made.insert(made.end(), PairedType{driver.type, 0});
    }
    for (size_t c = 0; c < _offers.size(); ++c) {
      const Offer& client = _offers[c];
      // A client matches on device type, name and both record types. The first untaken one in
      // offer order wins, so several clients of one device pair one to one with its drivers.
      if (!taken[c] && client.end == PairingLink::End::Client && client.type == driver.type &&
          client.name == driver.name && *client.rx_type == *driver.rx_type &&
          *client.tx_type == *driver.tx_type) {
        taken[c] = true;
        pairs.emplace_back(&_offers[d], &_offers[c]);
        ++count->pairs;
        break;
      }
    }
  }
  if (!pairs.empty()) {
    // The rx cells in the drivers' order, then the tx cells: the cycle walks
    // the first run while it senses and the second while it moves.
    std::vector<size_t> rx_at;
    std::vector<size_t> tx_at;
    size_t size = 0;
    for (const auto& p : pairs) {
      // For two pairs with rx cells of size 12 and align 8, the rx cells sit at 0 and 16; tx cells
      // of size 4 and align 4 then sit at 28 and 32, for a block of 36 bytes.
      size = aligned(size, p.first->rx_cell.align);
      rx_at.push_back(size);
      size += p.first->rx_cell.size;
    }
    for (const auto& p : pairs) {
      size = aligned(size, p.first->tx_cell.align);
      tx_at.push_back(size);
      size += p.first->tx_cell.size;
    }
    std::shared_ptr<void> block = make_block(size);
    unsigned char* base = static_cast<unsigned char*>(block.get());
    for (size_t i = 0; i < pairs.size(); ++i) {
      // Cells are built from the driver's shapes only, and all of them are built before any
      // on_paired call.
      pairs[i].first->rx_cell.make(base + rx_at[i]);
      pairs[i].first->tx_cell.make(base + tx_at[i]);
    }
    for (size_t i = 0; i < pairs.size(); ++i) {
      for (Offer* end : {pairs[i].first, pairs[i].second}) {
        // Each end holds a share of the block, so the cells live as long as any paired link does.
        end->link->_cells = block;
        end->on_paired(base + rx_at[i], base + tx_at[i]);
      }
    }
  }
  // Every offer is released and every link's pending pointer reset, whether or not anything
  // paired.
  release_offers();
  return made;
}

}  // namespace Hal
}  // namespace Orvo
