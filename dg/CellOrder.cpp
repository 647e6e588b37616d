#include "CellOrder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <utility>

#include "DGBoundaryCell.h"
#include "mBlockPool.h"
#include "mPrefetchWalk.h"
#include "mVertex.h"

using KORA::mEntity;

namespace {

// Bit k of x moved to bit 2k (spread2, 32 bits) or 3k (spread3, 21 bits).
std::uint64_t spread2(std::uint32_t x) {
  std::uint64_t v = x;
  v = (v | (v << 16)) & 0x0000FFFF0000FFFFull;
  v = (v | (v << 8)) & 0x00FF00FF00FF00FFull;
  v = (v | (v << 4)) & 0x0F0F0F0F0F0F0F0Full;
  v = (v | (v << 2)) & 0x3333333333333333ull;
  v = (v | (v << 1)) & 0x5555555555555555ull;
  return v;
}

std::uint64_t spread3(std::uint32_t x) {
  std::uint64_t v = x & 0x1FFFFFu;
  v = (v | (v << 32)) & 0x001F00000000FFFFull;
  v = (v | (v << 16)) & 0x001F0000FF0000FFull;
  v = (v | (v << 8)) & 0x100F00F00F00F00Full;
  v = (v | (v << 4)) & 0x10C30C30C30C30C3ull;
  v = (v | (v << 2)) & 0x1249249249249249ull;
  return v;
}

// The Hilbert index of the integer point X (n axes of b bits) in transposed
// form (Skilling's algorithm), its bits then interleaved from the top.
std::uint64_t hilbertIndex(std::uint32_t *X, int n, int b) {
  if (n == 1) return X[0];
  const std::uint32_t M = 1u << (b - 1);
  // The bit tests go into masks: taken as branches they follow the
  // coordinates' bits and are mispredicted about half the time.
  for (std::uint32_t Q = M; Q > 1; Q >>= 1) {
    const std::uint32_t P = Q - 1;
    for (int i = 0; i < n; ++i) {
      // Bit set: invert the low bits of X[0]; clear: exchange them with X[i]'s.
      const std::uint32_t set = 0u - static_cast<std::uint32_t>((X[i] & Q) != 0);
      const std::uint32_t t = (X[0] ^ X[i]) & P & ~set;
      X[0] ^= (P & set) | t;
      X[i] ^= t;
    }
  }
  for (int i = 1; i < n; ++i) X[i] ^= X[i - 1];
  std::uint32_t t = 0;
  for (std::uint32_t Q = M; Q > 1; Q >>= 1) t ^= (Q - 1) & (0u - static_cast<std::uint32_t>((X[n - 1] & Q) != 0));
  for (int i = 0; i < n; ++i) X[i] ^= t;
  // Bits interleaved from the top, axis 0 first at each level.
  if (n == 2) return (spread2(X[0]) << 1) | spread2(X[1]);
  if (n == 3 && b <= 21) return (spread3(X[0]) << 2) | (spread3(X[1]) << 1) | spread3(X[2]);
  std::uint64_t key = 0;
  for (int bit = b - 1; bit >= 0; --bit)
    for (int i = 0; i < n; ++i) key = (key << 1) | ((X[i] >> bit) & 1u);
  return key;
}

// The same index for two axes, from tables: the transposed algorithm above
// read from the top bit down is a walk through 16 states (how the lower
// bits are transformed, one of the 8 symmetries of the square, and the
// parity of the Gray code above), each level taking the point's two bits
// to two bits of the key. Four levels at a time.
class Hilbert2 {
public:
  Hilbert2() {
    // States by a breadth-first walk from the identity with parity 0; a
    // state is a map of the pairs (x, y) and the parity.
    struct State {
      std::array<std::uint8_t, 4> map;
      std::uint8_t parity;
      bool operator==(const State &) const = default;
    };
    std::vector<State> states{{{0, 1, 2, 3}, 0}};
    const auto indexOf = [&states](const State &s) {
      for (std::size_t k = 0; k < states.size(); ++k)
        if (states[k] == s) return k;
      states.push_back(s);
      return states.size() - 1;
    };
    // One level: the pair r (x in bit 1) read in state s.
    const auto level = [](const State &s, unsigned r, unsigned &out) {
      const unsigned v = s.map[r], x = v >> 1, y = v & 1, g = x ^ y;
      out = ((x ^ s.parity) << 1) | (g ^ s.parity);
      State next{{}, static_cast<std::uint8_t>(s.parity ^ g)};
      for (unsigned q = 0; q < 4; ++q) {
        unsigned a = s.map[q] >> 1, b = s.map[q] & 1;
        if (x) a ^= 1;  // the point's x bit set: the x bits below invert
        if (y)
          a ^= 1;  // its y bit set: they invert again; clear: x and y exchange
        else
          std::swap(a, b);
        next.map[q] = static_cast<std::uint8_t>((a << 1) | b);
      }
      return next;
    };
    for (std::size_t k = 0; k < states.size(); ++k) {
      if (k >= kStates) throw std::logic_error("Hilbert2: more states than the tables hold");
      for (unsigned r = 0; r < 4; ++r) {
        unsigned out = 0;
        const State next = level(states[k], r, out);
        one_[k][r] = static_cast<std::uint8_t>(out | (indexOf(next) << 2));
      }
    }
    for (std::size_t k = 0; k < kStates; ++k)
      for (unsigned in = 0; in < 256; ++in) {
        unsigned s = static_cast<unsigned>(k), out = 0;
        for (int l = 3; l >= 0; --l) {
          const unsigned step = one_[s][(in >> (2 * l)) & 3];
          out = (out << 2) | (step & 3);
          s = step >> 2;
        }
        four_[k][in] = static_cast<std::uint16_t>(out | (s << 8));
      }
  }
  // The key of the b-bit point (x, y); bits is x's bits spread to the odd
  // places and y's to the even ones, as the key's bits are.
  std::uint64_t key(std::uint64_t bits, int b) const {
    unsigned s = 0;
    std::uint64_t key = 0;
    int l = b - 1;
    for (; (l + 1) % 4 != 0; --l) {
      const unsigned step = one_[s][(bits >> (2 * l)) & 3];
      key = (key << 2) | (step & 3);
      s = step >> 2;
    }
    for (; l >= 3; l -= 4) {
      const unsigned step = four_[s][(bits >> (2 * l - 6)) & 0xFF];
      key = (key << 8) | (step & 0xFF);
      s = step >> 8;
    }
    return key;
  }

private:
  static constexpr std::size_t kStates = 16;
  std::uint8_t one_[kStates][4] = {};     // 2 bits of key, the next state above
  std::uint16_t four_[kStates][256] = {};  // 8 bits of key, the next state above
};

// hilbertIndex of three axes of b <= 21 bits for L points at once (X[i][q]:
// axis i of point q): each point takes the very same steps, but the points'
// chains of steps, each waiting on the one before, run side by side.
template <std::size_t L>
void hilbertIndex3(std::uint32_t (&X)[3][L], int b, std::uint64_t (&key)[L]) {
  const std::uint32_t M = 1u << (b - 1);
  for (std::uint32_t Q = M; Q > 1; Q >>= 1) {
    const std::uint32_t P = Q - 1;
    for (int i = 0; i < 3; ++i)
      for (std::size_t q = 0; q < L; ++q) {
        const std::uint32_t set = 0u - static_cast<std::uint32_t>((X[i][q] & Q) != 0);
        const std::uint32_t t = (X[0][q] ^ X[i][q]) & P & ~set;
        X[0][q] ^= (P & set) | t;
        X[i][q] ^= t;
      }
  }
  for (int i = 1; i < 3; ++i)
    for (std::size_t q = 0; q < L; ++q) X[i][q] ^= X[i - 1][q];
  std::uint32_t t[L] = {};
  for (std::uint32_t Q = M; Q > 1; Q >>= 1)
    for (std::size_t q = 0; q < L; ++q) t[q] ^= (Q - 1) & (0u - static_cast<std::uint32_t>((X[2][q] & Q) != 0));
  for (std::size_t q = 0; q < L; ++q)
    key[q] = (spread3(X[0][q] ^ t[q]) << 2) | (spread3(X[1][q] ^ t[q]) << 1) | spread3(X[2][q] ^ t[q]);
}

// The keys of `count` points (x, y, z side by side), each handed to store(p, key).
template <class Store>
void hilbertKeysOf(const double *xyz, std::size_t count, Store store) {
  if (count == 0) return;
  double lo[3], hi[3];
  for (int a = 0; a < 3; ++a) lo[a] = hi[a] = xyz[a];
  for (std::size_t p = 0; p < count; ++p)
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::min(lo[a], xyz[3 * p + a]);
      hi[a] = std::max(hi[a], xyz[3 * p + a]);
    }
  // The axes along which the points spread (a spread that is not finite
  // counts as none: the order then falls to the ties).
  int axes[3], n = 0;
  for (int a = 0; a < 3; ++a)
    if (std::isfinite(hi[a] - lo[a]) && hi[a] > lo[a]) axes[n++] = a;
  if (n == 0) {
    for (std::size_t p = 0; p < count; ++p) store(p, std::uint64_t{0});
    return;
  }
  const int b = n == 3 ? 21 : 31;
  const double top = static_cast<double>((1u << b) - 1);
  static const Hilbert2 hilbert2;
  const auto quantised = [&](std::size_t p, int i) {
    const int a = axes[i];
    const double s = (xyz[3 * p + a] - lo[a]) / (hi[a] - lo[a]) * top;
    return s >= 0.0 ? static_cast<std::uint32_t>(std::min(s, top)) : 0u;  // NaN gives 0
  };
  std::size_t p = 0;
  if (n == 3) {
    constexpr std::size_t kLanes = 8;
    for (; p + kLanes <= count; p += kLanes) {
      std::uint32_t X[3][kLanes];
      for (std::size_t q = 0; q < kLanes; ++q)
        for (int i = 0; i < 3; ++i) X[i][q] = quantised(p + q, i);
      std::uint64_t keys[kLanes];
      hilbertIndex3(X, b, keys);
      for (std::size_t q = 0; q < kLanes; ++q) store(p + q, keys[q]);
    }
  }
  for (; p < count; ++p) {
    std::uint32_t X[3];
    for (int i = 0; i < n; ++i) X[i] = quantised(p, i);
    store(p, n == 2 ? hilbert2.key((spread2(X[0]) << 1) | spread2(X[1]), b) : hilbertIndex(X, n, b));
  }
}

// Large temporaries on huge pages, kept for the set-up's next ones.
template <class T>
using SetUpVector = std::vector<T, KORA::mLargeAllocator<T>>;

}  // namespace

std::vector<std::uint64_t> hilbertKeys(const std::vector<double> &xyz) {
  const std::size_t count = xyz.size() / 3;
  std::vector<std::uint64_t> keys(count, 0);
  hilbertKeysOf(xyz.data(), count, [&keys](std::size_t p, std::uint64_t key) { keys[p] = key; });
  return keys;
}

namespace {

// The elements' (key, position) pairs in curve order, ties by entityPrecedes.
SetUpVector<std::pair<std::uint64_t, std::size_t>> curvePairs(const std::vector<mEntity *> &elements) {
  SetUpVector<double> xyz(3 * elements.size(), 0.0);
  const std::size_t count = elements.size();
  for (std::size_t i = 0; i < count; ++i) {
    // The elements lie in memory in no particular order: their records,
    // lists and vertices are asked for ahead of the reading.
    if (i + 16 < count) KORA::prefetchLines(elements[i + 16], 2);
    if (i + 8 < count) KORA::prefetchLists(elements[i + 8]);
    if (i + 4 < count) {
      const mEntity *a = elements[i + 4];
      KORA::prefetchListed(a, 0);
      if (!a->isAdjacencyCreated(0) && a->getLevel() >= 2) KORA::prefetchListed(a, 1);
    }
    mEntity *e = elements[i];
    const int nv = e->size(0);
    for (int v = 0; v < nv; ++v) {
      const KORA::mPoint p = static_cast<KORA::mVertex *>(e->get(0, v))->point();
      xyz[3 * i] += p.x();
      xyz[3 * i + 1] += p.y();
      xyz[3 * i + 2] += p.z();
    }
    if (nv > 0)
      for (int a = 0; a < 3; ++a) xyz[3 * i + a] /= nv;
  }
  // Sorted as (key, index) pairs side by side: the comparisons read one array
  // in place of two look-ups through the index.
  SetUpVector<std::pair<std::uint64_t, std::size_t>> order(count);
  hilbertKeysOf(xyz.data(), count, [&order](std::size_t p, std::uint64_t key) { order[p] = {key, p}; });
  std::sort(order.begin(), order.end(), [&](const auto &a, const auto &b) {
    if (a.first != b.first) return a.first < b.first;
    return entityPrecedes(elements[a.second], elements[b.second]);
  });
  return order;
}

}  // namespace

void sortAlongCurve(std::vector<mEntity *> &elements) {
  const auto order = curvePairs(elements);
  const std::size_t count = elements.size();
  // Written back over the list itself: its pages are in place already.
  const SetUpVector<mEntity *> given(elements.begin(), elements.end());
  for (std::size_t i = 0; i < count; ++i) elements[i] = given[order[i].second];
}

std::vector<std::size_t> curveOrder(const std::vector<mEntity *> &elements) {
  const auto pairs = curvePairs(elements);
  std::vector<std::size_t> order(pairs.size());
  for (std::size_t i = 0; i < pairs.size(); ++i) order[i] = pairs[i].second;
  return order;
}
