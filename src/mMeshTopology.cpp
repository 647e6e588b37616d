// Model topology derived from the classification of a mesh: two model
// entities are adjacent when a mesh entity on one has a sub-entity on the other.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <ostream>
#include <vector>

#include "KORA_MeshFiles.h"
#include "KORA_Util.h"
#include "gEntity.h"
#include "mMesh.h"
#include "mPrefetchWalk.h"
#include "mEdge.h"
#include "mVertex.h"

namespace KORA {

namespace {

// The entities of dimension k in the table's order. A walk over the copy can
// ask for entities further on ahead; the table is not changed by the passes
// below.
std::vector<mEntity*> entitiesOf(mMesh* m, int k) {
  std::vector<mEntity*> all;
  all.reserve(static_cast<std::size_t>(m->size(k)));
  for (mEntityHashTableIterator it = m->beginall(k), last = m->endall(k); it != last; ++it)
    all.push_back(*it);
  return all;
}

// Asks for the entity `far` places on and for the list of dimension d of the
// one `near` places on (read from its now-fetched record).
inline void fetchAhead(const std::vector<mEntity*>& all, std::size_t i, int d) {
  const std::size_t far = 16, near = 8;
  if (i + far < all.size()) {
    const char* e = reinterpret_cast<const char*>(all[i + far]);
    __builtin_prefetch(e);
    __builtin_prefetch(e + 64);
  }
  if (i + near < all.size())
    if (const mAdjacencyContainer* l = all[i + near]->getAdjacencyList(d))
      if (const void* b = l->block()) __builtin_prefetch(b);
}

// The model links of one entity of dimension k through its list of dimension
// k - 1.
inline void connectOne(mEntity* e, int k) {
  if (!e->isAdjacencyCreated(k - 1)) return;
  gEntity* g = e->getClassification();
  const int n = e->size(k - 1);
  for (int i = 0; i < n; ++i) {
    gEntity* h = e->get(k - 1, i)->getClassification();
    if (!g || !h) continue;  // unclassified entities carry no model information
    g->add(h);
    h->add(g);
  }
}

}  // namespace

void connectForDimK(mMesh* m, int k) {
  for (mEntityHashTableIterator it = m->beginall(k), last = m->endall(k); it != last; ++it)
    connectOne(*it, k);
}

namespace {

// The vertices of the mesh's edges, as a filter of pointer hashes: a face side
// whose two vertices are not both marked has no edge in the mesh, and is
// passed over without a look-up. A false positive only costs that look-up.
class EdgeVertexFilter {
 public:
  explicit EdgeVertexFilter(mMesh* m) {
    std::size_t n = 64;
    while (n < 16 * static_cast<std::size_t>(m->size(1)) + 64) n *= 2;
    bits_.assign(n / 64, 0);
    mask_ = n - 1;
    for (mEntityHashTableIterator it = m->beginall(1), last = m->endall(1); it != last; ++it) {
      mEntity* e = *it;
      const int nv = e->size(0);
      for (int i = 0; i < nv; ++i) mark(e->get(0, i));
    }
  }
  bool marked(const mEntity* v) const {
    const std::size_t h = slot(v);
    return (bits_[h >> 6] >> (h & 63)) & 1u;
  }

 private:
  std::size_t slot(const mEntity* v) const {
    const std::uint64_t p = reinterpret_cast<std::uintptr_t>(v);
    return static_cast<std::size_t>(((p >> 4) * 0x9E3779B97F4A7C15ull) >> 20) & mask_;
  }
  void mark(const mEntity* v) {
    if (!v) return;
    const std::size_t h = slot(v);
    bits_[h >> 6] |= std::uint64_t(1) << (h & 63);
  }
  std::vector<std::uint64_t> bits_;
  std::size_t mask_ = 0;
};

// The functor's work on a face whose vertices are all known: each edge
// (vertex i to vertex i + 1) is looked up through the mesh's reusable probe
// instead of a fresh edge made and dropped per side. Edges not in the mesh are
// left out, as the functor leaves them; false when a vertex is missing.
bool linkFaceEdges(mMesh* m, const EdgeVertexFilter& onEdges, mEntity* f) {
  mVertex* v[4];
  const int n = f->getNbTemplates(1);
  if (n < 1 || n > 4) return false;
  for (int i = 0; i < n; ++i)
    if (!(v[i] = static_cast<mVertex*>(f->get(0, i)))) return false;
  gEntity* gf = f->getClassification();
  for (int i = 0; i < n; ++i) {
    mVertex* a = v[i];
    mVertex* b = v[(i + 1) % n];
    if (!onEdges.marked(a) || !onEdges.marked(b)) continue;
    mEntity* q = m->getEdge(a, b);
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
  std::unique_ptr<EdgeVertexFilter> onEdges;
  if (k == 2) onEdges = std::make_unique<EdgeVertexFilter>(m);
  // The functor only looks entities up (it makes none), so the copy stays
  // the table's content throughout.
  const std::vector<mEntity*> all = entitiesOf(m, k);
  for (std::size_t i = 0; i < all.size(); ++i) {
    fetchAhead(all, i, 0);
    mEntity* e = all[i];
    if (k == 2 && !e->isAdjacencyCreated(1) && linkFaceEdges(m, *onEdges, e)) continue;
    f(e);
  }
}

namespace {

// Puts one side on the model entity of dimension dim - 1 of its element's id
// when it bounds that element alone and lies on no entity below dim; true
// when it was moved.
bool classifyBoundarySide(mMesh* m, mEntity* side, int dim) {
  if (!side || side->getLevel() != dim - 1 || !side->isAdjacencyCreated(dim)) return false;
  if (side->size(dim) != 1) return false;
  const gEntity* g = side->getClassification();
  if (g && g->getLevel() < dim) return false;
  const gEntity* region = side->get(dim, 0)->getClassification();
  if (!region) return false;
  gEntity* boundary = m->getGEntity(region->getId(), dim - 1);
  side->classify(boundary);
  // Its vertices, and in 3-D its edges (when the face lists them: a face
  // without that list would make a fresh edge per call), unless they lie on
  // a model face, edge or vertex already.
  for (int k = 0; k < dim - 1; ++k) {
    if (k > 0 && !side->isAdjacencyCreated(k)) continue;
    const int n = side->size(k);
    for (int i = 0; i < n; ++i) {
      mEntity* q = side->get(k, i);
      if (!q) continue;
      const gEntity* gq = q->getClassification();
      if (!gq || gq->getLevel() > dim - 1) q->classify(boundary);
    }
  }
  return true;
}

}  // namespace

int classifyUnrecordedBoundary(mMesh* m, const std::vector<mEntity*>& sides) {
  const int dim = m ? m->getDim() : 0;
  if (dim != 2 && dim != 3) return 0;
  int moved = 0;
  for (mEntity* side : sides) moved += classifyBoundarySide(m, side, dim);
  return moved;
}

int classifyUnrecordedBoundary(mMesh* m) {
  const int dim = m ? m->getDim() : 0;
  if (dim != 2 && dim != 3) return 0;
  int moved = 0;
  // Every side's list of elements is read (its count): asked for ahead.
  walkPrefetched(
      m->beginall(dim - 1), m->endall(dim - 1), [](mEntity* e) { prefetchLists(e); }, [](mEntity*) {},
      [&](mEntity* side) { moved += classifyBoundarySide(m, side, dim); });
  return moved;
}

namespace {

// Links two model entities both ways in the model topology.
void linkModel(gEntity* a, gEntity* b) {
  if (!a || !b || a == b) return;
  a->add(b);
  b->add(a);
}

// Puts the entities of dimension below dim - 1 around `side` that lie on no
// entity of level dim - 1 or lower onto g.
void classifyClosure(mEntity* side, int dim, gEntity* g) {
  for (int k = 0; k < dim - 1; ++k) {
    if (k > 0 && !side->isAdjacencyCreated(k)) continue;
    for (int i = 0, n = side->size(k); i < n; ++i) {
      mEntity* q = side->get(k, i);
      if (!q) continue;
      const gEntity* gq = q->getClassification();
      if (!gq || gq->getLevel() > dim - 1) q->classify(g);
    }
  }
}

// The model entities of level dim of the two elements beside a side that
// lies between two materials, in a and b; false for any other side.
bool betweenMaterials(mEntity* side, int dim, gEntity*& a, gEntity*& b) {
  if (!side->isAdjacencyCreated(dim) || side->size(dim) != 2) return false;
  a = side->get(dim, 0)->getClassification();
  b = side->get(dim, 1)->getClassification();
  return a && b && a != b && a->getLevel() == dim && b->getLevel() == dim;
}

}  // namespace

int classifyModelInterfaces(mMesh* m) {
  const int dim = m ? m->getDim() : 0;
  if (dim != 2 && dim != 3) return 0;
  int moved = 0;
  // Sides between elements of two model entities (two materials) go onto a
  // model entity one level below, of the smaller id, with their closure.
  // A whole-mesh walk that reads each entity's upward list and the entities
  // it lists: both asked for ahead (the entities lie in memory in creation
  // order, not in that of the walk).
  const auto walk = [m](int k, auto visit) {
    walkPrefetched(
        m->beginall(k), m->endall(k), [](mEntity* e) { prefetchLists(e); },
        [k](mEntity* e) { prefetchListed(e, k + 1); }, visit);
  };
  walk(dim - 1, [&](mEntity* side) {
    const gEntity* g = side->getClassification();
    if (g && g->getLevel() < dim) return;
    gEntity *a, *b;
    if (!betweenMaterials(side, dim, a, b)) return;
    gEntity* between = m->getGEntity(std::min(a->getId(), b->getId()), dim - 1);
    linkModel(between, a);
    linkModel(between, b);
    side->classify(between);
    classifyClosure(side, dim, between);
    ++moved;
  });
  // Where model entities of level k + 1 meet, end, or run on from one into
  // another, an entity of dimension k lies on a model entity of level k:
  // anything but two entities of one model entity of level k + 1 around it
  // (in 3-D edges first, so that the vertices see the model edges).
  for (int k = dim - 2; k >= 0; --k) {
    walk(k, [&](mEntity* e) {
      gEntity* g = e->getClassification();
      if (!g || g->getLevel() <= k || !e->isAdjacencyCreated(k + 1)) return;
      int count = 0;
      gEntity* first = nullptr;
      bool several = false;
      for (int i = 0, n = e->size(k + 1); i < n; ++i) {
        gEntity* h = e->get(k + 1, i)->getClassification();
        if (!h || h->getLevel() != k + 1) continue;
        ++count;
        if (!first)
          first = h;
        else if (h != first)
          several = true;
      }
      if (count == 0) return;
      if (count == 2 && !several) {
        if (g->getLevel() > k + 1) {
          e->classify(first);
          ++moved;
        }
        return;
      }
      gEntity* junction = m->getGEntity(g->getLevel() == k + 1 ? g->getId() : first->getId(), k);
      for (int i = 0, n = e->size(k + 1); i < n; ++i) {
        gEntity* h = e->get(k + 1, i)->getClassification();
        if (h && h->getLevel() == k + 1) linkModel(junction, h);
      }
      e->classify(junction);
      ++moved;
    });
  }
  return moved;
}

int settleMaterialInterfaces(mMesh* m) {
  const int dim = m ? m->getDim() : 0;
  if (dim != 2 && dim != 3) return 0;
  int moved = 0;
  // Each side's upward list and the elements it lists asked for ahead: the
  // sides lie in memory in creation order, not in that of the walk.
  walkPrefetched(
      m->beginall(dim - 1), m->endall(dim - 1), [](mEntity* e) { prefetchLists(e); },
      [dim](mEntity* e) { prefetchListed(e, dim); },
      [&](mEntity* side) {
        const gEntity* g = side->getClassification();
        if (!g || g->getLevel() != dim) return;
        gEntity *a, *b;
        if (!betweenMaterials(side, dim, a, b)) return;
        gEntity* larger = a->getId() > b->getId() ? a : b;
        if (g == larger) return;
        side->classify(larger);
        ++moved;
      });
  return moved;
}

int restoreListedModelLevels(mMesh* m) { return restoreListedModelLevels(m, nullptr); }

int restoreListedModelLevels(mMesh* m, const std::vector<mEntity*>* const* every) {
  const int dim = m ? m->getDim() : 0;
  if (dim != 2 && dim != 3) return 0;
  // Each pass visits the leaves of one dimension and reads their neighbours
  // one dimension up (each entity's outcome depends on those neighbours
  // alone, never on an entity the same pass moves, so the order of the
  // visits does not matter). A dimension whose every entity is listed is
  // taken in the list's order (a reader's order of making, which is their
  // order in memory); otherwise the walks go in the table's order and ask
  // for the lists and the neighbours' records ahead.
  const auto listed = [m, every](int k) -> const std::vector<mEntity*>* {
    const std::vector<mEntity*>* list = every ? every[k] : nullptr;
    if (!list || list->empty() || list->size() != static_cast<std::size_t>(m->size(k))) return nullptr;
    return list;
  };
  const auto leaves = [m, &listed](int k, auto visit) {
    if (const std::vector<mEntity*>* list = listed(k)) {
      for (mEntity* e : *list)
        if (isLeaf(e)) visit(e);
      return;
    }
    walkPrefetched(
        m->beginall(k), m->endall(k), [](mEntity* e) { prefetchLists(e); },
        [k](mEntity* e) {
          if (isLeaf(e)) prefetchListed(e, k + 1);
        },
        [&visit](mEntity* e) {
          if (isLeaf(e)) visit(e);
        });
  };
  // Only a mesh whose every inner side has a record of its own (a plain
  // walk: on any other mesh it ends at the first inner side).
  bool anyInner = false;
  const auto inner = [&anyInner, dim](mEntity* side) {
    if (!side->isAdjacencyCreated(dim) || side->size(dim) != 2) return true;
    const gEntity* g = side->getClassification();
    if (!g || g->getLevel() != dim - 1) return false;
    anyInner = true;
    return true;
  };
  if (const std::vector<mEntity*>* list = listed(dim - 1)) {
    for (mEntity* side : *list)
      if (isLeaf(side) && !inner(side)) return 0;
  } else {
    for (mLeavesIterator it = m->begin(dim - 1), last = m->end(dim - 1); it != last; ++it)
      if (!inner(*it)) return 0;
  }
  if (!anyInner) return 0;
  int moved = 0;
  // Sides between two elements of the side's id, and sides between two
  // materials that carry the larger id (settleMaterialInterfaces).
  leaves(dim - 1, [&](mEntity* side) {
    if (side->size(dim) != 2) return;
    const gEntity* g = side->getClassification();
    gEntity* a = side->get(dim, 0)->getClassification();
    gEntity* b = side->get(dim, 1)->getClassification();
    if (!a || !b || a->getLevel() != dim || b->getLevel() != dim) return;
    gEntity* larger = a->getId() >= b->getId() ? a : b;
    if (larger->getId() == g->getId()) {
      side->classify(larger);
      ++moved;
    }
  });
  // Edges of a 3-D mesh: onto the model face of their id that their boundary
  // faces lie on, or, inside, onto the region of their id.
  if (dim == 3) {
    leaves(1, [&](mEntity* edge) {
      const gEntity* g = edge->getClassification();
      if (!g || g->getLevel() != 1 || !edge->isAdjacencyCreated(2)) return;
      const int id = g->getId();
      gEntity* face = nullptr;
      gEntity* region = nullptr;
      bool faces = false, sameFaces = true, sameRegions = true;
      for (int i = 0, n = edge->size(2); i < n; ++i) {
        gEntity* h = edge->get(2, i)->getClassification();
        if (!h) continue;
        if (h->getLevel() <= 2) {
          faces = true;
          if (h->getLevel() == 2 && h->getId() == id)
            face = h;
          else
            sameFaces = false;
        } else {
          if (h->getId() == id && (!region || region == h))
            region = h;
          else
            sameRegions = false;
        }
      }
      gEntity* to = faces ? (sameFaces ? face : nullptr) : (sameRegions ? region : nullptr);
      if (to) {
        edge->classify(to);
        ++moved;
      }
    });
  }
  // Vertices not on a model vertex: the lowest model entity of their edges,
  // the one of their own id among equals.
  leaves(0, [&](mEntity* v) {
    gEntity* g = v->getClassification();
    if (!g || g->getLevel() == 0 || !v->isAdjacencyCreated(1)) return;
    gEntity* best = nullptr;
    for (int i = 0, n = v->size(1); i < n; ++i) {
      gEntity* h = v->get(1, i)->getClassification();
      if (!h) continue;
      if (!best || h->getLevel() < best->getLevel() ||
          (h->getLevel() == best->getLevel() && h->getId() == g->getId() && best->getId() != g->getId()))
        best = h;
    }
    if (best && best != g) {
      v->classify(best);
      ++moved;
    }
  });
  return moved;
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
  // The links below read downward lists only. The upward lists are still
  // built and dropped: the pooled blocks they leave free take the lists made
  // later for the cells, and the time steps ran some 10 % slower without them.
  for (int i = 0; i < d; ++i) m->modifyState(i, i + 1, true, 0);
  if (d >= 1) connectForDimK(m, 1);
  for (int i = 0; i < d; ++i) m->modifyState(i, i + 1, false, 0);
  // Each entity of dimension 2 and up gives its model links and then drops
  // its list of the dimension below, in one walk: no other entity's links
  // read that list.
  for (int k = 2; k <= d; ++k) {
    const std::vector<mEntity*> all = entitiesOf(m, k);
    for (std::size_t i = 0; i < all.size(); ++i) {
      fetchAhead(all, i, k - 1);
      connectOne(all[i], k);
      all[i]->deleteAdjacencies(k - 1);
    }
  }
  m->reduceToMinumumRepresentation();
}

void KORA_Util::print_topology(const char* fileName, mMesh* m) {
  topologyWritten = true;
  topologyError = 0;
  errno = 0;
  std::ofstream out(fileName);
  if (out) {
    PrintTopology(m, out);
    out.close();
  }
  if (!out) {
    topologyWritten = false;
    topologyError = errno;
  }
}

}  // namespace KORA
