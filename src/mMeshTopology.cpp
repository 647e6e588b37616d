// Model topology derived from the classification of a mesh: two model
// entities are adjacent when a mesh entity on one has a sub-entity on the other.
#include <fstream>
#include <ostream>

#include "KORA_Util.h"
#include "gEntity.h"
#include "mMesh.h"
#include "mEdge.h"
#include "mVertex.h"

namespace KORA {

void connectForDimK(mMesh* m, int k) {
  for (mEntityHashTableIterator it = m->beginall(k), last = m->endall(k); it != last; ++it) {
    mEntity* e = *it;
    if (!e->isAdjacencyCreated(k - 1)) continue;
    gEntity* g = e->getClassification();
    const int n = e->size(k - 1);
    for (int i = 0; i < n; ++i) {
      gEntity* h = e->get(k - 1, i)->getClassification();
      if (!g || !h) continue;  // unclassified entities carry no model information
      g->add(h);
      h->add(g);
    }
  }
}

namespace {

// The functor's work on a face whose vertices are all known: each edge
// (vertex i to vertex i + 1) is looked up through the mesh's reusable probe
// instead of a fresh edge made and dropped per side. Edges not in the mesh are
// left out, as the functor leaves them; false when a vertex is missing.
bool linkFaceEdges(mMesh* m, mEntity* f) {
  mVertex* v[4];
  const int n = f->getNbTemplates(1);
  if (n < 1 || n > 4) return false;
  for (int i = 0; i < n; ++i)
    if (!(v[i] = static_cast<mVertex*>(f->get(0, i)))) return false;
  gEntity* gf = f->getClassification();
  for (int i = 0; i < n; ++i) {
    mEntity* q = m->getEdge(v[i], v[(i + 1) % n]);
    if (!q) continue;
    gEntity* gq = q->getClassification();
    if (gf && (!gq || gf->getLevel() < gq->getLevel())) q->classify(gf);
    f->add(q);
  }
  return true;
}

}  // namespace

void buildForDimK(mMesh* m, int k) {
  createDownwardFunctor f(k - 1, 0, m, false, false);
  for (mEntityHashTableIterator it = m->beginall(k), last = m->endall(k); it != last; ++it) {
    mEntity* e = *it;
    if (k == 2 && !e->isAdjacencyCreated(1) && linkFaceEdges(m, e)) continue;
    f(e);
  }
}

void PrintTopology(mMesh* m, std::ostream& out) {
  for (mMesh::giter it = m->begin(); it != m->end(); ++it) {
    gEntity* g = *it;
    out << "Ge(" << g->getLevel() << "," << g->getId() << "," << g->getTag() << ") <=> ";
    for (gEntity::iter a = g->begin(); a != g->end(); ++a)
      out << "Ge(" << (*a)->getLevel() << "," << (*a)->getId() << "," << (*a)->getTag() << ") ";
    out << "\n";
  }
}

void KORA_Util::BuildGTopology(mMesh* m) {
  const int d = m->getDim();
  for (int k = 2; k <= d; ++k) buildForDimK(m, k);
  for (int i = 0; i < d; ++i) m->modifyState(i, i + 1, true, 0);
  for (int k = 1; k <= d; ++k) connectForDimK(m, k);
  for (int i = 0; i < d; ++i) m->modifyState(i, i + 1, false, 0);
  for (int k = 2; k <= d; ++k) m->modifyState(k, k - 1, false, 0);
  m->reduceToMinumumRepresentation();
}

void KORA_Util::print_topology(const char* fileName, mMesh* m) {
  std::ofstream out(fileName);
  if (!out) return;
  PrintTopology(m, out);
}

}  // namespace KORA
