// Iterators over the entities of one dimension of a mesh.
//
// In-place iterators walk the hash table directly and are valid only while no
// entity of their dimension is added or removed. The snapshot iterator
// mIteratorNew copies its entities when made; one over every entity of a
// dimension (selection -2) is told of every addition and removal by its
// container, so that a walker may create entities or delete the one it has
// just taken.
#ifndef KORA_MITERATOR_H
#define KORA_MITERATOR_H

#include <cstddef>
#include <vector>

#include "mEntity.h"
#include "mHashTable.h"

namespace KORA {

class mEntity;
class gEntity;
class mMeshEntityContainer;

// True when e has no refinement children (no list of its own dimension).
inline bool isLeaf(const mEntity* e) { return !e->isAdjacencyCreated(e->getLevel()); }

class mIterator {
 public:
  mIterator(const mEntityHashTableIterator& b, const mEntityHashTableIterator& e)
      : begin_(b), end_(e), current_(b) {}
  virtual ~mIterator() = default;
  virtual void next() = 0;

  mEntity* operator*() const { return *current_; }
  bool operator==(const mIterator& o) const { return current_ == o.current_; }
  bool operator!=(const mIterator& o) const { return current_ != o.current_; }
  bool end() const { return current_ == end_; }
  void reset() {
    current_ = begin_;
    settle();
  }

 protected:
  // Moves forward, from the current position, to the first accepted entity.
  void settle() {
    while (current_ != end_ && !accept(*current_)) ++current_;
  }
  void advance() {
    if (current_ == end_) return;
    ++current_;
    settle();
  }
  virtual bool accept(mEntity*) const { return true; }

  mEntityHashTableIterator begin_;
  mEntityHashTableIterator end_;
  mEntityHashTableIterator current_;
};

// Every entity of the dimension.
class mFullIterator : public mIterator {
 public:
  mFullIterator(const mEntityHashTableIterator& b, const mEntityHashTableIterator& e)
      : mIterator(b, e) {}
  void next() override { advance(); }
  mFullIterator& operator++() {
    advance();
    return *this;
  }
  mFullIterator operator++(int) {
    mFullIterator c(*this);
    advance();
    return c;
  }
};

// The leaves of the refinement tree.
class mLeavesIterator : public mIterator {
 public:
  mLeavesIterator(const mEntityHashTableIterator& b, const mEntityHashTableIterator& e)
      : mIterator(b, e) {
    settle();
  }
  void next() override { advance(); }
  mLeavesIterator& operator++() {
    advance();
    return *this;
  }
  mLeavesIterator operator++(int) {
    mLeavesIterator c(*this);
    advance();
    return c;
  }

 protected:
  bool accept(mEntity* e) const override { return isLeaf(e); }
};

// Leaves classified on the model entity with a given id and level. Unclassified
// leaves are skipped.
class mClassIterator : public mIterator {
 public:
  mClassIterator(const mEntityHashTableIterator& b, const mEntityHashTableIterator& e, int id,
                 int level)
      : mIterator(b, e), id_(id), level_(level) {
    settle();
  }
  mClassIterator(const mClassIterator&) = default;
  void next() override { advance(); }
  mClassIterator& operator++() {
    advance();
    return *this;
  }
  mClassIterator operator++(int) {
    mClassIterator c(*this);
    advance();
    return c;
  }

 protected:
  bool accept(mEntity* e) const override;

 private:
  int id_;
  int level_;
};

// Walk over the closure of a model entity: not supported, every use throws the integer 1.
class mClassClosureIterator : public mIterator {
 public:
  mClassClosureIterator(const mEntityHashTableIterator& b, const mEntityHashTableIterator& e,
                        int id, int level);
  void next() override;
  mClassClosureIterator& operator++();

 private:
  int id_;
  int level_;
};

// Snapshot iterator, made and deleted only through mMeshEntityContainer.
class mIteratorNew {
 public:
  // Selection: -2 every entity of the dimension, -1 the leaves, 0 the roots
  // (entities without refinement parent).
  mIteratorNew(mMeshEntityContainer* container, int dim, int what);
  // Entities of the dimension classified on g itself, leaves or not.
  mIteratorNew(mMeshEntityContainer* container, int dim, gEntity* g);
  ~mIteratorNew() = default;
  mIteratorNew(const mIteratorNew&) = delete;
  mIteratorNew& operator=(const mIteratorNew&) = delete;

  // Notifications from the container, after its hash table has changed.
  void append(mEntity* e);
  void erase(mEntity* e);
  // True when erase(e) would refuse: an entity of the walked dimension that
  // is neither the current one nor the one just returned.
  bool refuses(mEntity* e) const;

  // Returns the entity at the position and moves on; null at the end.
  mEntity* next() {
    if (current_ == snapshot_.size()) return nullptr;
    mEntity* e = snapshot_[current_];
    ++current_;
    skipErased();
    prefetchAhead();
    return e;
  }
  // Back to the first entity of the snapshot.
  void reset() {
    current_ = 0;
    skipErased();
  }

  int getDim() const { return dim_; }
  int getSelection() const { return what_; }
  gEntity* getModelEntity() const { return model_; }
  mMeshEntityContainer* getContainer() const { return container_; }
  // The live entity k steps after the next one (0: the next one), or null
  // when that entry was erased or lies past the end. Entities ahead are alive:
  // only the current and the last returned entity may be deleted.
  mEntity* ahead(std::size_t k) const {
    const std::size_t i = current_ + k;
    return i < snapshot_.size() ? snapshot_[i] : nullptr;
  }
  int snapshotSize() const { return static_cast<int>(snapshot_.size() - erased_); }

 private:
  // The entries in walk order; an erased entity leaves a null in its place so
  // that positions stay put. current_ always rests on a live entry or the end.
  void skipErased() {
    while (current_ < snapshot_.size() && !snapshot_[current_]) ++current_;
  }
  // Position of the entity returned last (the live entry before current_),
  // or the end when there is none.
  std::size_t previous() const {
    std::size_t k = current_;
    while (k > 0)
      if (snapshot_[--k]) return k;
    return snapshot_.size();
  }
  // Asks for the records of the entities a few steps ahead: the snapshot
  // follows the hash order while entities lie in memory in creation order.
  static constexpr std::size_t kAhead = 16;
  static void prefetchEntity(const mEntity* e) {
#if defined(__GNUC__)
    __builtin_prefetch(e);
#else
    (void)e;
#endif
  }
  void prefetchAhead() const {
    const std::size_t k = current_ + kAhead - 1;
    if (k < snapshot_.size() && snapshot_[k]) prefetchEntity(snapshot_[k]);
  }

  int what_;
  int dim_;
  gEntity* model_;
  mMeshEntityContainer* container_;
  std::vector<mEntity*> snapshot_;
  std::size_t current_ = 0;
  std::size_t erased_ = 0;
};

}  // namespace KORA

#endif
