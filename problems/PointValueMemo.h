#ifndef DG_POINTVALUEMEMO_H
#define DG_POINTVALUEMEMO_H

// Values of a function of the plane point alone, kept by the bits of (x, y).
// A value found is the one the function gave for those very bits, so a caller
// that serves it instead of computing again gets the same bits. Open
// addressing in one array that doubles up to a bound; once that bound is
// full everything kept is dropped and keeping starts afresh (a run whose
// points do not fit computes as it would without the memo, and the points
// asked again and again, such as a boundary's, come back at once).
// Not for use from several threads at a time.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

class PointValueMemo {
public:
  // At most maxKept values are held at a time (rounded up to a power of two).
  explicit PointValueMemo(std::size_t maxKept = std::size_t{1} << 19) {
    limit = 16;
    while (limit < maxKept) limit <<= 1;
  }

  // The value kept for (x, y), if any.
  bool find(double x, double y, double &value) const {
    if (slots.empty()) return false;
    const std::uint64_t kx = std::bit_cast<std::uint64_t>(x), ky = std::bit_cast<std::uint64_t>(y);
    const std::size_t mask = slots.size() - 1;
    for (std::size_t i = slotOf(kx, ky) & mask;; i = (i + 1) & mask) {
      const Slot &s = slots[i];
      if (s.x == kEmpty) return false;
      if (s.x == kx && s.y == ky) {
        value = s.value;
        return true;
      }
    }
  }

  // Keeps the value of (x, y), which find did not have. The one x whose bits
  // mark an empty slot (a NaN) is not kept.
  void keep(double x, double y, double value) {
    const std::uint64_t kx = std::bit_cast<std::uint64_t>(x), ky = std::bit_cast<std::uint64_t>(y);
    if (kx == kEmpty) return;
    if (2 * (used + 1) > slots.size()) {
      if (slots.size() >= 2 * limit) {
        // Full: start afresh.
        slots.assign(slots.size(), Slot{});
        used = 0;
        ++drops;
      } else {
        grow();
      }
    }
    const std::size_t mask = slots.size() - 1;
    std::size_t i = slotOf(kx, ky) & mask;
    while (slots[i].x != kEmpty) i = (i + 1) & mask;
    slots[i] = Slot{kx, ky, value};
    ++used;
  }

  // Values held now, and how many times the memo started afresh.
  std::size_t size() const { return used; }
  std::size_t restarts() const { return drops; }

private:
  static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};
  struct Slot {
    std::uint64_t x = kEmpty, y = 0;
    double value = 0.0;
  };

  static std::size_t slotOf(std::uint64_t x, std::uint64_t y) {
    std::uint64_t h = x * 0x9E3779B97F4A7C15ull;
    h = (h ^ (h >> 29) ^ y) * 0xBF58476D1CE4E5B9ull;
    return static_cast<std::size_t>(h ^ (h >> 32));
  }

  void grow() {
    std::vector<Slot> old;
    old.swap(slots);
    slots.assign(old.empty() ? 64 : 2 * old.size(), Slot{});
    const std::size_t mask = slots.size() - 1;
    for (const Slot &s : old) {
      if (s.x == kEmpty) continue;
      std::size_t i = slotOf(s.x, s.y) & mask;
      while (slots[i].x != kEmpty) i = (i + 1) & mask;
      slots[i] = s;
    }
  }

  std::vector<Slot> slots;
  std::size_t used = 0;
  std::size_t limit = 0;
  std::size_t drops = 0;
};

#endif
