// Hierarchical refinement: a callback chooses the leaves to split and the
// parents to merge back; the entities to split get refinement serials that
// become the ids of their new vertices; coarsening is followed by a cleanup of
// the lower-dimensional children no element uses any more.
#include <algorithm>
#include <cstdint>
#include <climits>
#include <list>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "KORA_DataExchanger.h"
#include "KORA_OwnerManager.h"
#include "KORA_Util.h"
#include "ParUtil.h"
#include "mEdge.h"
#include "mFace.h"
#include "mHex.h"
#include "mMesh.h"
#include "mPrefetchWalk.h"
#include "mRefinement.h"
#include "mSplitCallbacks.h"
#include "mTet.h"
#include "mTreeWalk.h"
#include "mUpwardUpdate.h"
#include "mVertex.h"

namespace KORA {

// ------------------------------------------------------------------- marks

bool hasMark(const mEntity* e, unsigned int tag) { return e->getData(tag) != nullptr; }

int getMark(const mEntity* e, unsigned int tag) { return e->getAttachedInt(tag); }

void setMark(mEntity* e, unsigned int tag, int value) { e->attachInt(tag, value); }

void removeMark(mEntity* e, unsigned int tag) { e->deleteData(tag); }

void setFlags(mEntity* e, int& counter, bool set, KORA_OwnerManager*, bool periodic) {
  KORA_Util* u = KORA_Util::Instance();
  if (set) {
    // The serials of the split become new vertex ids: none past the largest int.
    if (counter > INT_MAX - (periodic ? 2 : 1)) throwVertexIdsExhausted(counter);
    setMark(e, u->att1Id, ++counter);
    if (periodic) setMark(e, u->att2Id, ++counter);
  } else {
    removeMark(e, u->att1Id);
    if (periodic) removeMark(e, u->att2Id);
  }
}

namespace {
bool hasChildren(mEntity* e) {
  const mAdjacencyContainer* c = e->getAdjacencyList(e->getLevel());
  return c && c->size() > 0;
}

// Whether e is split once: it has children and none of them is split (its
// refinement depth is 1).
bool splitOnce(mEntity* e) {
  const mAdjacencyContainer* c = e->getAdjacencyList(e->getLevel());
  if (!c || c->size() == 0) return false;
  for (int i = 0; i < c->size(); ++i)
    if (hasChildren((*c)[i])) return false;
  return true;
}

// The entities of `list` of dimension dim that are split once and held by
// the table, once each, in the order of a walk over the table.
std::vector<mEntity*> splitOnceInWalkOrder(const mEntityHashTable& table, const std::vector<mEntity*>& list,
                                           int dim, bool leaves = false) {
  std::vector<std::pair<long long, mEntity*>> ranked;
  for (mEntity* e : list)
    if (e && e->getLevel() == dim && (leaves ? isLeaf(e) : splitOnce(e))) {
      const long long r = table.walkRank(e);
      if (r >= 0) ranked.emplace_back(r, e);
    }
  std::sort(ranked.begin(), ranked.end());
  ranked.erase(std::unique(ranked.begin(), ranked.end()), ranked.end());
  std::vector<mEntity*> out;
  out.reserve(ranked.size());
  for (const auto& r : ranked) out.push_back(r.second);
  return out;
}

// Sub-entity i of dimension k: the registered one, or the stored one when no
// mesh is known (nothing is made then).
mEntity* subEntity(mMesh* m, mEntity* e, int k, int i) {
  if (m) return k == 1 ? static_cast<mEntity*>(registeredEdge(m, e, i)) : registeredFace(m, e, i);
  const mAdjacencyContainer* l = e->getAdjacencyList(k);
  return l && i < l->size() ? (*l)[i] : nullptr;
}

// flagEntity, and each entity whose flags are set goes into *marked (when
// given; an entity met twice goes in twice).
void flagInto(mEntity* e, int& counter, bool set, KORA_OwnerManager* om, mMesh* m,
              std::vector<mEntity*>* marked) {
  if (set && hasChildren(e)) return;
  const bool periodic = om->isPeriodic(e);
  switch (e->getType()) {
    case mEntity::EDGE:
      setFlags(e, counter, set, om, periodic);
      if (set && marked) marked->push_back(e);
      break;
    case mEntity::TRI:
    case mEntity::QUAD: {
      setFlags(e, counter, set, om, periodic);
      if (set && marked) marked->push_back(e);
      const int n = e->getNbTemplates(1);
      for (int i = 0; i < n; ++i) {
        mEntity* edge = subEntity(m, e, 1, i);
        if (edge) flagInto(edge, counter, set, om, m, marked);
      }
      break;
    }
    case mEntity::HEX:
    case mEntity::TET: {
      if (e->getType() == mEntity::HEX) {
        setFlags(e, counter, set, om, periodic);
        if (set && marked) marked->push_back(e);
      }
      const int n = e->getNbTemplates(2);
      for (int i = 0; i < n; ++i) {
        mEntity* face = subEntity(m, e, 2, i);
        if (face) flagInto(face, counter, set, om, m, marked);
      }
      break;
    }
    default:
      break;
  }
}

}  // namespace

void flagEntity(mEntity* e, int& counter, bool set, KORA_OwnerManager* om, mMesh* m) {
  flagInto(e, counter, set, om, m, nullptr);
}

void markUsedEntities(mMesh* m, int dim, bool mark, bool closure) {
  const unsigned int tag = KORA_Util::Instance()->att3Id;
  auto apply = [&](mEntity* x) {
    if (mark) {
      if (!hasMark(x, tag)) setMark(x, tag, 1);
    } else if (hasMark(x, tag)) {
      removeMark(x, tag);
    }
  };
  for (mEntityHashTableIterator it = m->beginall(dim), last = m->endall(dim); it != last; ++it) {
    mEntity* e = *it;
    if (!closure) {
      for (int k = 0; k < dim; ++k) {
        const mAdjacencyContainer* l = e->getAdjacencyList(k);
        for (int i = 0; l && i < l->size(); ++i) apply((*l)[i]);
      }
      continue;
    }
    std::set<mEntity*> s;
    e->getAllEntitiesOfAllDimensions(s);
    // The vertices of everything collected belong to the closure too.
    std::vector<mEntity*> vertices;
    for (mEntity* x : s) {
      if (x->getLevel() == 0) continue;
      const int nv = x->size(0);
      for (int i = 0; i < nv; ++i)
        if (mEntity* v = x->get(0, i)) vertices.push_back(v);
    }
    s.insert(vertices.begin(), vertices.end());
    for (mEntity* x : s) apply(x);
  }
}

// ---------------------------------------------------------------- driver

int mMesh::getRefinementLevel(mEntity* e) {
  int level = 0;
  for (mEntity* p = e->parent(); p; p = p->parent()) ++level;
  return level;
}

int mMesh::getRefinementDepth(mEntity* e) {
  // The largest number of steps from e down to an entity of its subtree.
  if (!hasChildren(e)) return 0;
  int deepest = 0;
  walkRefinementTree(e, [&](mEntity*, int depth) {
    if (depth > deepest) deepest = depth;
    return true;
  });
  return deepest;
}

void mMesh::refunref(mSplitCallbacks& cb) {
  const int d = getDim();
  // Whether the faces (clean[d]) and, in three dimensions, the edges
  // (clean[2]) hold no entity split once with no used piece: so as the last
  // pass left them when the tables have not changed since. Splitting elements
  // keeps that (the pieces of their faces and edges are the children's);
  // splitting anything else does not.
  const mEntityHashTable& table = getEntities().table();
  bool asLeft = splitsClean_ && table.serial() == cleanSerial_;
  for (int k = 0; k < 4 && asLeft; ++k) asLeft = table.changes(k) == cleanChanges_[k];
  splitsClean_ = false;
  bool clean[4] = {false, false, asLeft, asLeft};
  // The children made by the last sweep, when only they can be asked to
  // split in the next one; the walk over every leaf is then taken only if
  // one of them is (it keeps the order of the leaves).
  std::vector<mEntity*> made;
  bool onlyMade = false;
  // The first sweep of each kind asks the caller's candidates when it knows
  // them (the same entities the walk would find, in its order).
  std::vector<mEntity*> candidates;
  bool fromCandidates = cb.splitCandidates(candidates);
  for (;;) {
    std::list<mEntity*> toSplit;
    if (fromCandidates) {
      fromCandidates = false;
      for (mEntity* e : splitOnceInWalkOrder(table, candidates, d, true))
        if (cb(e) == 1) toSplit.push_back(e);
    } else {
      if (onlyMade) {
        onlyMade = false;
        for (mEntity* c : made)
          if (isLeaf(c) && cb(c) == 1) {
            made.clear();
            break;
          }
        onlyMade = !made.empty();
      }
      // The leaves in the order of the leaf walk, each one's record and lists
      // asked for ahead.
      if (!onlyMade)
        walkPrefetched(
            beginall(d), endall(d),
            [](mEntity* e) {
              prefetchLists(e);
              prefetchAttachedBlock(e);
            },
            [](mEntity* e) {
              if (isLeaf(e)) prefetchListed(e, 0);
              prefetchAttachedData(e);  // the callback reads its target and parent
            },
            [&](mEntity* e) {
              if (isLeaf(e) && cb(e) == 1) toSplit.push_back(e);
            });
    }
    ParUtil::Instance()->Msg(ParUtil::DETAIL, "size(%d) = %d nb splits = %d\n", d, size(d),
                             static_cast<int>(toSplit.size()));
    bool splittable = false;
    for (mEntity* e : toSplit) {
      const mEntity::mType t = e->getType();
      splittable = splittable || t == mEntity::EDGE || t == mEntity::TRI || t == mEntity::QUAD ||
                   t == mEntity::TET || t == mEntity::HEX;
    }
    if (!split(toSplit, cb)) break;
    for (mEntity* e : toSplit)
      if (e->getLevel() != d) clean[2] = clean[3] = false;
    // Kinds that are never split stay leaves; asking again would never end.
    if (!splittable) break;
    made.clear();
    if (cb.answersFromOwnTree()) {
      for (mEntity* e : toSplit)
        if (const mAdjacencyContainer* c = e->getAdjacencyList(e->getLevel()))
          for (int i = 0; i < c->size(); ++i) made.push_back((*c)[i]);
      onlyMade = !made.empty();
    }
  }
  // After a merge, the entities whose answers can have changed, when only
  // they can (the parents of the merged, and those left split); before the
  // first merge, the caller's candidates when it knows them.
  std::vector<mEntity*> askAgain;
  bool onlyAskAgain = cb.mergeCandidates(askAgain);
  for (;;) {
    std::list<mEntity*> toUnsplit;
    if (onlyAskAgain) {
      // In the order of the walk below.
      for (mEntity* e : splitOnceInWalkOrder(table, askAgain, d))
        if (cb(e) == -1) toUnsplit.push_back(e);
    } else {
      // Every entity, its children's records asked for ahead.
      walkPrefetched(
          beginall(d), endall(d), [](mEntity* e) { prefetchLists(e); },
          [d](mEntity* e) { prefetchListed(e, d); },
          [&](mEntity* e) {
            if (splitOnce(e) && cb(e) == -1) toUnsplit.push_back(e);
          });
    }
    if (toUnsplit.empty()) break;
    const int before = size(d);
    unsplit(toUnsplit, cb);
    // Children that could not be merged (a kind that is never split, a
    // broken tree) would be offered again and again.
    const bool merged = size(d) < before;
    // With none left by the last pass, a face whose pieces no element uses
    // is a face of a merged element (its pieces lost the merged children),
    // and in three dimensions an edge whose halves no face uses is an edge
    // of a merged face or element.
    std::vector<mEntity*> faces, edges, mergedFaces;
    bool listed = true;
    const auto addListed = [&listed](mEntity* e, int k, std::vector<mEntity*>& out) {
      const mAdjacencyContainer* l = e->getAdjacencyList(k);
      if (!l) {
        listed = false;
        return;
      }
      for (int i = 0; i < l->size(); ++i) out.push_back((*l)[i]);
    };
    for (mEntity* e : toUnsplit)
      if (!hasChildren(e)) addListed(e, d - 1, faces);
    clean[d] = cleanupFrom(d, cb, clean[d] && listed ? &faces : nullptr, d == 3 ? &mergedFaces : nullptr);
    if (d == 3) {
      for (mEntity* f : faces) addListed(f, 1, edges);
      for (mEntity* f : mergedFaces) addListed(f, 1, edges);
      clean[2] = cleanupFrom(2, cb, clean[2] && listed ? &edges : nullptr, nullptr);
    }
    if (!merged) break;
    askAgain.clear();
    if (cb.answersFromOwnTree())
      for (mEntity* e : toUnsplit) {
        if (hasChildren(e))
          askAgain.push_back(e);
        else if (mEntity* p = e->parent())
          askAgain.push_back(p);
      }
    onlyAskAgain = cb.answersFromOwnTree();
  }
  splitsClean_ = clean[d] && (d != 3 || clean[2]);
  cleanSerial_ = table.serial();
  for (int k = 0; k < 4; ++k) cleanChanges_[k] = table.changes(k);
}

namespace {
// The sorted vertex ids of an entity.
std::vector<int> vertexIdKey(mEntity* e) {
  std::vector<int> key;
  const int n = e->size(0);
  key.reserve(n);
  for (int i = 0; i < n; ++i) key.push_back(e->get(0, i)->getId());
  std::sort(key.begin(), key.end());
  return key;
}
}  // namespace

int mMesh::split(std::list<mEntity*>& toSplit, mSplitCallbacks& cb) {
  KORA_Util* u = KORA_Util::Instance();
  KORA_OwnerManager* om = getOwnerManager();
  int renumber = getIdGenerator().getMaxValue();
  int counter = 0;
  // The entities flagged here: the only ones that carry flags (they are
  // removed again below), so that the passes over the flagged need not walk
  // the whole mesh.
  std::vector<mEntity*> marked;
  for (mEntity* e : toSplit) flagInto(e, counter, true, om, this, &marked);
  {
    FlagPeriodicCounterparts_DataExchanger ex(&counter, &toSplit);
    exchangeDataOnPartBdrys(ex, true);
  }
  ParUtil::Instance()->Barrier(1245, "src/mAMR");
  if (toSplit.empty()) return 0;
  // Periodic counterparts may have been flagged by the exchange as well.
  for (mEntity* e : toSplit) marked.push_back(e);
  std::sort(marked.begin(), marked.end());
  marked.erase(std::unique(marked.begin(), marked.end()), marked.end());
  // Serials above every vertex id: they become the new ids, in the walk order
  // of the leaves or, when the callback asks, in the order of the entities'
  // vertex ids.
  const bool byIds = cb.numbersByVertexIds();
  for (int dim = 1; dim <= 3; ++dim) {
    std::vector<std::pair<std::vector<int>, mEntity*>> flagged;
    bool walk = !byIds;
    if (byIds) {
      // Distinct entities of a dimension have distinct vertex sets: the keys
      // alone give the order, whatever order the flagged are met in. Equal
      // keys (which the walk order would settle) send back to the walk.
      for (mEntity* e : marked)
        if (e->getLevel() == dim && hasMark(e, u->att1Id) && isLeaf(e))
          flagged.emplace_back(vertexIdKey(e), e);
      std::sort(flagged.begin(), flagged.end(),
                [](const auto& a, const auto& b) { return a.first < b.first; });
      for (std::size_t i = 1; i < flagged.size() && !walk; ++i)
        walk = flagged[i - 1].first == flagged[i].first;
    }
    if (walk) {
      flagged.clear();
      for (mLeavesIterator it = begin(dim), last = end(dim); it != last; ++it) {
        if (!hasMark(*it, u->att1Id)) continue;
        flagged.emplace_back(byIds ? vertexIdKey(*it) : std::vector<int>(), *it);
      }
      if (byIds)
        std::stable_sort(flagged.begin(), flagged.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    for (const auto& f : flagged) setFlags(f.second, renumber, true, om, om->isPeriodic(f.second));
  }
  {
    Refinement_DataExchanger serials(&toSplit, false);
    exchangeDataOnPartBdrys(serials, true);
    Refinement_DataExchanger periodicSerials(&toSplit, true);
    exchangeDataOnPartBdrys(periodicSerials, true);
  }
  splitgen(toSplit, cb);
  for (mEntity* e : marked)
    if (hasMark(e, u->att1Id) || hasMark(e, u->att2Id)) setFlags(e, renumber, false, om, true);
  bdryLinkSetup();
  return 1;
}

void mMesh::splitgen(std::list<mEntity*>& toSplit, mSplitCallbacks& cb) {
  if (upwardLog_)
    for (mEntity* e : toSplit) upwardLog_->changing(e);
  for (mEntity* e : toSplit) {
    switch (e->getType()) {
      case mEntity::EDGE: splitEdge(this, static_cast<mEdge*>(e), e); break;
      case mEntity::TRI: splitTriangle(static_cast<mFace*>(e), e); break;
      case mEntity::QUAD: splitQuad(static_cast<mFace*>(e), e); break;
      case mEntity::HEX: splitHex(static_cast<mHex*>(e)); break;
      case mEntity::TET: splitTet(static_cast<mTet*>(e)); break;
      default: break;  // vertices, prisms and pyramids are not split
    }
  }
  for (mEntity* e : toSplit) cb.splitCallback(e);
}

void mMesh::unsplit(std::list<mEntity*>& toUnsplit, mSplitCallbacks& cb) {
  if (upwardLog_)
    for (mEntity* e : toUnsplit) upwardLog_->changing(e);
  cb.unsplitCallback(toUnsplit);
  for (mEntity* e : toUnsplit) {
    switch (e->getType()) {
      case mEntity::EDGE: unsplitEdge(this, static_cast<mEdge*>(e)); break;
      case mEntity::TRI: unsplitTriangle(static_cast<mFace*>(e)); break;
      case mEntity::QUAD: unsplitQuad(static_cast<mFace*>(e)); break;
      case mEntity::HEX: unsplitHex(static_cast<mHex*>(e)); break;
      case mEntity::TET: unsplitTet(static_cast<mTet*>(e)); break;
      default: break;
    }
  }
}

namespace {
// Removes every used mark left on entities of dimensions lo to dim.
void clearUsedMarks(mMesh* m, int dim, int lo = 0) {
  const unsigned int tag = KORA_Util::Instance()->att3Id;
  for (int k = lo; k <= dim; ++k)
    walkPrefetched(
        m->beginall(k), m->endall(k), [](mEntity* e) { prefetchAttachedBlock(e); }, [](mEntity*) {},
        [&](mEntity* e) {
          if (hasMark(e, tag)) removeMark(e, tag);
        });
}

}  // namespace

// The faces (entities of dimension dim - 1) split once whose children no
// entity of dimension dim lists are merged, again until none is left. Whether
// a child is used is settled once (merging faces removes no user of a face):
// the children of every face with children, and of them those that an entity
// of dimension dim lists, leaves and parents alike. After a round only the
// faces it touched can have become such a face (the parents of the merged,
// and those whose merge failed): they are looked at in the walk's order, not
// the whole mesh again. No mark is attached: with one process there is no
// copy on another part to tell.
void mMesh::cleanup(int dim, mSplitCallbacks& cb) { cleanupFrom(dim, cb, nullptr, nullptr); }

// With a list `around`, the candidates are those of its faces split once, in
// the walk's order, and the children looked at are theirs and their
// ancestors' (a later round looks at the parents of the merged).
bool mMesh::cleanupFrom(int dim, mSplitCallbacks& cb, const std::vector<mEntity*>* around,
                        std::vector<mEntity*>* merged) {
  const int f = dim - 1;
  const mEntityHashTable& table = getEntities().table();
  std::vector<mEntity*> candidates, children;
  if (around) {
    for (mEntity* e : splitOnceInWalkOrder(table, *around, f)) {
      candidates.push_back(e);
      for (mEntity* a = e; a; a = a->parent())
        if (const mAdjacencyContainer* c = a->getAdjacencyList(f))
          for (int i = 0; i < c->size(); ++i) children.push_back((*c)[i]);
    }
  } else {
    walkPrefetched(
        beginall(f), endall(f), [](mEntity* e) { prefetchLists(e); },
        [](mEntity* e) { prefetchListed(e, e->getLevel()); },
        [&](mEntity* e) {
          const mAdjacencyContainer* c = e->getAdjacencyList(e->getLevel());
          if (!c || c->size() == 0) return;
          bool once = true;
          for (int i = 0; i < c->size(); ++i) {
            children.push_back((*c)[i]);
            once = once && !hasChildren((*c)[i]);
          }
          if (once) candidates.push_back(e);
        });
  }
  if (candidates.empty()) return true;
  bool ok = true;
  std::sort(children.begin(), children.end());
  children.erase(std::unique(children.begin(), children.end()), children.end());
  std::vector<char> used(children.size(), 0);
  // Most faces an element lists are no child: a bit for each hash of the
  // children's addresses (about 16 bits a child) turns nearly all of them
  // away before the search.
  int bits = 12;
  while (bits < 26 && (std::size_t(1) << bits) < 16 * children.size()) ++bits;
  const auto bitOf = [bits](const mEntity* x) {
    std::uint64_t h = reinterpret_cast<std::uintptr_t>(x);
    h ^= h >> 29;
    h *= 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(h >> (64 - bits));
  };
  std::vector<std::uint64_t> maybe((std::size_t(1) << bits) / 64, 0);
  for (const mEntity* x : children) maybe[bitOf(x) / 64] |= std::uint64_t(1) << (bitOf(x) % 64);
  // Each child that e lists is used.
  const auto markListed = [&](mEntity* e) {
    const mAdjacencyContainer* l = e->getAdjacencyList(f);
    for (int i = 0; l && i < l->size(); ++i) {
      const std::size_t b = bitOf((*l)[i]);
      if (!(maybe[b / 64] >> (b % 64) & 1)) continue;
      const auto at = std::lower_bound(children.begin(), children.end(), (*l)[i]);
      if (at != children.end() && *at == (*l)[i]) used[static_cast<std::size_t>(at - children.begin())] = 1;
    }
  };
  const auto markAll = [&]() {
    walkPrefetched(
        beginall(dim), endall(dim), [](mEntity* e) { prefetchLists(e); }, [](mEntity*) {}, markListed);
  };
  // Each round asks only about the children of its candidates. Their users,
  // when the pass keeps the upward lists: an entity listing a child either
  // lists it since before the pass, as a leaf then (a split entity's faces
  // are split, so a child that was a leaf has no split user), and so is in
  // the child's upward list as it stood (lists are not touched during the
  // pass), or was made in the pass. A child merged by an earlier round had
  // no list (it was split): its users are in its children's lists, kept
  // from that round, or split before the pass and merged in it (the pass's
  // changed entities). Any other child without a list leaves it to the walk
  // over every entity, for this round and the next.
  bool local = around && upwardLog_ && upwardLog_->keeps(f, dim);
  std::unordered_map<mEntity*, std::vector<mEntity*>> usersOfMerged;
  std::unordered_map<mEntity*, std::vector<mEntity*>> usersOf;  // of this round's candidates
  const auto markRound = [&]() {
    std::fill(used.begin(), used.end(), 0);
    usersOf.clear();
    bool throughMerged = false;
    for (mEntity* e : candidates) {
      std::vector<mEntity*>& users = usersOf[e];
      const mAdjacencyContainer* c = e->getAdjacencyList(f);
      for (int i = 0; i < c->size(); ++i) {
        mEntity* x = (*c)[i];
        if (upwardLog_->madeInPass(x)) continue;  // its users are made in the pass too
        if (const mAdjacencyContainer* up = x->getAdjacencyList(dim)) {
          for (int j = 0; j < up->size(); ++j) users.push_back((*up)[j]);
          continue;
        }
        const auto it = usersOfMerged.find(x);
        if (it == usersOfMerged.end()) return false;
        users.insert(users.end(), it->second.begin(), it->second.end());
        throughMerged = true;
      }
      for (mEntity* u : users)
        if (upwardLog_->alive(u) && u->getLevel() == dim) markListed(u);
    }
    for (mEntity* u : upwardLog_->made(dim))
      if (upwardLog_->alive(u) && u->getLevel() == dim) markListed(u);
    if (throughMerged)
      for (mEntity* u : upwardLog_->changed())
        if (upwardLog_->alive(u) && u->getLevel() == dim) markListed(u);
    return true;
  };
  if (local) local = markRound();
  if (!local) markAll();
  auto isUsed = [&](mEntity* x) {
    const auto at = std::lower_bound(children.begin(), children.end(), x);
    return at != children.end() && *at == x && used[static_cast<std::size_t>(at - children.begin())];
  };
  for (;;) {
    std::list<mEntity*> unused;
    std::vector<mEntity*> parents;
    for (mEntity* e : candidates) {
      const mAdjacencyContainer* c = e->getAdjacencyList(e->getLevel());
      bool any = false;
      for (int i = 0; i < c->size() && !any; ++i) any = isUsed((*c)[i]);
      if (any) continue;
      unused.push_back(e);
      if (mEntity* p = e->parent()) parents.push_back(p);
    }
    if (unused.empty()) return ok;
    const int before = size(f);
    unsplit(unused, cb);
    bdryLinkSetup();
    bool all = true;
    for (mEntity* e : unused) {
      if (hasChildren(e))
        all = false;
      else if (merged)
        merged->push_back(e);
    }
    if (size(f) >= before) return false;  // nothing could be merged
    if (local)
      for (mEntity* e : unused)
        if (!hasChildren(e)) usersOfMerged[e] = std::move(usersOf[e]);
    // One left split is offered again below, and looked for by the next
    // pass among every face.
    ok = ok && all;
    // The next round's faces: those left split (a merge that failed) and the
    // parents of the merged, when split once now, in the walk's order.
    candidates.clear();
    for (mEntity* e : unused)
      if (splitOnce(e)) candidates.push_back(e);
    for (mEntity* p : parents)
      if (splitOnce(p)) candidates.push_back(p);
    std::vector<std::pair<long long, mEntity*>> ranked;
    ranked.reserve(candidates.size());
    for (mEntity* e : candidates) ranked.emplace_back(table.walkRank(e), e);
    std::sort(ranked.begin(), ranked.end());
    ranked.erase(std::unique(ranked.begin(), ranked.end()), ranked.end());
    candidates.clear();
    for (const auto& r : ranked) candidates.push_back(r.second);
    // Merging faces removes no entity of dimension dim: what is used now
    // was used before the first round.
    if (local && !candidates.empty() && !(local = markRound())) {
      std::fill(used.begin(), used.end(), 0);
      markAll();
    }
  }
}

void mMesh::cleanup(int dim) {
  const unsigned int tag = KORA_Util::Instance()->att3Id;
  markUsedEntities(this, dim, true, true);
  std::list<mEntity*> unused;
  for (int k = 0; k < dim; ++k)
    for (mEntityHashTableIterator it = beginall(k), last = endall(k); it != last; ++it)
      if (!hasMark(*it, tag)) unused.push_back(*it);
  markUsedEntities(this, dim, false, true);
  clearUsedMarks(this, dim);
  for (mEntity* e : unused) {
    if (e->getLevel() == 0) dropMirrorVertex(this, static_cast<mVertex*>(e));
    DEL(e);
  }
}

}  // namespace KORA
