/*
 * Provides the leaf-and-classification test for mClassIterator and builds and updates the snapshot
 * iterator. The snapshot constructors copy matching entity pointers into a vector in hash walk
 * order and prefetch the first entries. Afterwards the container reports additions and removals
 * through append and erase. These act only for a walk over every entity of the dimension (-2) and
 * only for entities of that dimension. A removal nulls the entry instead of shifting the vector,
 * so positions and current_ stay meaningful and snapshotSize subtracts erased_.
 */
#include "mIterator.h"

#include <cstdio>

#include "gEntity.h"
#include "mEntity.h"
#include "mException.h"
#include "mMeshEntityContainer.h"

namespace KORA {

bool mClassIterator::accept(mEntity* e) const {
  if (!isLeaf(e)) return false;
  const gEntity* g = e->getClassification();
  // Leaves with no classification are rejected. The id and the level must both match.
  return g && g->getId() == id_ && g->getLevel() == level_;
}

mClassClosureIterator::mClassClosureIterator(const mEntityHashTableIterator& b,
                                             const mEntityHashTableIterator& e, int id, int level)
    : mIterator(b, e), id_(id), level_(level) {
  throw 1;
}

void mClassClosureIterator::next() { throw 1; }

mClassClosureIterator& mClassClosureIterator::operator++() { throw 1; }

// ------------------------------------------------------------------ snapshot

mIteratorNew::mIteratorNew(mMeshEntityContainer* container, int dim, int what)
    : what_(what), dim_(dim), model_(nullptr), container_(container) {
  // Any other selection throws before anything is copied.
  if (what != -2 && what != -1 && what != 0) {
    char text[128];
    std::snprintf(text, sizeof text, "unknown selection %d for a mesh iterator", what);
    throw new mException(__LINE__, "src/mIterator", text);
  }
  // The dimension's full count is an upper bound for all three selections.
  snapshot_.reserve(static_cast<std::size_t>(container->size(dim)));
  const mEntityHashTable& table = container->table();
  if (what == -2)
    table.forEachInWalkOrder(dim, [this](mEntity* e) { snapshot_.push_back(e); });
  else if (what == -1)
    table.forEachInWalkOrder(dim, [this](mEntity* e) {
      if (isLeaf(e)) snapshot_.push_back(e);
    });
  else
    table.forEachInWalkOrder(dim, [this](mEntity* e) {
      if (e->parent() == nullptr) snapshot_.push_back(e);
    });
  // Warms the first kAhead entries. After that, each next() requests only the entry kAhead - 1
  // past current_.
  for (std::size_t k = 0; k < snapshot_.size() && k < kAhead; ++k)
    prefetchEntity(snapshot_[k]);
}

mIteratorNew::mIteratorNew(mMeshEntityContainer* container, int dim, gEntity* g)
    : what_(0), dim_(dim), model_(g), container_(container) {
  for (mEntityHashTableIterator it = container->begin(dim), last = container->end(dim);
       it != last; ++it) {
    mEntity* e = *it;
    if (e->getClassification() == g) snapshot_.push_back(e);
  }
  for (std::size_t k = 0; k < snapshot_.size() && k < kAhead; ++k)
    prefetchEntity(snapshot_[k]);
}

void mIteratorNew::append(mEntity* e) {
  if (what_ != -2 || e->getLevel() != dim_) return;
  // Appended at the end: on an exhausted walk the new entity is the next one.
  snapshot_.push_back(e);
}

bool mIteratorNew::refuses(mEntity* e) const {
  if (what_ != -2 || e->getLevel() != dim_) return false;
  // The current entry may go: erase nulls it and moves on.
  if (current_ != snapshot_.size() && snapshot_[current_] == e) return false;
  const std::size_t before = previous();
  // Refused when nothing live was returned yet, or when the last returned entry is a different
  // entity.
  return before == snapshot_.size() || snapshot_[before] != e;
}

void mIteratorNew::erase(mEntity* e) {
  if (what_ != -2 || e->getLevel() != dim_) return;
  // Deleting the entity about to be returned: null it and skip forward, so current_ again rests on
  // a live entry or the end.
  if (current_ != snapshot_.size() && snapshot_[current_] == e) {
    snapshot_[current_] = nullptr;
    ++erased_;
    skipErased();
    return;
  }
  const std::size_t before = previous();
  // Deleting the one just returned: current_ is already past it, so only the entry is nulled.
  if (before != snapshot_.size() && snapshot_[before] == e) {
    snapshot_[before] = nullptr;
    ++erased_;
    return;
  }
  // Any other entity of the dimension would leave a dangling entry ahead, so it is reported and
  // the integer 1 is thrown.
  e->print();
  std::printf(
      "there is an iterator of dimension %d where you delete a mesh entity which is not the "
      "current one\n",
      dim_);
  throw 1;
}

}  // namespace KORA
