// Creation and removal of adjacency lists between two dimensions.
#include <list>

#include "gEntity.h"
#include "mEdge.h"
#include "mVertex.h"
#include "mMesh.h"
#include "mPrefetchWalk.h"

namespace KORA {

namespace {

// Takes q as e's sub-entity: e's classification passes to q when it is the
// lower one.
void linkFound(mEntity* e, mEntity* q, bool upward, int room = 1) {
  gEntity* ge = e->getClassification();
  gEntity* gq = q->getClassification();
  if (ge && (!gq || ge->getLevel() < gq->getLevel())) q->classify(ge);
  e->add(q, room);
  if (upward) q->appendUnique(e);
}

}  // namespace

void createDownwardFunctor::operator()(mEntity* e) const {
  if (e->isAdjacencyCreated(dim)) return;
  const int n = e->getNbTemplates(dim);
  if (dim == 1 && e->getLevel() == 2) {
    // A face's edges: looked up by their two vertices first, so that an edge
    // the mesh has already costs no new edge made and dropped again.
    mVertex* v[4];
    bool all = n <= 4;
    for (int i = 0; all && i < n; ++i) all = (v[i] = static_cast<mVertex*>(e->get(0, i))) != nullptr;
    if (all) {
      constexpr int kRoom = 4;
      for (int i = 0; i < n; ++i) {
        mVertex* a = v[i];
        mVertex* b = v[(i + 1) % n];
        // The face's list is made with room for all its edges at once: four,
        // the room growth would reach, so that its blocks stay of the size
        // that lists grown one entry at a time free and take again.
        if (mEdge* q = mesh->getEdge(a, b)) {
          linkFound(e, q, upward, kRoom);
          continue;
        }
        if (!create) continue;
        mEdge* t = new mEdge(a, b, e->getClassification());
        e->add(t, kRoom);
        if (upward) t->appendUnique(e);
        mesh->add(t);
      }
      return;
    }
  }
  for (int i = 0; i < n; ++i) {
    mEntity* t = e->getTemplate(i, dim, with);
    if (!t) continue;  // a template the element cannot give
    mEntity* q = mesh->find(t);
    if (!q) {
      if (!create) {
        delete t;
        continue;
      }
      e->add(t);
      if (upward) t->appendUnique(e);
      mesh->add(t);
      continue;
    }
    linkFound(e, q, upward);
    if (q != t) delete t;
  }
}

void createUpwardFunctor::operator()(mEntity* e) const {
  if (!e->isAdjacencyCreated(dim)) return;
  const int n = e->size(dim);
  std::list<mEntity*> leaves;
  for (int i = 0; i < n; ++i) {
    mEntity* d = e->get(dim, i);
    if (!d->isAdjacencyCreated(d->getLevel())) {
      d->appendUnique(e);  // d is its own only leaf
      continue;
    }
    leaves.clear();
    d->getLeaves(leaves);
    for (mEntity* leaf : leaves) leaf->appendUnique(e);
  }
}

void deleteAdjFunctor::operator()(mEntity* e) const { e->deleteAdjacencies(dim); }

void mMesh::modifyState(int from, int to, bool state, int with) {
  upwardExact_ = false;
  if (!state) {
    // The lists' blocks go back to the pools in the walk's order, asked for
    // ahead.
    deleteAdjFunctor f(to);
    walkPrefetched(
        beginall(from), endall(from), [](mEntity* e) { prefetchLists(e); }, [](mEntity*) {},
        [&f](mEntity* e) { f(e); });
  } else if (from > to) {
    // In the table's order, as a plain walk; each entity's lists and the
    // vertices they lead to are asked for ahead (a large mesh's entities lie
    // in memory in creation order, not in that of the walk).
    createDownwardFunctor f(to, with, this, true, false);
    walkPrefetched(
        beginall(from), endall(from), [](mEntity* e) { prefetchLists(e); },
        [](mEntity* e) { prefetchListed(e, 0); }, [&f](mEntity* e) { f(e); });
  } else if (from < to) {
    // The leaves of the walk of dimension to, their lists and the entities
    // of dimension from that they list asked for ahead.
    createUpwardFunctor f(from);
    walkPrefetched(
        beginall(to), endall(to), [](mEntity* e) { prefetchLists(e); },
        [from](mEntity* e) {
          if (isLeaf(e)) prefetchListed(e, from);
        },
        [&f](mEntity* e) {
          if (isLeaf(e)) f(e);
        });
  }
}

}  // namespace KORA
