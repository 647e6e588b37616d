/*
 * Implements the base of every mesh entity. It builds an entity from its sub-entities, keeps one
 * adjacency list per dimension with a bit mask saying which lists exist, and derives identity and
 * ordering from the vertices. It also finds the orientation of a sub-entity, sets classification,
 * stores the refinement-tree parent as attached data, and owns the fast-data slot. Adjacency calls
 * pick their list by the level of the entity passed and create it on demand through
 * createAdjacency. Classification and parent changes are reported to treeChanged.
 */
#include "mEntity.h"

#include <algorithm>
#include <atomic>

#include "KORA_Util.h"
#include "gEntity.h"
#include "mClassificationNotes.h"
#include "mException.h"
#include "mTreeTexts.h"
#include "mTreeWalk.h"
#include "mVertex.h"

namespace KORA {

mEntity::mEntity()
    : iD(0), elementDim(-1), adjCreated(0), elementType(VERTEX), theClassification(nullptr), fastData(nullptr) {}

mEntity::mEntity(mAdjacencyContainer* subs, gEntity* g) : mEntity() {
  // A null list, an empty one or a null first entry leaves every list absent. An edge built from
  // two vertices gets d = 0 and mask bit 1.
  if (subs && subs->size() > 0 && (*subs)[0]) {
    const int d = (*subs)[0]->getLevel();
    theAdjacencies[d] = *subs;
    adjCreated |= (std::uint8_t)(1u << d);
  }
  theClassification = g;
}

void mEntity::completeFromSubEntities(int upDim) {
  // Only the lowest existing list is used, because of the break below. Sub-entities with no upward
  // list of dimension upDim are left as they are and get no new list.
  for (int d = 0; d < 4; ++d) {
    if (!isAdjacencyCreated(d)) continue;
    const mAdjacencyContainer& l = theAdjacencies[d];
    for (int i = 0; i < l.size(); ++i)
      if (l[i] && l[i]->isAdjacencyCreated(upDim)) l[i]->add(this);
    break;
  }
  computeId();
}

mEntity::~mEntity() {
  // The adjacency lists go with the members, the attached data with the base.
  delete fastData;
}

mAdjacencyContainer& mEntity::createAdjacency(int d, int room) {
  mAdjacencyContainer& l = theAdjacencies[d];
  // An existing list is never reused here: it is replaced by a fresh container with room for
  // `room`. The kept block is reused only when the list is absent.
  if (!isAdjacencyCreated(d) && l.block() && l.capacity() >= room)
    l.clear();
  else
    l = mAdjacencyContainer(room);
  adjCreated |= (std::uint8_t)(1u << d);
  return theAdjacencies[d];
}

int mEntity::getNbTemplates(int) const {
  // Each kind that has templates overrides this. The thrown value is a pointer to a heap-allocated
  // mException.
  throw new mException(__LINE__, "src/mEntity", "no template in mEntity base class");
}

mEntity* mEntity::getTemplate(int, int, int) const {
  throw new mException(__LINE__, "src/mEntity", "no template in mEntity base class");
}

void mEntity::print() const {}

void mEntity::computeId() {
  // A vertex keeps its own id, its number. Any other entity gets the sum of its vertices' keys,
  // skipping null vertices. For example, keys 5 and 9 give an edge the id 14.
  if (getLevel() == 0) return;
  iD = 0;
  const int n = getNbTemplates(0);
  for (int i = 0; i < n; ++i) {
    mEntity* v = get(0, i);
    if (v) iD += static_cast<mVertex*>(v)->getRAND();
  }
}

namespace {
const int kMaxCompared = 100;

inline int vertexId(const mEntity* v) { return v ? v->getId() : 0; }
}  // namespace

bool mEntity::equal(mEntity* other) const {
  if (other == this) return true;
  // Equal entities always have equal ids, so a difference in id settles the answer before any
  // vertex is read.
  if (iD != other->iD) return false;
  const int level = getLevel();
  if (level != other->getLevel()) return false;
  // Two vertices with the same id are taken as equal.
  if (level == 0) return true;
  if (level == 1) {
    const int a0 = vertexId(get(0, 0)), a1 = vertexId(get(0, 1));
    const int b0 = vertexId(other->get(0, 0)), b1 = vertexId(other->get(0, 1));
    // For edges, either vertex order matches, so (3,7) equals (7,3).
    return (a0 == b0 && a1 == b1) || (a0 == b1 && a1 == b0);
  }
  const int n = size(0);
  if (n != other->size(0)) return false;
  // Only the first 100 vertex ids of each entity are compared. Triangles (3,7,2) and (2,3,7) both
  // sort to 2,3,7 and so are equal.
  const int m = std::min(n, kMaxCompared);
  int a[kMaxCompared], b[kMaxCompared];
  for (int i = 0; i < m; ++i) {
    a[i] = vertexId(get(0, i));
    b[i] = vertexId(other->get(0, i));
  }
  std::sort(a, a + m);
  std::sort(b, b + m);
  for (int i = 0; i < m; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

bool mEntity::lessthan(mEntity* other) const {
  const int l1 = getLevel(), l2 = other->getLevel();
  // The order is level first, then id, then vertex count, then vertices. This is the same order
  // the hash functors use.
  if (l1 != l2) return l1 < l2;
  if (iD != other->iD) return iD < other->iD;
  if (l1 == 0) return false;
  const int n1 = getNbTemplates(0), n2 = other->getNbTemplates(0);
  if (n1 != n2) return n1 < n2;
  const int m = std::min(n1, kMaxCompared);
  mEntity* a[kMaxCompared];
  mEntity* b[kMaxCompared];
  for (int i = 0; i < m; ++i) {
    a[i] = get(0, i);
    b[i] = other->get(0, i);
  }
  // Sorted by where the vertices live, then compared by id.
  std::sort(a, a + m, std::less<mEntity*>());
  std::sort(b, b + m, std::less<mEntity*>());
  for (int i = 0; i < m; ++i) {
    const int ia = vertexId(a[i]), ib = vertexId(b[i]);
    if (ia != ib) return ia < ib;
  }
  return false;
}

mEntity::iter mEntity::begin(int d) {
  // Iterating a list that was never created throws instead of returning an empty range.
  if (!isAdjacencyCreated(d)) throw new mException(__LINE__, "src/mEntity", "Adjacencies Not Created");
  return theAdjacencies[d].begin();
}

mEntity::iter mEntity::end(int d) {
  if (!isAdjacencyCreated(d)) throw new mException(__LINE__, "src/mEntity", "Adjacencies Not Created");
  return theAdjacencies[d].end();
}

void mEntity::add(mEntity* e) {
  const int d = e->getLevel();
  // A list made on a first add has room for one entry; later adds grow it.
  if (!isAdjacencyCreated(d)) createAdjacency(d, 1);
  theAdjacencies[d].add(e);
}

void mEntity::add(mEntity* e, int room) {
  const int d = e->getLevel();
  if (!isAdjacencyCreated(d)) createAdjacency(d, room);
  theAdjacencies[d].add(e);
}

void mEntity::appendUnique(mEntity* e) {
  const int d = e->getLevel();
  if (!isAdjacencyCreated(d)) createAdjacency(d, 1);
  theAdjacencies[d].appendUnique(e);
}

mEntity* mEntity::find(mEntity* e) const {
  const int d = e->getLevel();
  // A missing list means "not found", not an error. Likewise del does nothing when the list is
  // missing.
  if (!isAdjacencyCreated(d)) return nullptr;
  return theAdjacencies[d].find(e);
}

void mEntity::del(mEntity* e) {
  const int d = e->getLevel();
  if (isAdjacencyCreated(d)) theAdjacencies[d].del(e);
}

void mEntity::deleteAdjacencies(int d) {
  // An absent list may still hold a kept block (emptyAdjacencies): it goes too.
  theAdjacencies[d] = mAdjacencyContainer();
  adjCreated &= (std::uint8_t)~(1u << d);
}

void mEntity::emptyAdjacencies(int d) {
  theAdjacencies[d].clear();
  // clear keeps the block, unlike deleteAdjacencies, so createAdjacency can reuse it.
  adjCreated &= (std::uint8_t)~(1u << d);
}

void mEntity::getHigherOrderUpward(int d, mAdjacencyContainer& out) const {
  // A stored list of dimension d answers directly. Otherwise the search goes through the lowest
  // existing list above this entity's level. Each entry in it is asked recursively, and
  // appendUnique keeps shared results from repeating.
  if (isAdjacencyCreated(d)) {
    const mAdjacencyContainer& l = theAdjacencies[d];
    for (int i = 0; i < l.size(); ++i) out.appendUnique(l[i]);
    return;
  }
  for (int k = getLevel() + 1; k <= 3; ++k) {
    if (!isAdjacencyCreated(k)) continue;
    const mAdjacencyContainer& l = theAdjacencies[k];
    for (int i = 0; i < l.size(); ++i) l[i]->getHigherOrderUpward(d, out);
    return;
  }
}

// A template made by getTemplate is new unless it is a vertex or an edge that
// one of this entity's stored faces already lists.
bool mEntity::isNewTemplate(mEntity* t) const {
  if (!t || t->getLevel() == 0) return false;
  if (t->getLevel() == 1 && isAdjacencyCreated(2)) {
    const mAdjacencyContainer& faces = theAdjacencies[2];
    for (int i = 0; i < faces.size(); ++i)
      if (faces[i] && faces[i]->find(t)) return false;
  }
  return true;
}

int mEntity::getUse(mEntity* sub) const {
  const int level = getLevel();
  const int ds = sub->getLevel();
  // For a face and an edge, the face's vertex cycle is walked. Triangle A,B,C with edge (C,A)
  // meets u=C, w=A at i=2 and gives 1. Edge (A,C) matches reversed there and gives 0. The thrown
  // int 1 means the edge is not on the face.
  if (level == 2 && ds == 1) {
    mEntity* a = sub->get(0, 0);
    mEntity* b = sub->get(0, 1);
    const int n = size(0);
    for (int i = 0; i < n; ++i) {
      mEntity* u = get(0, i);
      mEntity* w = get(0, (i + 1) % n);
      if (u == a && w == b) return 1;
      if (u == b && w == a) return 0;
    }
    throw 1;
  }

  // Base orientation of each tetrahedron face, indexed by template number.
  static const int use[4] = {1, 0, 0, 1};
  mEntity* p = sub->get(0, 0);
  mEntity* q = sub->get(0, 1);
  // Without a stored list of sub's dimension no template can be sub itself.
  if (!isAdjacencyCreated(ds)) throw 1;
  // Each template slot whose stored entry is sub is rebuilt as a template. The slot's orientation
  // is then read from whether sub's second vertex follows its first vertex in that template.
  const int nt = getNbTemplates(ds);
  for (int i = 0; i < nt; ++i) {
    if (get(ds, i) != sub) continue;
    mEntity* t = getTemplate(i, ds, 0);
    const int nv = t ? t->size(0) : 0;
    int j = -1;
    for (int k = 0; k < nv; ++k)
      if (t->get(0, k) == p) {
        j = k;
        break;
      }
    bool same = false;
    if (j >= 0) same = (t->get(0, (j + 1) % nv) == q);
    // A template that is the stored sub itself, or a vertex or edge already listed by a face, must
    // not be deleted.
    if (t != sub && isNewTemplate(t)) delete t;
    if (j < 0) continue;
    if (ds == 2) {
      // The orientation table covers the four tetrahedron faces only.
      if (i >= 4) throw 1;
      return same ? 1 - use[i] : use[i];
    }
    // Edges of solids: 1 when the template runs p to q, else 0.
    return same ? 1 : 0;
  }
  throw 1;
}

namespace {
std::atomic<unsigned long long> unusualCount{0};
}  // namespace

unsigned long long unusualClassifications() { return unusualCount.load(std::memory_order_relaxed); }

void noteClassification(const gEntity* g) {
  // Null classifications and those with negative ids are counted. Relaxed ordering is enough
  // because only the total is read.
  if (!g || g->getId() < 0) unusualCount.fetch_add(1, std::memory_order_relaxed);
}

void mEntity::classify(gEntity* g) {
  noteClassification(g);
  mEntity* r = this;
  // This entity and every ancestor get the classification; a grandchild sets three entities. The
  // topmost one reached is then reported as the changed tree.
  for (mEntity* e = this; e; e = e->parent()) {
    e->theClassification = g;
    r = e;
  }
  treeChanged(r);
}

void mEntity::setParent(mEntity* p) {
  const unsigned int tag = KORA_Util::Instance()->parentId;
  mAttachableEntity* a = static_cast<mAttachableEntity*>(getData(tag));
  // The first parent set creates the attached record; later calls reuse it and change only its
  // pointer.
  if (!a) {
    a = new mAttachableEntity;
    attachData(tag, a);
  }
  a->e = p;
  treeChanged(this);
  if (parentChangesKept) noteParentChange(this);
}

mEntity* mEntity::parent() {
  const mAttachableData* a = getData(KORA_Util::Instance()->parentId);
  return a ? static_cast<const mAttachableEntity*>(a)->e : nullptr;
}

mEntity* mEntity::root() {
  mEntity* r = this;
  // Follows parent links until an entity with no parent remains. An entity without a parent is its
  // own root.
  for (mEntity* p = r->parent(); p; p = p->parent()) r = p;
  return r;
}

void mEntity::deleteParent() {
  const unsigned int tag = KORA_Util::Instance()->parentId;
  treeChanged(this);  // the tree it leaves
  if (getData(tag)) deleteData(tag);
  treeChanged(this);  // a text kept for it as a root before
  if (parentChangesKept) noteParentChange(this);
}

void recur_get_leaves(mEntity* e, std::list<mEntity*>& leaves, int d) {
  walkRefinementTree(e, d, [&](mEntity* x, int) {
    const mAdjacencyContainer* children = x->getAdjacencyList(d);
    // An entity with no children list of dimension d, or an empty one, is a leaf.
    if (!children || children->empty()) leaves.push_back(x);
    return true;
  });
}

void recur_get_all(mEntity* e, std::list<mEntity*>& all, int d) {
  walkRefinementTree(e, d, [&](mEntity* x, int) {
    all.push_back(x);
    return true;
  });
}

void mEntity::getLeaves(std::list<mEntity*>& leaves) { recur_get_leaves(this, leaves, getLevel()); }

void mEntity::getAllSubTree(std::list<mEntity*>& all) { recur_get_all(this, all, getLevel()); }

void mEntity::attachFastData(mAttachableData* d) {
  // Attaching the data already held must not delete it, since it would then point to freed memory.
  if (d == fastData) return;
  delete fastData;
  fastData = d;
}

void mEntity::deleteFastData() {
  delete fastData;
  fastData = nullptr;
}

}  // namespace KORA
