// Chained hash tables of mesh entities, one per dimension 0 to 3.
//
// Each bucket is a list in which new entities go to the front; walks visit the
// buckets in index order and each bucket from its front (newest) to its back
// (oldest). That order decides the order of every walk over a mesh and so of
// the files written from it. A bucket is stored as an array whose back is the
// list's front, so front insertion is an append.
#ifndef KORA_MHASHTABLE_H
#define KORA_MHASHTABLE_H

#include <vector>

#include "mAdjacencyContainer.h"
#include "mBlockPool.h"

namespace KORA {

class mEntity;

// One bucket: a list of entity pointers in one word (an entity list of the
// mesh, which keeps a single entry inline). The list's front is its back.
using mEntityBucket = mAdjacencyContainer;

using mEntityBucketArray = std::vector<mEntityBucket, mLargeAllocator<mEntityBucket>>;

// A position in one dimension of the table.
class mEntityHashTableIterator {
 public:
  mEntityHashTableIterator() = default;
  // The first position of the buckets (atEnd false) or the past-the-end one (atEnd true).
  mEntityHashTableIterator(const mEntityBucketArray* buckets, int bucketCount, bool atEnd);

  bool operator==(const mEntityHashTableIterator& o) const {
    return bucketIndex_ == o.bucketIndex_ && node_ == o.node_;
  }
  bool operator!=(const mEntityHashTableIterator& o) const { return !(*this == o); }

  mEntityHashTableIterator& operator++() {
    // The list's next element is the next older entry, one index down.
    if (node_ >= 0) --node_;
    skipEmpty();
    return *this;
  }
  mEntity* operator*() const { return (*buckets_)[bucketIndex_][node_]; }

 private:
  // Moves to the front of the next non-empty bucket, or to the end position.
  // Every walk steps through the table here: inline, the empty buckets cost
  // a load and a test each.
  // A bucket of more than one entity keeps them in a block of its own,
  // anywhere in memory: the block a few buckets on is asked for ahead.
  void skipEmpty() {
    constexpr int kAhead = 16;
    while (node_ < 0 && bucketIndex_ < bucketCount_ - 1) {
      ++bucketIndex_;
      if (bucketIndex_ + kAhead < bucketCount_)
        if (const void* b = (*buckets_)[bucketIndex_ + kAhead].block()) __builtin_prefetch(b);
      node_ = static_cast<int>((*buckets_)[bucketIndex_].size()) - 1;
    }
  }

  int bucketCount_ = 0;
  const mEntityBucketArray* buckets_ = nullptr;
  int bucketIndex_ = 0;
  // Index into the bucket's array; -1 is the bucket's end position.
  int node_ = -1;
};

class mEntityHashTable {
 public:
  explicit mEntityHashTable(int sizeHint);
  ~mEntityHashTable() = default;
  mEntityHashTable(const mEntityHashTable&) = delete;
  mEntityHashTable& operator=(const mEntityHashTable&) = delete;

  int hash(mEntity* e) const;
  void add(mEntity* e);
  void del(mEntity* e);
  mEntity* find(mEntity* e) const;
  void resize(int dim, int n);
  // Asks for the memory of the bucket that an entity of this dimension and
  // key (a vertex's key, another entity's id) goes to; no effect on content.
  void prefetchBucket(int dim, int key) const {
#if defined(__GNUC__)
    if (!buckets_[dim].empty()) __builtin_prefetch(buckets_[dim].data() + key % bucketCount_[dim], 1);
#else
    (void)dim;
    (void)key;
#endif
  }
  int size(int dim) const { return entityCount_[dim]; }
  // Tells tables apart for the life of the process (no two share a number,
  // even at one address).
  unsigned long long serial() const { return serial_; }
  // Entities of the dimension added or deleted so far (a resize re-adds
  // them all): the same count at two moments means the same walk order.
  unsigned long long changes(int dim) const { return changes_[dim]; }
  // A number that orders the registered entities of a dimension as a walk
  // visits them (bucket index, then newest first); -1 for an entity not there.
  long long walkRank(mEntity* e) const;
  int bucketCount(int dim) const { return bucketCount_[dim]; }
  // Calls f(e) on every entity of the dimension in the order of a walk from
  // begin(dim) to end(dim), reading each bucket's array once.
  // A bucket of more than one entity keeps them in a block of its own,
  // anywhere in memory: the block some buckets on is asked for ahead.
  template <class F>
  void forEachInWalkOrder(int dim, F&& f) const {
    constexpr std::size_t kAhead = 32;
    const mEntityBucketArray& buckets = buckets_[dim];
    const std::size_t count = buckets.size();
    for (std::size_t i = 0; i < count; ++i) {
      if (i + kAhead < count)
        if (const void* b = buckets[i + kAhead].block()) __builtin_prefetch(b);
      const mEntityBucket& bucket = buckets[i];
      const int n = bucket.size();
      if (n == 0) continue;
      mEntity* const* entries = bucket.begin();
      for (int k = n - 1; k >= 0; --k) f(entries[k]);
    }
  }
  mEntityHashTableIterator begin(int dim) const;
  mEntityHashTableIterator end(int dim) const;
  void print() const;
  void psi() const;

  // The entities of a dimension added and deleted since startJournal, in
  // turn, each with its bucket: with them a reader that kept what a walk
  // found can bring it up to date without a walk (the walk's order is the
  // bucket's index, then the newest first; a deletion keeps the order of the
  // others). A resize moves every entity, and a record longer than the
  // table's count costs more than a walk: either ends the record.
  struct Change {
    mEntity* e;
    int bucket;
    bool added;
  };
  void startJournal(int dim);
  // The changes since startJournal, or null when there is no record (none
  // started, or it ended).
  const std::vector<Change>* journal(int dim) const { return journalOn_[dim] ? &journal_[dim] : nullptr; }
  // Walk order key of an entity found in a walk: its bucket.
  int bucketOf(mEntity* e) const;

 private:
  int bucketIndex(mEntity* e, int dim) const;
  void note(int dim, mEntity* e, int bucket, bool added);
  void endJournal(int dim);
  std::vector<Change> journal_[4];
  bool journalOn_[4] = {false, false, false, false};

  // The buckets of an empty dimension are made when its first entity comes:
  // a resize of an empty dimension only sets its bucket count, so that room
  // asked for kinds a mesh never holds costs nothing.
  int bucketCount_[4];
  int entityCount_[4];
  unsigned long long changes_[4] = {0, 0, 0, 0};
  unsigned long long serial_;
  mEntityBucketArray buckets_[4];
};

// Functors for containers that hash, compare or order entities like the tables.
struct EntityHashKey {
  int operator()(const mEntity* e) const;
};
struct EntityEqualKey {
  bool operator()(const mEntity* a, const mEntity* b) const;
};
struct EntityLessThanKey {
  bool operator()(const mEntity* a, const mEntity* b) const;
};

}  // namespace KORA

#endif
