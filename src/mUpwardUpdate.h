// Local upkeep of upward adjacency lists across a refinement pass.
//
// A whole-mesh rebuild of the upward lists of a pair (from, to) leaves every
// leaf of dimension `from` with the leaves of dimension `to` that use it (or
// use one of its ancestors), in the order of the walk over the `to` table,
// and every other entity of dimension `from` without a list. A refinement
// pass changes that only around the entities it splits or merges; this log,
// attached to the mesh during the pass, records those entities and the
// entities made and deleted, and afterwards rewrites the lists of the
// affected `from` entities alone, to the same contents and order.
#ifndef KORA_MUPWARDUPDATE_H
#define KORA_MUPWARDUPDATE_H

#include <utility>
#include <vector>

#include "mAddressTable.h"

namespace KORA {

class mEntity;
class mMesh;

class mUpwardUpdate {
 public:
  // Upward pairs (from, to), from < to, whose lists are exact when the log
  // starts (as a rebuild left them). The upward lists are not to be touched
  // during the pass: they are read as they were before it.
  mUpwardUpdate(mMesh* mesh, std::vector<std::pair<int, int>> pairs);

  // e is about to be split or merged.
  void changing(mEntity* e);
  // e was registered with the mesh, or removed from it.
  void registered(mEntity* e);
  void removed(mEntity* e) { *alive_.insert(e).first = 2; }

  // Whether the lists of the pair (from, to) are kept by this log.
  bool keeps(int from, int to) const;
  // Whether e is in the mesh as far as the pass tells (an entity it never
  // saw is); whether e was registered during the pass (and not removed
  // since).
  bool alive(mEntity* e) const;
  bool madeInPass(mEntity* e) const;
  // The entities of dimension d registered during the pass, in turn (some
  // may have been removed since: ask alive).
  const std::vector<mEntity*>& made(int d) const { return made_[d]; }
  // The entities split or merged during the pass so far (some may have been
  // removed since).
  const std::vector<mEntity*>& changed() const { return changed_; }

  // Rewrites the lists of the affected entities. False (nothing done) when
  // the walk order of a `to` table changed (a table grew its buckets): then
  // only a whole-mesh rebuild gives the order.
  bool finish();

 private:
  // Visits the closure of e (its refinement subtree, the sub-entities of
  // everything visited and their subtrees) not yet in `seen`.
  template <class F>
  void walkClosure(mEntity* e, mAddressTable<char>& seen, F&& f);

  mMesh* mesh_;
  std::vector<std::pair<int, int>> pairs_;
  int bucketCounts_[4];
  // Entities split or merged during the pass.
  std::vector<mEntity*> changed_;
  // Entities whose lists have been read before a change.
  mAddressTable<char> read_;
  // Members of the upward lists read before the changes, per dimension, in
  // the order first met.
  mAddressTable<char> formerSeen_[4];
  std::vector<mEntity*> formerUsers_[4];
  // Last registration event of an address: 1 made, 2 removed.
  mAddressTable<char> alive_;
  std::vector<mEntity*> made_[4];
};

}  // namespace KORA

#endif
