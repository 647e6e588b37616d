// Values looked up by an object's address, open addressing in one array
// that doubles as it fills: no heap node per entry, for the passes that mark
// or number a few hundred thousand entities by address. Entries are never
// erased; a null address is no key.
#ifndef KORA_MADDRESSTABLE_H
#define KORA_MADDRESSTABLE_H

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace KORA {

template <class V>
class mAddressTable {
 public:
  // The value of key, made V{} when key is new; second: whether it was made.
  std::pair<V*, bool> insert(const void* key) {
    if (2 * (count_ + 1) > slots_.size()) grow();
    std::size_t i = indexOf(key);
    while (slots_[i].key) {
      if (slots_[i].key == key) return {&slots_[i].value, false};
      i = (i + 1) & mask_;
    }
    slots_[i].key = key;
    ++count_;
    return {&slots_[i].value, true};
  }
  // The value of key, or null when it has none.
  V* find(const void* key) {
    if (slots_.empty()) return nullptr;
    for (std::size_t i = indexOf(key);; i = (i + 1) & mask_) {
      if (slots_[i].key == key) return &slots_[i].value;
      if (!slots_[i].key) return nullptr;
    }
  }
  const V* find(const void* key) const { return const_cast<mAddressTable*>(this)->find(key); }
  bool contains(const void* key) const { return find(key) != nullptr; }
  // Room for n entries without growing (an empty table only).
  void reserve(std::size_t n) {
    if (count_ || 2 * n <= slots_.size()) return;
    std::size_t capacity = 64;
    while (capacity < 2 * n) capacity *= 2;
    slots_.assign(capacity, Slot{});
    mask_ = capacity - 1;
  }
  std::size_t size() const { return count_; }
  // f(key, value) for every entry, in no particular order.
  template <class F>
  void forEach(F&& f) const {
    for (const Slot& s : slots_)
      if (s.key) f(s.key, s.value);
  }

 private:
  struct Slot {
    const void* key = nullptr;
    V value{};
  };
  std::size_t indexOf(const void* key) const {
    std::uint64_t h = reinterpret_cast<std::uintptr_t>(key);
    h ^= h >> 29;
    h *= 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(h >> 32) & mask_;
  }
  void grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    const std::size_t capacity = old.empty() ? 64 : 2 * old.size();
    slots_.assign(capacity, Slot{});
    mask_ = capacity - 1;
    for (Slot& s : old)
      if (s.key) {
        std::size_t i = indexOf(s.key);
        while (slots_[i].key) i = (i + 1) & mask_;
        slots_[i] = std::move(s);
      }
  }
  std::vector<Slot> slots_;
  std::size_t mask_ = 0, count_ = 0;
};

}  // namespace KORA

#endif
