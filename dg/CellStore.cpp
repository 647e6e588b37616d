#include "CellStore.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "DGCell.h"
#include "mBlockPool.h"

// A cell's own residual is small and, for a cell in a store, short-lived:
// from the shared pools.
void CellVector::release() {
  if (owned_) KORA::poolArrayRelease(p_, n_ > 0 ? n_ : 1);
  p_ = nullptr;
  n_ = 0;
  owned_ = false;
}

void CellVector::assign(std::size_t n, double value) {
  if (n != n_ || !p_) {
    double *fresh = KORA::poolArray<double>(n > 0 ? n : 1);
    release();
    p_ = fresh;
    n_ = static_cast<std::uint32_t>(n);
    owned_ = true;
  }
  std::fill(p_, p_ + n_, value);
}

void CellVector::refer(double *p, std::size_t n) {
  if (p_ && p != p_) std::memcpy(p, p_, sizeof(double) * std::min<std::size_t>(n, n_));
  release();
  p_ = p;
  n_ = static_cast<std::uint32_t>(n);
}

void CellVector::own() {
  if (owned_ || !p_) return;
  double *copy = KORA::poolArray<double>(n_ > 0 ? n_ : 1);
  std::memcpy(copy, p_, sizeof(double) * n_);
  p_ = copy;
  owned_ = true;
}

namespace {
constexpr std::size_t kHugePage = std::size_t(2) << 20;

// Large arrays may be backed by huge pages: one fault per 2 MiB instead of
// one per page when they are first written (the kernel keeps the advice
// when the mapping grows or moves).
void adviseHuge(void *p, std::size_t bytes) {
#if defined(MADV_HUGEPAGE)
  if (bytes >= kHugePage) madvise(p, bytes, MADV_HUGEPAGE);
#else
  (void)p;
  (void)bytes;
#endif
}

// Fresh zeroed pages for `bytes` bytes; from a huge page on they start on a
// huge-page boundary, so that huge pages can back the whole array rather
// than all of it but its unaligned ends (a few thousand small-page faults
// for the store of a large mesh).
void *mapPages(std::size_t bytes) {
  if (bytes < kHugePage) {
    void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
  }
  const std::size_t page = 4096;
  const std::size_t length = (bytes + page - 1) / page * page;
  const std::size_t total = length + kHugePage;
  void *p = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
  // The slack before and after the aligned region goes back.
  if (aligned > start) munmap(p, aligned - start);
  const std::uintptr_t end = start + total, alignedEnd = aligned + length;
  if (end > alignedEnd) munmap(reinterpret_cast<void *>(alignedEnd), end - alignedEnd);
  // Advised before anything is written: a first write on small pages would
  // leave its whole huge page on small pages.
  adviseHuge(reinterpret_cast<void *>(aligned), length);
  return reinterpret_cast<void *>(aligned);
}
}  // namespace

PageArray::PageArray(std::size_t n) : bytes_(std::max<std::size_t>(n, 1) * sizeof(double)) {
  void *p = mapPages(bytes_);
  if (!p) throw std::bad_alloc();
  p_ = static_cast<double *>(p);
}

void PageArray::grow(std::size_t n) {
  const std::size_t bytes = std::max<std::size_t>(n, 1) * sizeof(double);
  if (bytes <= bytes_) return;
  if (!p_) {
    *this = PageArray(n);
    return;
  }
  if (bytes_ < kHugePage && bytes >= kHugePage) {
    // A small array becoming large (the store's first room, then the room
    // for every cell at once): copied into a fresh array that starts on a
    // huge page, which the kernel may back with huge pages whole.
    void *to = mapPages(bytes);
    if (!to) throw std::bad_alloc();
    std::memcpy(to, p_, bytes_);
    munmap(p_, bytes_);
    p_ = static_cast<double *>(to);
    bytes_ = bytes;
    return;
  }
  // The pages move without a copy through memory.
  void *p = mremap(p_, bytes_, bytes, MREMAP_MAYMOVE);
  if (p == MAP_FAILED) throw std::bad_alloc();
  p_ = static_cast<double *>(p);
  bytes_ = bytes;
  adviseHuge(p_, bytes_);
}

void PageArray::shrink(std::size_t n) {
  const std::size_t bytes = std::max<std::size_t>(n, 1) * sizeof(double);
  // Whole pages only: the tail of the last page stays.
  const std::size_t page = 4096;
  const std::size_t kept = (bytes + page - 1) / page * page;
  if (!p_ || kept >= bytes_) return;
  void *p = mremap(p_, bytes_, kept, MREMAP_MAYMOVE);
  if (p == MAP_FAILED) return;  // the larger array still serves
  p_ = static_cast<double *>(p);
  bytes_ = kept;
}

PageArray::~PageArray() {
  if (p_) munmap(p_, bytes_);
}

PageArray &PageArray::operator=(PageArray &&o) noexcept {
  if (this != &o) {
    if (p_) munmap(p_, bytes_);
    p_ = o.p_;
    bytes_ = o.bytes_;
    o.p_ = nullptr;
    o.bytes_ = 0;
  }
  return *this;
}

CellStore::~CellStore() { unplaceAll(); }

void CellStore::freeSlice(std::size_t slot) {
  const std::size_t m = static_cast<std::size_t>(placed_[slot]->dofs->nbValues());
  for (auto &bucket : free_)
    if (bucket.first == m) {
      bucket.second.push_back(offsets_[slot]);
      return;
    }
  free_.push_back({m, {offsets_[slot]}});
}

bool CellStore::takeSlice(std::size_t values, std::size_t &offset) {
  for (auto &bucket : free_)
    if (bucket.first == values && !bucket.second.empty()) {
      offset = bucket.second.back();
      bucket.second.pop_back();
      return true;
    }
  return false;
}

void CellStore::release(std::size_t slot) {
  if (!orphaned_) freeSlice(slot);
  placed_[slot] = nullptr;
  --live_;
  if (orphaned_ && live_ == 0) delete this;
}

void CellStore::orphan() {
  orphaned_ = true;
  if (live_ == 0) delete this;
}

void CellStore::unplaceAll() {
  for (DGCell *c : placed_)
    if (c) c->leaveStore();
  placed_.clear();
  offsets_.clear();
  free_.clear();
  live_ = 0;
}

void CellStore::growTo(std::size_t capacity) {
  level0_.grow(capacity);
  if (previous_) level1_.grow(capacity);
  residual_.grow(capacity);
  capacity_ = capacity;
  // The slices may have moved with the arrays: the cells follow.
  for (std::size_t i = 0; i < placed_.size(); ++i)
    if (DGCell *c = placed_[i])
      c->relocate(level0_.get() + offsets_[i], previousAt(offsets_[i]), residual_.get() + offsets_[i]);
}

void CellStore::reserve(std::size_t values, std::size_t cells) {
  if (used_ + values > capacity_) growTo(used_ + values);
  KORA::reserveOnHugePages(placed_, placed_.size() + cells);
  KORA::reserveOnHugePages(offsets_, offsets_.size() + cells);
}

void CellStore::append(DGCell *cell) {
  const std::size_t m = static_cast<std::size_t>(cell->dofs->nbValues());
  std::size_t offset = used_;
  const bool reused = takeSlice(m, offset);
  if (!reused && used_ + m > capacity_) growTo(std::max({2 * capacity_, used_ + m, std::size_t(4096)}));
  // A cell placed here already moves: its old slice is free once its values
  // are copied out of it.
  const bool moving = cell->store == this;
  const std::size_t oldSlot = moving ? cell->storeSlot : 0;
  cell->placeIn(this, placed_.size(), level0_.get() + offset, previousAt(offset), residual_.get() + offset);
  placed_.push_back(cell);
  offsets_.push_back(offset);
  if (!reused) used_ += m;
  ++live_;
  if (moving) {
    freeSlice(oldSlot);
    placed_[oldSlot] = nullptr;
    --live_;
  }
}

void CellStore::pack(const std::vector<DGCell *> &cells) {
  if (cells.size() == placed_.size()) {
    bool same = true;
    std::size_t offset = 0;
    for (std::size_t i = 0; i < cells.size() && same; ++i) {
      same = placed_[i] == cells[i] && offsets_[i] == offset;
      offset += static_cast<std::size_t>(cells[i]->dofs->nbValues());
    }
    if (same) {
      // The cells lie in order already (appended one by one): the room the
      // arrays took for more appends goes back.
      if (capacity_ > used_) {
        level0_.shrink(used_);
        if (previous_) level1_.shrink(used_);
        residual_.shrink(used_);
        capacity_ = used_;
        for (std::size_t i = 0; i < placed_.size(); ++i)
          if (DGCell *c = placed_[i])
            c->relocate(level0_.get() + offsets_[i], previousAt(offsets_[i]), residual_.get() + offsets_[i]);
      }
      return;
    }
  }
  if (packInPlace(cells)) return;
  std::size_t total = 0;
  for (const DGCell *c : cells) total += static_cast<std::size_t>(c->dofs->nbValues());
  PageArray l0(total), l1, r(total);
  if (previous_) l1 = PageArray(total);
  // The cells of the new list move first (their values are copied from
  // wherever they are now); the others then leave the old arrays.
  std::vector<DGCell *> placed;
  std::vector<std::size_t> offsets;
  placed.reserve(cells.size());
  offsets.reserve(cells.size());
  std::size_t offset = 0;
  for (DGCell *c : cells) {
    if (c->store == this) placed_[c->storeSlot] = nullptr;
    c->placeIn(this, placed.size(), l0.get() + offset, previous_ ? l1.get() + offset : nullptr, r.get() + offset);
    placed.push_back(c);
    offsets.push_back(offset);
    offset += static_cast<std::size_t>(c->dofs->nbValues());
  }
  unplaceAll();
  live_ = placed.size();
  placed_ = std::move(placed);
  offsets_ = std::move(offsets);
  level0_ = std::move(l0);
  level1_ = std::move(l1);
  residual_ = std::move(r);
  used_ = capacity_ = total;
}

namespace {

// The two ways packInPlace moves the blocks of m values of the three arrays,
// cell i to block i, source[i] the block cell i is in. In runs: the cells
// whose blocks lie in list order move as runs of neighbouring blocks, the
// few others through a copy aside (false, nothing moved, when they are
// many). In chains: each block waits for the one in its place to leave;
// at[b] is the cell in block b (used up).
bool moveBlocksInRuns(const std::vector<std::size_t> &source, double *const arrays[3], std::size_t m) {
  const std::size_t n = source.size();
  // The longest run of cells whose blocks already lie in list order (the
  // kept cells of a refinement, around the cells made): found as the
  // longest increasing subsequence of the sources (patience sorting).
  std::vector<std::size_t> tops, topCell, previous(n);
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  for (std::size_t i = 0; i < n; ++i) {
    // Most sources rise: one beyond every top extends the longest run
    // without a search.
    const std::size_t k =
        tops.empty() || tops.back() < source[i]
            ? tops.size()
            : static_cast<std::size_t>(std::lower_bound(tops.begin(), tops.end(), source[i]) - tops.begin());
    previous[i] = k > 0 ? topCell[k - 1] : kNone;
    if (k == tops.size()) {
      tops.push_back(source[i]);
      topCell.push_back(i);
    } else {
      tops[k] = source[i];
      topCell[k] = i;
    }
  }
  std::vector<char> inOrder(n, 0);
  for (std::size_t i = tops.empty() ? kNone : topCell.back(); i != kNone; i = previous[i]) inOrder[i] = 1;
  // The others are copied aside first; many of them: the chains serve.
  std::vector<std::size_t> others;
  for (std::size_t i = 0; i < n; ++i)
    if (!inOrder[i]) others.push_back(i);
  if (others.size() > n / 4 + 16) return false;
  std::vector<double> aside(3 * m * others.size());
  for (std::size_t k = 0; k < others.size(); ++k)
    for (int a = 0; a < 3; ++a)
      if (arrays[a])
        std::memcpy(aside.data() + (3 * k + static_cast<std::size_t>(a)) * m, arrays[a] + source[others[k]] * m,
                    m * sizeof(double));
  // Cells in order move as runs of neighbouring blocks: those moving to
  // lower blocks from the front, those moving to higher blocks from the
  // back. Neither writes over a block another cell in order has yet to
  // leave (their sources rise with their places), and a run's own overlap
  // is memmove's.
  const auto moveRun = [&](std::size_t first, std::size_t count) {
    for (int a = 0; a < 3; ++a)
      if (arrays[a]) std::memmove(arrays[a] + first * m, arrays[a] + source[first] * m, count * m * sizeof(double));
  };
  // A run: cells i..j-1 in order, each block after the previous one, all
  // moving the same way (down when `down`).
  const auto runEnd = [&](std::size_t i, bool down) {
    std::size_t j = i + 1;
    while (j < n && inOrder[j] && source[j] == source[j - 1] + 1 && (source[j] > j) == down) ++j;
    return j;
  };
  for (std::size_t i = 0; i < n;) {
    if (!inOrder[i] || source[i] <= i) {
      ++i;
      continue;
    }
    const std::size_t j = runEnd(i, true);
    moveRun(i, j - i);
    i = j;
  }
  for (std::size_t i = n; i > 0;) {
    std::size_t j = i - 1;  // the run ends at j
    if (!inOrder[j] || source[j] >= j) {
      --i;
      continue;
    }
    std::size_t first = j;
    while (first > 0 && inOrder[first - 1] && source[first - 1] + 1 == source[first] && source[first - 1] < first - 1)
      --first;
    moveRun(first, j + 1 - first);
    i = first;
  }
  for (std::size_t k = 0; k < others.size(); ++k)
    for (int a = 0; a < 3; ++a)
      if (arrays[a])
        std::memcpy(arrays[a] + others[k] * m, aside.data() + (3 * k + static_cast<std::size_t>(a)) * m,
                    m * sizeof(double));
  return true;
}

void moveBlocksInChains(const std::vector<std::size_t> &sources, std::vector<std::size_t> &at,
                         double *const arrays[3], std::size_t m) {
  const std::size_t n = sources.size();
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  const auto copyBlock = [&](std::size_t from, std::size_t to) {
    for (int k = 0; k < 3; ++k)
      if (arrays[k]) std::memcpy(arrays[k] + to * m, arrays[k] + from * m, m * sizeof(double));
  };
  constexpr std::size_t kAhead = 8;
  const auto prefetchBlock = [&](std::size_t b) {
    for (int k = 0; k < 3; ++k)
      if (arrays[k])
        for (std::size_t j = 0; j < m; j += 8) __builtin_prefetch(arrays[k] + b * m + j, 1);
  };
  // Block i can be written once the cell in it has moved on to its own
  // block, which waits for the cell in that one, and so on: a chain that
  // ends at a free block, or comes back to cell i (a cycle, closed through
  // a copy of cell i aside). The chain moves from its far end.
  std::vector<char> done(n, 0);
  std::vector<std::size_t> chain;
  std::vector<double> aside(3 * m);
  for (std::size_t i = 0; i < n; ++i) {
    if (done[i]) continue;
    const std::size_t source = sources[i];
    if (source == i) {
      done[i] = 1;
      continue;
    }
    chain.assign(1, i);
    bool cycle = false;
    for (std::size_t b = i; at[b] != kNone;) {
      b = at[b];  // the cell in block b goes to block at[b]
      if (b == i) {
        cycle = true;
        break;
      }
      chain.push_back(b);
    }
    // chain = i, at[i], at[at[i]], ...: the cell chain[k + 1] is in block
    // chain[k]; cell i is in `source` (the last block when a cycle).
    if (cycle)
      for (int k = 0; k < 3; ++k)
        if (arrays[k]) std::memcpy(aside.data() + k * m, arrays[k] + source * m, m * sizeof(double));
    for (std::size_t k = chain.size() - 1; k > 0; --k) {
      // The blocks come in no order of memory: a later step's source (the
      // destination of the step after it) is asked for ahead.
      if (k > kAhead) prefetchBlock(chain[k - 1 - kAhead]);
      copyBlock(chain[k - 1], chain[k]);
      done[chain[k]] = 1;
      at[chain[k - 1]] = kNone;
    }
    if (cycle) {
      for (int k = 0; k < 3; ++k)
        if (arrays[k]) std::memcpy(arrays[k] + i * m, aside.data() + k * m, m * sizeof(double));
    } else {
      copyBlock(source, i);
    }
    at[source] = kNone;
    done[i] = 1;
  }
}

// What the walks below read and write of a cell lies in two places of it:
// its residual, level 0 and dofs near its start, and its store and slot a
// few lines on. A cell need not start a line: each is asked for by its address.
inline void prefetchCell(const DGCell *c) {
  __builtin_prefetch(&c->rhs, 1);
  __builtin_prefetch(&c->dofs, 1);
  __builtin_prefetch(&c->store, 1);
}

}  // namespace

bool CellStore::packInPlace(const std::vector<DGCell *> &cells) {
  if (cells.empty()) return false;
  const std::size_t m = static_cast<std::size_t>(cells.front()->dofs->nbValues());
  if (m == 0 || used_ % m != 0) return false;
  const std::size_t blocks = used_ / m, n = cells.size();
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  // The store is a row of blocks of m values: cell i goes to block i from
  // the block it is in (its source). at[b]: the listed cell in block b that
  // has yet to move.
  // The cells lie in memory in no order of the list: each one is read once
  // here (its values' block, its slot), its memory asked for ahead, and once
  // more at the end to be told where its values went.
  std::vector<std::size_t> at(blocks, kNone), source(n);
  std::vector<char> listed(placed_.size(), 0);
  constexpr std::size_t kAhead = 8;
  for (std::size_t i = 0; i < n; ++i) {
    if (i + 2 * kAhead < n) prefetchCell(cells[i + 2 * kAhead]);
    if (i + kAhead < n) __builtin_prefetch(cells[i + kAhead]->dofs);
    const DGCell *c = cells[i];
    if (c->store != this || static_cast<std::size_t>(c->dofs->nbValues()) != m) return false;
    const std::size_t slot = c->storeSlot, offset = offsets_[slot];
    if (offset % m != 0 || at[offset / m] != kNone) return false;
    at[offset / m] = i;
    source[i] = offset / m;
    listed[slot] = 1;
  }
  // Cells placed here and not listed take their values out first.
  for (std::size_t s = 0; s < placed_.size(); ++s)
    if (placed_[s] && !listed[s]) {
      placed_[s]->leaveStore();
      placed_[s] = nullptr;
    }
  double *rows[3];
  arrays(rows);
  if (!moveBlocksInRuns(source, rows, m)) moveBlocksInChains(source, at, rows, m);
  // The room beyond the cells stays for the cells the next adaptation
  // appends: pages given back would be cleared again by the kernel then.
  const std::size_t total = n * m;
  placed_.assign(cells.begin(), cells.end());
  offsets_.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (i + 2 * kAhead < n) prefetchCell(cells[i + 2 * kAhead]);
    if (i + kAhead < n) __builtin_prefetch(cells[i + kAhead]->dofs, 1);
    DGCell *c = cells[i];
    offsets_[i] = i * m;
    c->storeSlot = i;
    c->relocate(level0_.get() + i * m, previousAt(i * m), residual_.get() + i * m);
  }
  free_.clear();
  live_ = n;
  used_ = total;
  return true;
}

