// Block pools behind the entities and their lists, and the store built on
// them: blocks never overlap, come back for reuse, and whole meshes made and
// destroyed again and again give the same entities.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <set>
#include <vector>

#include <sys/mman.h>

#include "KORA_OwnerManager.h"
#include "mAdjacencyContainer.h"
#include "mBlockPool.h"
#include "mEdge.h"
#include "mFace.h"
#include "mesh_fixtures.h"

namespace {

using namespace KORA;

TEST(BlockPool, BlocksAreDistinctAlignedAndHoldTheirBytes) {
  for (std::size_t size : {1u, 8u, 24u, 152u, 512u}) {
    mBlockPool pool(size);
    const std::size_t bs = pool.blockSize();
    EXPECT_EQ(bs % 8, 0u);
    EXPECT_GE(bs, size);
    // Enough blocks for several slabs, the last ones mapped on their own.
    const int n = static_cast<int>((std::size_t(12) << 20) / bs);
    std::vector<unsigned char*> blocks(n);
    for (int i = 0; i < n; ++i) {
      blocks[i] = static_cast<unsigned char*>(pool.allocate());
      ASSERT_EQ(reinterpret_cast<std::uintptr_t>(blocks[i]) % 8, 0u);
      std::memset(blocks[i], i & 0xff, bs);
    }
    EXPECT_EQ(pool.live(), static_cast<std::size_t>(n));
    EXPECT_GE(pool.slabCount(), 3);
    EXPECT_GE(pool.reserved(), n * bs);
    // No overlap: sorted blocks are at least a block apart, and every byte
    // still holds what was written.
    std::vector<unsigned char*> sorted = blocks;
    std::sort(sorted.begin(), sorted.end());
    for (int i = 1; i < n; ++i) ASSERT_GE(static_cast<std::size_t>(sorted[i] - sorted[i - 1]), bs);
    for (int i = 0; i < n; ++i)
      for (std::size_t b = 0; b < bs; ++b) ASSERT_EQ(blocks[i][b], i & 0xff) << size << " " << i;
    for (unsigned char* p : blocks) pool.release(p);
    EXPECT_EQ(pool.live(), 0u);
    pool.releaseAll();
    EXPECT_EQ(pool.slabCount(), 0);
    EXPECT_EQ(pool.reserved(), 0u);
  }
}

TEST(BlockPool, ReturnedBlocksAreReusedAndIdleSlabsKeptUntilTrimmed) {
  mBlockPool pool(40);
  void* a = pool.allocate();
  void* b = pool.allocate();
  void* c = pool.allocate();
  pool.release(b);
  EXPECT_EQ(pool.allocate(), b);  // last returned, first reused
  pool.release(a);
  pool.release(c);
  EXPECT_EQ(pool.allocate(), c);
  EXPECT_EQ(pool.allocate(), a);
  EXPECT_EQ(pool.live(), 3u);
  pool.release(nullptr);  // nothing to return
  EXPECT_EQ(pool.live(), 3u);
  for (void* p : {a, b, c}) pool.release(p);
  // Everything returned: the slab stays for the next blocks.
  EXPECT_EQ(pool.live(), 0u);
  EXPECT_EQ(pool.slabCount(), 1);
  EXPECT_EQ(pool.idleSlabCount(), 1);
  void* d = pool.allocate();
  EXPECT_EQ(pool.idleSlabCount(), 0);
  EXPECT_EQ(pool.slabCount(), 1);
  pool.release(d);
  pool.trim();
  EXPECT_EQ(pool.slabCount(), 0);
  EXPECT_EQ(pool.reserved(), 0u);
  // A trimmed pool starts again.
  void* e = pool.allocate();
  EXPECT_NE(e, nullptr);
  pool.release(e);
  pool.releaseAll();
  EXPECT_EQ(pool.slabCount(), 0);
}

TEST(BlockPool, SharedPoolsServeEverySizeAndBeyond) {
  std::vector<std::pair<unsigned char*, std::size_t>> blocks;
  for (std::size_t size = 0; size <= kPooledBlockMax + 64; size += 7) {
    unsigned char* p = static_cast<unsigned char*>(poolAllocate(size));
    ASSERT_NE(p, nullptr);
    std::memset(p, static_cast<int>(size & 0xff), size);
    blocks.emplace_back(p, size);
  }
  for (auto& [p, size] : blocks)
    for (std::size_t b = 0; b < size; ++b) ASSERT_EQ(p[b], size & 0xff);
  for (auto& [p, size] : blocks) poolRelease(p, size);
  poolRelease(nullptr, 16);
  poolTrim();
}

// Large blocks given back are kept for the next large requests and for huge
// page pool slabs: a kept block serves a smaller request and its rest the
// next one, and no block handed out ever overlaps one still in use.
TEST(LargeBlocks, KeptBlocksAreReusedWithoutOverlappingLiveOnes) {
  constexpr std::size_t MiB = std::size_t(1) << 20;
  struct Live {
    unsigned char* p;
    std::size_t bytes;
    unsigned char mark;
  };
  std::vector<Live> live;
  unsigned char nextMark = 1;
  const auto check = [&live](const char* when) {
    for (const Live& b : live)
      for (std::size_t i = 0; i < b.bytes; i += 4093) ASSERT_EQ(b.p[i], b.mark) << when;
    for (const Live& b : live) ASSERT_EQ(b.p[b.bytes - 1], b.mark) << when;
  };
  const auto take = [&](std::size_t bytes) {
    unsigned char* p = static_cast<unsigned char*>(largeAllocate(bytes));
    std::memset(p, nextMark, bytes);
    live.push_back({p, bytes, nextMark++});
    return p;
  };
  const auto giveBack = [&](unsigned char* p) {
    auto it = std::find_if(live.begin(), live.end(), [p](const Live& b) { return b.p == p; });
    ASSERT_NE(it, live.end());
    largeRelease(it->p, it->bytes);
    live.erase(it);
  };
  // Sizes in MiB (a negative entry gives back the block made at that step,
  // counted from 1), with the step whose block (or its rest) the request is
  // expected to reuse when large blocks are mapped (0: none named).
  struct Step {
    int size;
    int reuses;
  };
  const Step steps[] = {
      {10, 0}, {3, 0}, {6, 0},  // three blocks live
      {-1, 0},                  // the 10 MiB one kept
      {4, 1},                   // the start of the kept 10 MiB
      {5, 0},                   // its rest (6 MiB) serves 5 MiB: rounded to 6
      {-3, 0}, {-2, 0},         // 6 and 3 MiB kept
      {2, 0}, {3, 0}, {7, 0},   // no overlap whichever serves
  };
  std::vector<unsigned char*> made;
  std::vector<unsigned char*> firstOf(std::size(steps) + 1, nullptr);
  for (std::size_t k = 0; k < std::size(steps); ++k) {
    const Step& s = steps[k];
    if (s.size < 0) {
      giveBack(made[static_cast<std::size_t>(-s.size) - 1]);
      made.push_back(nullptr);
    } else {
      unsigned char* p = take(static_cast<std::size_t>(s.size) * MiB - 100);
      if (s.reuses > 0 && poolsEnabled()) {
        EXPECT_EQ(p, firstOf[static_cast<std::size_t>(s.reuses)]) << k;
      }
      made.push_back(p);
      firstOf[k + 1] = p;
    }
    check("after a step");
    // Sorted by address, live blocks lie apart.
    std::vector<Live> sorted = live;
    std::sort(sorted.begin(), sorted.end(), [](const Live& a, const Live& b) { return a.p < b.p; });
    for (std::size_t i = 1; i < sorted.size(); ++i)
      ASSERT_GE(static_cast<std::size_t>(sorted[i].p - sorted[i - 1].p), sorted[i - 1].bytes) << k;
  }
  // A pool that grows past 4 MiB takes huge-page slabs, from the kept blocks
  // when they hold one: its blocks and the live large blocks stay intact.
  unsigned char* keptLast = made[10];
  giveBack(keptLast);
  mBlockPool pool(512);
  std::vector<unsigned char*> blocks;
  for (std::size_t i = 0; i < (std::size_t(16) * MiB) / 512; ++i) {
    blocks.push_back(static_cast<unsigned char*>(pool.allocate()));
    std::memset(blocks.back(), static_cast<int>(i % 251), 512);
  }
  check("after the pool grew");
  for (std::size_t i = 0; i < blocks.size(); ++i) ASSERT_EQ(blocks[i][i % 512], i % 251) << i;
  pool.releaseAll();
  while (!live.empty()) giveBack(live.back().p);
  largeTrim();
  // Kept blocks all given back: the next request is served all the same.
  unsigned char* again = take(3 * MiB);
  check("after the trim");
  giveBack(again);
  largeTrim();
}

// Once the set-up is done, a large block given back still serves the next
// request of its size (an adaptation's temporaries reuse the last one's
// pages), but the kept bytes stay bounded: a second block that would pass
// the bound goes back to the system (mincore fails on pages not mapped).
TEST(LargeBlocks, AfterTheSetUpKeptBlocksAreReusedWithinABound) {
  if (!poolsEnabled()) GTEST_SKIP() << "large blocks come from the heap under AddressSanitizer";
  constexpr std::size_t MiB = std::size_t(1) << 20;
  const auto mapped = [](void* p) {
    unsigned char v = 0;
    return ::mincore(p, 4096, &v) == 0;
  };
  largeTrim();
  largeSetUpDone();
  const std::size_t bytes = 40 * MiB;
  auto* a = static_cast<unsigned char*>(largeAllocate(bytes));
  auto* b = static_cast<unsigned char*>(largeAllocate(bytes));
  std::memset(a, 1, bytes);
  std::memset(b, 2, bytes);
  largeRelease(a, bytes);
  largeRelease(b, bytes);
  // Every rebuild of the cells says the set-up is done again.
  largeSetUpDone();
  EXPECT_TRUE(mapped(a)) << "the first block is kept";
  EXPECT_FALSE(mapped(b)) << "80 MiB would be kept, beyond the bound";
  auto* again = static_cast<unsigned char*>(largeAllocate(bytes));
  EXPECT_EQ(again, a);
  // The reused pages hold what is written now, whatever the system did with
  // them while they were kept.
  std::memset(again, 3, bytes);
  for (std::size_t i = 0; i < bytes; i += 4093) ASSERT_EQ(again[i], 3) << i;
  largeRelease(again, bytes);
  largeTrim();
  EXPECT_FALSE(mapped(a)) << "the trim gives the kept blocks back";
}

// Entities of every kind, lists that grow and buckets that split, made and
// destroyed repeatedly in one process: the same ids, counts and walk order
// each time, and an entity deleted in the middle leaves the others intact.
std::vector<int> buildAndWalk() {
  mMesh m(1);
  gEntity* g = m.getGEntity(1, 3);
  const int N = 6;
  auto id = [&](int i, int j, int k) { return (k * (N + 1) + j) * (N + 1) + i + 1; };
  for (int k = 0; k <= N; ++k)
    for (int j = 0; j <= N; ++j)
      for (int i = 0; i <= N; ++i) m.createVertex(id(i, j, k), i, j, k, g);
  for (int k = 0; k < N; ++k)
    for (int j = 0; j < N; ++j)
      for (int i = 0; i < N; ++i) {
        if ((i + j + k) % 2)
          m.createHexWithVertices(id(i, j, k), id(i + 1, j, k), id(i + 1, j + 1, k), id(i, j + 1, k),
                                  id(i, j, k + 1), id(i + 1, j, k + 1), id(i + 1, j + 1, k + 1),
                                  id(i, j + 1, k + 1), g);
        else
          m.createPrismWithVertices(id(i, j, k), id(i + 1, j, k), id(i, j + 1, k), id(i, j, k + 1),
                                    id(i + 1, j, k + 1), id(i, j + 1, k + 1), g);
      }
  m.modifyState(3, 2, true, 0);
  m.modifyState(2, 1, true, 0);
  m.modifyState(1, 2, true, 0);
  m.modifyState(0, 1, true, 0);
  std::vector<int> walk;
  for (int d = 0; d <= 3; ++d) {
    walk.push_back(-1 - m.size(d));
    for (auto it = m.beginall(d), last = m.endall(d); it != last; ++it) walk.push_back((*it)->getId());
  }
  // Every vertex lists its edges, each edge its faces: the upward lists grew
  // from one entry through their pooled blocks.
  for (auto it = m.beginall(0), last = m.endall(0); it != last; ++it) {
    mEntity* v = *it;
    for (int i = 0; i < v->size(1); ++i) {
      mEntity* e = v->get(1, i);
      EXPECT_TRUE(e->get(0, 0) == v || e->get(0, 1) == v);
    }
  }
  // Delete every third face; the rest are still found by their vertices.
  std::vector<mEntity*> faces;
  for (auto it = m.beginall(2), last = m.endall(2); it != last; ++it) faces.push_back(*it);
  const int before = m.size(2);
  int deleted = 0;
  for (std::size_t i = 0; i < faces.size(); i += 3, ++deleted) {
    mEntity* f = faces[i];
    for (int k = 0; k < f->size(1); ++k) f->get(1, k)->del(f);
    m.DEL(f);
  }
  EXPECT_EQ(m.size(2), before - deleted);
  for (std::size_t i = 1; i < faces.size(); i += 3) {
    mFace* f = static_cast<mFace*>(faces[i]);
    mVertex* v[4];
    for (int k = 0; k < f->size(0); ++k) v[k] = static_cast<mVertex*>(f->get(0, k));
    mFace* found = f->size(0) == 3 ? m.getTri(v[0], v[1], v[2]) : m.getQuad(v[0], v[1], v[2], v[3]);
    EXPECT_EQ(found, f);
  }
  return walk;
}

TEST(AdjacencyList, OneWordListsKeepOrderNullEntriesAndCopies) {
  // Entries are only compared, never followed: distinct aligned addresses.
  alignas(8) static char slots[16][8];
  auto E = [](int k) { return reinterpret_cast<mEntity*>(slots[k]); };
  struct Step {
    const char* what;
    std::function<void(mAdjacencyContainer&)> act;
    std::vector<int> expect;  // slot numbers, -1 for a null entry
  };
  const std::vector<Step> steps = {
      {"one entry stays in the word", [&](mAdjacencyContainer& l) { l.add(E(1)); }, {1}},
      {"a second one moves to a block", [&](mAdjacencyContainer& l) { l.add(E(2)); }, {1, 2}},
      {"a null entry is an entry", [&](mAdjacencyContainer& l) { l.add(nullptr); }, {1, 2, -1}},
      {"delete keeps the order", [&](mAdjacencyContainer& l) { l.del(E(1)); }, {2, -1}},
      {"unique append",
       [&](mAdjacencyContainer& l) {
         l.appendUnique(E(2));
         l.appendUnique(E(3));
       },
       {2, -1, 3}},
      {"clear", [&](mAdjacencyContainer& l) { l.clear(); }, {}},
      {"growth past the room",
       [&](mAdjacencyContainer& l) {
         for (int k = 0; k < 9; ++k) l.add(E(k));
       },
       {0, 1, 2, 3, 4, 5, 6, 7, 8}},
  };
  auto listed = [](const mAdjacencyContainer& l) {
    std::vector<int> out;
    for (mEntity* e : l) out.push_back(e ? static_cast<int>(reinterpret_cast<char(*)[8]>(e) - slots) : -1);
    return out;
  };
  mAdjacencyContainer l;
  EXPECT_TRUE(l.empty());
  for (const Step& s : steps) {
    s.act(l);
    EXPECT_EQ(listed(l), s.expect) << s.what;
    EXPECT_EQ(l.size(), static_cast<int>(s.expect.size())) << s.what;
    mAdjacencyContainer copy(l);
    EXPECT_EQ(listed(copy), s.expect) << s.what;
    mAdjacencyContainer moved(std::move(copy));
    EXPECT_EQ(listed(moved), s.expect) << s.what;
    EXPECT_TRUE(copy.empty());
  }
  // A list of one null entry, and an exact room.
  mAdjacencyContainer n;
  n.add(nullptr);
  EXPECT_EQ(n.size(), 1);
  EXPECT_EQ(n[0], nullptr);
  EXPECT_EQ(n.find(nullptr), nullptr);
  n.del(nullptr);
  EXPECT_TRUE(n.empty());
  mAdjacencyContainer room(3);
  EXPECT_EQ(room.capacity(), 3);
  EXPECT_TRUE(room.empty());
}

TEST(BlockPool, MeshesMadeAgainGiveTheSameEntitiesInTheSameOrder) {
  const std::vector<int> first = buildAndWalk();
  // 7^3 vertices; 108 hexahedra and 108 prisms.
  EXPECT_EQ(first[0], -1 - 343);
  for (int round = 0; round < 3; ++round) EXPECT_EQ(buildAndWalk(), first) << round;
  poolTrim();
  EXPECT_EQ(buildAndWalk(), first);
}

TEST(BlockPool, CreatingAVertexSeedsTheGeneratorAsALookUpDoes) {
  // The generator is left as by srand(id) and one draw, whether the key was
  // computed by the look-up before creation or by the vertex itself.
  mMesh m(1);
  m.createVertex(12345, 0, 0, 0, nullptr);
  const int after = std::rand();
  std::srand(12345);
  std::rand();
  EXPECT_EQ(std::rand(), after);
  mVertex* v = m.getVertex(12345);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->getRAND(), meshtest::vertexKey(12345));
}

TEST(MeshOwner, PartitionIdsListEveryDistinctIdZeroIncluded) {
  KORA_OwnerManager om;
  std::vector<int> ids;
  om.getPartitionIds(ids);
  EXPECT_TRUE(ids.empty());
  om.addNeighbor(0, 3);
  om.getPartitionIds(ids);
  EXPECT_EQ(ids, std::vector<int>{0});
  om.addNeighbor(0, 4);
  om.addNeighbor(7, 1);
  om.addNeighbor(-2, 1);
  om.addNeighbor(-2, 5);
  ids.clear();
  om.getPartitionIds(ids);
  EXPECT_EQ(ids, (std::vector<int>{-2, 0, 7}));
  // Boundary 0 is found like any other.
  int pids[3] = {4, 0, 3};
  EXPECT_EQ(om.find(3, pids), 0);
}

}  // namespace
