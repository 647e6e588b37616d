/*
 * Implements a chained hash table for each dimension 0 to 3. The bucket is the key modulo the
 * dimension's bucket count, where the key is a vertex's RAND or another entity's id. A dimension's
 * buckets are allocated only when its first entity is added, and it is rehashed to three times its
 * entity count once that count passes three times the bucket count. add and del bump a change
 * counter and, while a journal is on, record each change with its bucket. A resize, or a journal
 * grown past its cap, ends the journal.
 */
#include "mHashTable.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "mBlockPool.h"
#include "mClassificationNotes.h"
#include "mEntity.h"
#include "mVertex.h"

namespace KORA {

namespace {
// Start bucket counts per dimension, times 10.
const int startBuckets[4] = {1, 7, 12, 6};
}  // namespace

// ---------------------------------------------------------------- positions

mEntityHashTableIterator::mEntityHashTableIterator(const mEntityBucketArray* buckets,
                                                   int bucketCount, bool atEnd)
    : bucketCount_(bucketCount), buckets_(buckets) {
  // Buckets not made yet (an empty dimension) hold nothing.
  if (atEnd || buckets_->empty()) {
    // The end position is the last bucket with node -1, where skipEmpty stops. A walk of an empty
    // dimension therefore starts already at end.
    bucketIndex_ = bucketCount_ - 1;
    node_ = -1;
    return;
  }
  bucketIndex_ = 0;
  // The walk starts at bucket 0's array back, its newest entry. skipEmpty moves on if that bucket
  // is empty.
  node_ = static_cast<int>((*buckets_)[0].size()) - 1;
  skipEmpty();
}

// --------------------------------------------------------------- hash table

mEntityHashTable::mEntityHashTable(int /*sizeHint*/) {
  static unsigned long long made = 0;
  // Every table takes the next value of one counter, so serials never repeat within the process.
  serial_ = ++made;
  for (int d = 0; d < 4; ++d) {
    // Times ten gives 10, 70, 120 and 60 buckets for dimensions 0 to 3; sizeHint is ignored.
    bucketCount_[d] = startBuckets[d] * 10;
    entityCount_[d] = 0;
  }
}

int mEntityHashTable::bucketIndex(mEntity* e, int dim) const {
  // Vertex keys and the ids of other entities are never negative.
  const int key = dim == 0 ? static_cast<mVertex*>(e)->getRAND() : e->getId();
  // For example, key 123 with 70 buckets goes to bucket 53.
  return key % bucketCount_[dim];
}

int mEntityHashTable::hash(mEntity* e) const { return bucketIndex(e, e->getLevel()); }

int mEntityHashTable::bucketOf(mEntity* e) const { return bucketIndex(e, e->getLevel()); }

void mEntityHashTable::add(mEntity* e) {
  noteClassification(e->getClassification());
  const int d = e->getLevel();
  if (buckets_[d].empty()) buckets_[d].resize(static_cast<std::size_t>(bucketCount_[d]));
  const int b = bucketIndex(e, d);
  buckets_[d][b].add(e);
  if (journalOn_[d]) note(d, e, b, true);
  ++entityCount_[d];
  ++changes_[d];
  // With 70 buckets, the 211th entity makes 210 < 211 true and resizes to 633 buckets. The count
  // is capped at the largest int.
  if (3 * static_cast<long long>(bucketCount_[d]) < entityCount_[d])
    resize(d, static_cast<int>(std::min<long long>(3 * static_cast<long long>(entityCount_[d]),
                                                   std::numeric_limits<int>::max())));
}

void mEntityHashTable::del(mEntity* e) {
  const int d = e->getLevel();
  if (buckets_[d].empty()) return;
  const int i = bucketIndex(e, d);
  mEntityBucket& b = buckets_[d][i];
  // Entities of different ids are never equal: compare ids before calling equal.
  const int id = e->getId();
  // The search runs newest first and removes only the first equal entity found, so one duplicate
  // stays behind.
  for (int k = b.size() - 1; k >= 0; --k) {
    if (b[k]->getId() == id && b[k]->equal(e)) {
      if (journalOn_[d]) note(d, b[k], i, false);
      b.erase(k);
      --entityCount_[d];
      ++changes_[d];
      return;
    }
  }
}

mEntity* mEntityHashTable::find(mEntity* e) const {
  const int d = e->getLevel();
  if (buckets_[d].empty()) return nullptr;
  const mEntityBucket& b = buckets_[d][bucketIndex(e, d)];
  const int id = e->getId();
  for (int k = b.size() - 1; k >= 0; --k)
    if (b[k]->getId() == id && b[k]->equal(e)) return b[k];
  return nullptr;
}

long long mEntityHashTable::walkRank(mEntity* e) const {
  const int d = e->getLevel();
  if (buckets_[d].empty()) return -1;
  const int i = bucketIndex(e, d);
  const mEntityBucket& b = buckets_[d][i];
  const int n = b.size();
  for (int k = n - 1; k >= 0; --k)
    if (b[k] == e) return (static_cast<long long>(i) << 32) + (n - 1 - k);
  return -1;
}

void mEntityHashTable::startJournal(int dim) {
  journal_[dim].clear();
  journalOn_[dim] = true;
}

void mEntityHashTable::endJournal(int dim) {
  journalOn_[dim] = false;
  std::vector<Change>().swap(journal_[dim]);
}

void mEntityHashTable::note(int dim, mEntity* e, int bucket, bool added) {
  std::vector<Change>& j = journal_[dim];
  // The record is capped at the larger of 4096 and the entity count. Past that cap the record ends
  // and journal() returns null.
  if (j.size() >= std::max<std::size_t>(4096, static_cast<std::size_t>(entityCount_[dim]))) {
    endJournal(dim);
    return;
  }
  j.push_back({e, bucket, added});
}

void mEntityHashTable::resize(int dim, int n) {
  if (n <= 0) return;
  // Every entity moves bucket, so the journal can no longer describe the walk.
  endJournal(dim);
  mEntityBucketArray old;
  old.swap(buckets_[dim]);
  bucketCount_[dim] = n;
  // An empty dimension keeps no buckets, since old was swapped out; its first add allocates n.
  if (entityCount_[dim] == 0) return;  // the buckets come with the first entity
  mEntityBucketArray(static_cast<std::size_t>(n)).swap(buckets_[dim]);
  // add re-counts the entities and bumps changes_ for each one. With n at three times the old
  // count, no nested resize can trigger.
  entityCount_[dim] = 0;
  // Old buckets in index order, each from its front (newest) to its back.
  for (const mEntityBucket& b : old)
    for (int k = b.size() - 1; k >= 0; --k) add(b[k]);
}

mEntityHashTableIterator mEntityHashTable::begin(int dim) const {
  return mEntityHashTableIterator(&buckets_[dim], bucketCount_[dim], false);
}

mEntityHashTableIterator mEntityHashTable::end(int dim) const {
  return mEntityHashTableIterator(&buckets_[dim], bucketCount_[dim], true);
}

void mEntityHashTable::print() const {
  for (int d = 0; d < 4; ++d) {
    std::printf("level %d\n", d);
    for (int k = 0; k < static_cast<int>(buckets_[d].size()); ++k)
      if (!buckets_[d][k].empty())
        std::printf("n(%d) = %d\n", k, static_cast<int>(buckets_[d][k].size()));
  }
}

void mEntityHashTable::psi() const {
  for (int d = 0; d < 4; ++d) {
    int k1 = 0, k2 = 0;
    for (const mEntityBucket& b : buckets_[d]) {
      if (!b.empty()) {
        ++k1;
        k2 += static_cast<int>(b.size());
      }
    }
    // An empty dimension has no mean: 0/0.
    const double mean = k1 ? static_cast<double>(k2) / static_cast<double>(k1)
                           : std::numeric_limits<double>::quiet_NaN();
    std::printf("dim %d k1 = %d k2 = %d psi = %12.5lf\n", d, k1, k2, mean);
  }
}

// ----------------------------------------------------------------- functors

int EntityHashKey::operator()(const mEntity* e) const { return e->getId(); }

// equal takes a non-const pointer, hence the cast.
bool EntityEqualKey::operator()(const mEntity* a, const mEntity* b) const {
  return a->equal(const_cast<mEntity*>(b));
}

bool EntityLessThanKey::operator()(const mEntity* a, const mEntity* b) const {
  return a->lessthan(const_cast<mEntity*>(b));
}

}  // namespace KORA
