/*
 * Implements a C-style handle interface over the mesh database: lists, mesh handles and iterators,
 * adjacency queries, entity creation and removal, classification, attached data and marks, model
 * adjacency, orientation and edge collapse. A mesh and its model are one object here: MS_newMesh
 * returns a given model as the mesh, and M_model returns the mesh itself. Adjacency queries hand
 * back a new fakeList that the caller frees with PList_delete. An entity that the database derives
 * rather than stores (a template) is deleted through releaseTemplate once it has been read.
 * E_colaps records classifications by sorted vertex key before anything changes, builds the new
 * entities, calls the callback, removes the old ones, and then rebuilds and classifies the lower
 * entities.
 */
#include "KORA.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>

#include "KORA_Util.h"
#include "KORA_internal.h"
#include "mEdge.h"
#include "mException.h"
#include "mFace.h"
#include "mMesh.h"
#include "mTet.h"
#include "mVertex.h"
#include "../geometry/LagrangeMapping.h"

namespace KORA {

// ===================================================================== lists

namespace {
// Only its address is used: it marks a walk as started.
char totalgarbage;
}  // namespace

// The cursor lives in the list, not in the caller's iterator, so two walks on one list at once
// share it. A null *iter restarts at item 0 and sets *iter to the marker. Reaching the end returns
// null and rewinds the cursor. Example: for items [a, b], calls return a, b, then null. A stored
// null item also reads as an end.
void* fakeList::next(void** iter) {
  if (!*iter) {
    cursor = 0;
    *iter = &totalgarbage;
  }
  // A cursor at or past the end (the list may have been shortened) ends the walk.
  if (cursor < 0 || cursor >= static_cast<int>(items.size())) {
    cursor = 0;
    return nullptr;
  }
  return items[cursor++];
}

pPList PList_new() { return new fakeList; }

pPList PList_newCopy(pPList l) { return new fakeList(*l); }

void PList_delete(pPList l) { delete l; }

int PList_size(pPList l) { return static_cast<int>(l->items.size()); }

// There is no bounds check, so i must lie in [0, PList_size(l)).
void* PList_item(pPList l, int i) { return l->items[i]; }

void* PList_next(pPList l, void** iter) { return l->next(iter); }

pPList PList_append(pPList l, void* item) {
  l->items.push_back(item);
  return l;
}

// This is a linear search, so every PList_appUnique costs a pass over the list.
int PList_inList(pPList l, void* item) {
  return std::find(l->items.begin(), l->items.end(), item) != l->items.end() ? 1 : 0;
}

pPList PList_appUnique(pPList l, void* item) {
  if (!PList_inList(l, item)) l->items.push_back(item);
  return l;
}

pPList PList_appPListUnique(pPList l, pPList other) {
  for (int i = 0; i < PList_size(other); ++i) PList_appUnique(l, other->items[i]);
  return l;
}

// Every occurrence of item is removed, not only the first.
void PList_remItem(pPList l, void* item) {
  l->items.erase(std::remove(l->items.begin(), l->items.end(), item), l->items.end());
}

// Because this goes through PList_remItem, later copies of the first item go too. Example: [a, b,
// a] becomes [b].
void PList_remFirst(pPList l) {
  if (l->items.empty()) return;
  PList_remItem(l, l->items.front());
}

void PList_clear(pPList l) { l->items.clear(); }

// ==================================================== meshes and handles

std::list<mMesh*> allMeshes;

void MS_init() {}

void MS_exit() {}

// A non-null model is itself the mesh and is returned unchanged, so no second mesh is made or
// registered for it.
pMesh MS_newMesh(pGModel model) {
  if (model) return model;
  mMesh* m = new mMesh(1);
  allMeshes.push_back(m);
  return m;
}

pGModel M_model(pMesh m) { return m; }

bool isThisAMesh(void* p) {
  return std::find(allMeshes.begin(), allMeshes.end(), static_cast<mMesh*>(p)) != allMeshes.end();
}

void M_delete(pMesh m) {
  if (!m) return;
  allMeshes.remove(m);
  delete m;
}

// Always reports 1. Nothing here checks the result of the import.
int M_load(pMesh m, const char* fileName) {
  KORA_Util::Instance()->import(fileName, m);
  return 1;
}

void M_save_topology(const char* fileName, pMesh m) {
  KORA_Util::Instance()->print_topology(fileName, m);
}

// The extension is always appended. Example: "out" is written to "out.msh".
void M_writeSMS(pMesh m, const char* name) {
  const std::string file = std::string(name) + ".msh";
  KORA_Util::Instance()->ex_port(file.c_str(), m, true);
}

int M_numRegions(pMesh m) { return m->size(3); }
int M_numFaces(pMesh m) { return m->size(2); }
int M_numEdges(pMesh m) { return m->size(1); }
int M_numVertices(pMesh m) { return m->size(0); }
// Unsupported operations throw a plain int rather than an mException.
int M_numPoints(pMesh) { throw 1; }

RIter M_regionIter(pMesh m) { return m->getEntities().NewIterator(3, -2); }
FIter M_faceIter(pMesh m) { return m->getEntities().NewIterator(2, -2); }
EIter M_edgeIter(pMesh m) { return m->getEntities().NewIterator(1, -2); }
VIter M_vertexIter(pMesh m) { return m->getEntities().NewIterator(0, -2); }

pRegion RIter_next(RIter it) { return it->next(); }
pFace FIter_next(FIter it) { return it->next(); }
pEdge EIter_next(EIter it) { return it->next(); }
pVertex VIter_next(VIter it) { return it->next(); }

void RIter_reset(RIter it) { it->reset(); }
void FIter_reset(FIter it) { it->reset(); }
void EIter_reset(EIter it) { it->reset(); }
void VIter_reset(VIter it) { it->reset(); }

// The face, edge and vertex forms pass their iterator to RIter_delete, so all four iterator kinds
// share one type. The iterator is handed back to the container that made it.
void RIter_delete(RIter it) { it->getContainer()->DeleteIterator(it); }
void FIter_delete(FIter it) { RIter_delete(it); }
void EIter_delete(EIter it) { RIter_delete(it); }
void VIter_delete(VIter it) { RIter_delete(it); }

namespace {
// First leaf of a dimension for index 0; any other index is refused.
pEntity firstLeaf(pMesh m, int dim, int i, int line, const char* what) {
  // Any index other than 0 throws an mException allocated with new, so whoever catches it must
  // delete it. Index 0 on an empty dimension gives null.
  if (i != 0) {
    const std::string text = std::string("No random access iterators to ") + what + " in KORA";
    throw new mException(line, "cint/KORA", text.c_str());
  }
  mLeavesIterator it = m->begin(dim);
  return it.end() ? nullptr : *it;
}
}  // namespace

pRegion M_region(pMesh m, int i) { return firstLeaf(m, 3, i, 199, "regions"); }
pFace M_face(pMesh m, int i) { return firstLeaf(m, 2, i, 205, "faces"); }
pEdge M_edge(pMesh m, int i) { return firstLeaf(m, 1, i, 211, "edges"); }
pVertex M_vertex(pMesh m, int i) { return firstLeaf(m, 0, i, 217, "vertices"); }
pRegion M_nextRegion(pMesh, void**) { throw 1; }

// Copies the point's value into the vertex's own point. p stays owned by the caller.
void V_setPoint(pVertex v, pPoint p) { *static_cast<mVertex*>(v)->ppoint() = *p; }

pPoint P_new() { return new mPoint(0.0, 0.0, 0.0); }

void P_delete(pPoint p) { delete p; }

void P_setPos(pPoint p, double x, double y, double z) { p->set(x, y, z); }

double P_x(pPoint p) { return (*p)(0); }
double P_y(pPoint p) { return (*p)(1); }
double P_z(pPoint p) { return (*p)(2); }

// Always 0, which matches E_point refusing every call.
int E_numPoints(pEdge) { return 0; }

pPoint M_createP(pMesh, double, double, double, double*, int, pGEntity) { throw 1; }
void P_setParam1(pPoint p, double t) {
  // Parameter setting works only through the installed geometry services. Without them, or without
  // this entry, an int is thrown.
  const GeometryServices* g = GM_geometryServices();
  if (!g || !g->setParam1) throw 1;
  g->setParam1(p, t);
}

void P_setParam2(pPoint p, double u, double v, int patch) {
  const GeometryServices* g = GM_geometryServices();
  if (!g || !g->setParam2) throw 1;
  g->setParam2(p, u, v, patch);
}

double P_param1(pPoint p) {
  // Without a param1 entry the call throws a heap mException rather than returning a value.
  if (const GeometryServices* g = GM_geometryServices(); g && g->param1) return g->param1(p);
  throw new mException(662, "cint/KORA", "KORA does not implement function P_param1(pPoint)");
}

void P_param2(pPoint p, double* p1, double* p2, int* ptch) {
  if (const GeometryServices* g = GM_geometryServices(); g && g->param2) return g->param2(p, p1, p2, ptch);
  throw new mException(666, "cint/KORA",
                       "KORA does not implement function  P_param2(pPoint, double *p1, double *p2, "
                       "int *ptch)");
}

pPoint E_point(pEdge, int) {
  throw new mException(881, "cint/KORA", "points are not supported on mesh edges, ask zq");
}

// ================================================================ adjacency

namespace cint {

// Vertices are never templates, and neither is anything at or above the owner's level. An edge of
// an owner whose faces are stored counts as real if one of those faces contains it. Example: a
// region with stored faces asked for an edge that is found in one of them gives false.
bool isMadeTemplate(const mEntity* owner, const mEntity* t) {
  if (!t || t->getLevel() == 0 || t->getLevel() >= owner->getLevel()) return false;
  // An edge of a region may be the one its stored faces share.
  if (t->getLevel() == 1 && owner->isAdjacencyCreated(2)) {
    const mAdjacencyContainer* faces = owner->getAdjacencyList(2);
    for (int i = 0; i < faces->size(); ++i)
      if ((*faces)[i] && (*faces)[i]->find(const_cast<mEntity*>(t))) return false;
  }
  return true;
}

bool isFreshTemplate(const mEntity* owner, const mEntity* t) {
  // When the owner stores its list at t's level, the entities come from that list and are real, so
  // only an unstored level can yield a fresh template.
  return t && !owner->isAdjacencyCreated(t->getLevel()) && isMadeTemplate(owner, t);
}

void releaseTemplate(const mEntity* owner, mEntity* t) {
  // Does nothing for null or stored entities. After a template is deleted, t must not be used
  // again.
  if (isFreshTemplate(owner, t)) delete t;
}

namespace {
// collectAdjacent's walk into a list of entities or of a fakeList's items.
template <class Out>
bool collectInto(mEntity* e, int n, Out& out) {
  // An upward request with no stored list is answered by getHigherOrderUpward, whose results are
  // never templates, so false is returned. Otherwise the stored or derived list is read.
  if (e->getLevel() < n && !e->isAdjacencyCreated(n)) {
    mAdjacencyContainer up;
    e->getHigherOrderUpward(n, up);
    out.insert(out.end(), up.begin(), up.end());
    return false;
  }
  // True tells the caller that the items may be templates, each to be passed to releaseTemplate
  // once read.
  const bool templates = !e->isAdjacencyCreated(n);
  const int k = e->size(n);
  out.reserve(out.size() + k);
  for (int i = 0; i < k; ++i) out.push_back(e->get(n, i));
  return templates;
}
}  // namespace

bool collectAdjacent(mEntity* e, int n, std::vector<mEntity*>& out) { return collectInto(e, n, out); }

}  // namespace cint

namespace {
// Straight into the list's items: no second array to copy from.
pPList adjacent(pEntity e, int n) {
  // The unique_ptr frees the list if collecting throws. On success the caller owns the list.
  // Template items are not released here.
  std::unique_ptr<fakeList> l(new fakeList);
  cint::collectInto(e, n, l->items);
  return l.release();
}
}  // namespace

pPList F_vertices(pFace f, int) { return adjacent(f, 0); }
pPList F_edges(pFace f, int, pVertex) { return adjacent(f, 1); }
pPList F_regions(pFace f) { return adjacent(f, 3); }
pPList R_vertices(pRegion r) { return adjacent(r, 0); }
pPList R_edges(pRegion r) { return adjacent(r, 1); }
pPList R_faces(pRegion r) { return adjacent(r, 2); }
pPList E_regions(pEdge e) { return adjacent(e, 3); }
pPList V_faces(pVertex v) { return adjacent(v, 2); }

namespace {
// The walk of mEntity::getHigherOrderUpward into a caller's array; false
// when it does not fit.
bool upwardInto(const mEntity* e, int d, mEntity** out, int room, int& n) {
  // With level d stored, each entity is appended unless out[0..n) already holds it. The check
  // comes before the room test, so a duplicate never uses room.
  if (e->isAdjacencyCreated(d)) {
    const mAdjacencyContainer& l = *e->getAdjacencyList(d);
    for (int i = 0; i < l.size(); ++i) {
      mEntity* x = l[i];
      bool seen = false;
      for (int j = 0; j < n && !seen; ++j) seen = out[j] == x;
      if (seen) continue;
      if (n == room) return false;
      out[n++] = x;
    }
    return true;
  }
  // Otherwise the walk recurses through the lowest stored level above e and returns after that
  // level alone. Example: a vertex that stores edges but not faces collects the faces of its
  // edges, and a face shared by two of those edges is counted once.
  for (int k = e->getLevel() + 1; k <= 3; ++k) {
    if (!e->isAdjacencyCreated(k)) continue;
    const mAdjacencyContainer& l = *e->getAdjacencyList(k);
    for (int i = 0; i < l.size(); ++i)
      if (!upwardInto(l[i], d, out, room, n)) return false;
    return true;
  }
  return true;
}
}  // namespace

// Returns the count written, or -1 when the faces outnumber room. In that case out may already be
// partly filled on the derived path.
int V_facesIn(pVertex v, pFace* out, int room) {
  int n = 0;
  if (v->isAdjacencyCreated(2)) {  // the stored list, as adjacent() reads it
    const int k = v->size(2);
    if (k > room) return -1;
    for (int i = 0; i < k; ++i) out[i] = v->get(2, i);
    return k;
  }
  return upwardInto(v, 2, out, room, n) ? n : -1;
}
pPList V_regions(pVertex v) { return adjacent(v, 3); }

// Returns -1 when room is too small, otherwise the number of vertices copied.
int EN_verticesIn(pEntity e, pVertex* out, int room) {
  // Vertices are never made for the occasion: the stored or derived ones.
  const int k = e->size(0);
  if (k > room) return -1;
  for (int i = 0; i < k; ++i) out[i] = e->get(0, i);
  return k;
}

pRegion F_region(pFace f, int i) {
  // Reads only a stored region list. Without one, or with i out of range, the result is null and
  // nothing is derived.
  const mAdjacencyContainer* l = f->getAdjacencyList(3);
  if (!l || i < 0 || i >= l->size()) return nullptr;
  return (*l)[i];
}

pVertex E_otherVertex(pEdge e, pVertex v) {
  mEntity* a = e->get(0, 0);
  mEntity* b = e->get(0, 1);
  if (v == a) return b;
  if (v == b) return a;
  // v must be one of the edge's two vertices, otherwise a heap mException is thrown.
  throw new mException(675, "cint/KORA", "E_otherVertex failed");
}

// Searches r's faces for one other than f that contains e. Faces passed over are released if they
// are templates. The returned face is not released, and if none matches an exception is thrown.
pFace E_otherFace(pEdge e, pFace f, pRegion r) {
  const int n = r->size(2);
  for (int i = 0; i < n; ++i) {
    mEntity* g = r->get(2, i);
    const bool holds = g != f && g->find(e);
    if (holds) return g;
    cint::releaseTemplate(r, g);
  }
  throw new mException(690, "cint/KORA", "E_otherFace failed");
}

// ============================================= creation and classification

pVertex M_createVP(pMesh m, double x, double y, double z, double*, int, pGEntity g) {
  // The id comes from the mesh's next vertex id. The parameter values and patch are ignored.
  return m->createVertex(m->getNewVertexId(), x, y, z, g);
}

pVertex M_createVP2(pMesh m, double* xyz, double* param, int patch, pGEntity g) {
  return M_createVP(m, xyz[0], xyz[1], xyz[2], param, patch, g);
}

pEdge M_createE(pMesh m, pVertex a, pVertex b, pGEntity g) {
  // The new edge is entered in both vertices' upward lists, so vertex-to-edge queries see it at
  // once.
  mEdge* e = m->createEdge(static_cast<mVertex*>(a), static_cast<mVertex*>(b), g);
  a->add(e);
  b->add(e);
  return e;
}

// Only triangles (3 edges) and quads (4) are made. Any other n returns null and creates nothing.
// The new face is entered in the list of each of its edges.
pFace M_createF(pMesh m, int n, pEdge* edges, int*, pGEntity g) {
  mEdge* e[4];
  for (int k = 0; k < n && k < 4; ++k) e[k] = static_cast<mEdge*>(edges[k]);
  mFace* f = nullptr;
  if (n == 3)
    f = m->createFaceWithEdges(e[0], e[1], e[2], g);
  else if (n == 4)
    f = m->createFaceWithEdges(e[0], e[1], e[2], e[3], g);
  else
    return nullptr;
  for (int k = 0; k < n; ++k) edges[k]->add(f);
  return f;
}

pRegion M_createR(pMesh m, int n, pFace* faces, int*, pGEntity g) {
  // Only tetrahedra are made. Any other face count returns null.
  if (n != 4) return nullptr;
  mTet* t = m->createTetWithFaces(static_cast<mFace*>(faces[0]), static_cast<mFace*>(faces[1]),
                                  static_cast<mFace*>(faces[2]), static_cast<mFace*>(faces[3]), g);
  for (int k = 0; k < 4; ++k) faces[k]->add(t);
  return t;
}

void M_remove(pMesh m, pEntity e, bool del) {
  // A deletion that a running iterator refuses fails before anything changes.
  if (del) m->getEntities().checkDeletion(e);
  const int d = e->getLevel();
  if (d >= 1) {
    if (const mAdjacencyContainer* below = e->getAdjacencyList(d - 1)) {
      // The loop walks a copy of e's lower list rather than the stored list itself.
      const mAdjacencyContainer copy(*below);
      for (int i = 0; i < copy.size(); ++i)
        if (copy[i]) copy[i]->del(e);
    }
  }
  if (del) m->DEL(e);
}

void M_removeRegion(pMesh m, pRegion r) { M_remove(m, r, true); }
void M_removeFace(pMesh m, pFace f) { M_remove(m, f, true); }
void M_removeEdge(pMesh m, pEdge e) { M_remove(m, e, true); }
void M_removeVertex(pMesh m, pVertex v) {
  // A vertex has no lower level to unlink, so it is only checked and deleted.
  m->getEntities().checkDeletion(v);
  m->DEL(v);
}
// Points are not stored apart from vertices, so there is nothing to remove.
void M_removePoint(pMesh, pPoint) {}

pGEntity EN_whatIn(pEntity e) { return e->getClassification(); }
pGEntity R_whatIn(pRegion e) { return EN_whatIn(e); }
pGEntity F_whatIn(pFace e) { return EN_whatIn(e); }
pGEntity E_whatIn(pEdge e) { return EN_whatIn(e); }
pGEntity V_whatIn(pVertex e) { return EN_whatIn(e); }

// Returns -1 for an unclassified entity, otherwise the model entity's level.
int EN_whatInType(pEntity e) {
  const gEntity* g = e->getClassification();
  return g ? g->getLevel() : -1;
}
int R_whatInType(pRegion e) { return EN_whatInType(e); }
int F_whatInType(pFace e) { return EN_whatInType(e); }
int E_whatInType(pEdge e) { return EN_whatInType(e); }
int V_whatInType(pVertex e) { return EN_whatInType(e); }

void R_setWhatIn(pRegion e, pGEntity g) { e->classify(g); }
void F_setWhatIn(pFace e, pGEntity g) { e->classify(g); }
void E_setWhatIn(pEdge e, pGEntity g) { e->classify(g); }
void V_setWhatIn(pVertex e, pGEntity g) { e->classify(g); }

RIter M_classifiedRegionIter(pMesh m, pGEntity g) { return m->getEntities().NewIterator(3, g); }

FIter M_classifiedFaceIter(pMesh m, pGEntity g, int closure) {
  // Closure iteration is not supported, and any nonzero closure throws an int.
  if (closure) throw 1;
  return m->getEntities().NewIterator(2, g);
}

EIter M_classifiedEdgeIter(pMesh m, pGEntity g, int closure) {
  if (closure) throw 1;
  return m->getEntities().NewIterator(1, g);
}

VIter M_classifiedVertexIter(pMesh m, pGEntity g, int closure) {
  if (closure) throw 1;
  return m->getEntities().NewIterator(0, g);
}

// Counts by a full pass over the leaves of dimension dim, comparing each one's classification with
// g.
int M_numClassifiedEntities(pMesh m, pGEntity g, int dim) {
  int n = 0;
  for (mLeavesIterator it = m->begin(dim), last = m->end(dim); it != last; ++it)
    if ((*it)->getClassification() == g) ++n;
  return n;
}

int M_numClassifiedRegions(pMesh m, pGEntity g) { return M_numClassifiedEntities(m, g, 3); }
int M_numClassifiedFaces(pMesh m, pGEntity g) { return M_numClassifiedEntities(m, g, 2); }
int M_numClassifiedEdges(pMesh m, pGEntity g) { return M_numClassifiedEntities(m, g, 1); }
int M_numClassifiedVertices(pMesh m, pGEntity g) { return M_numClassifiedEntities(m, g, 0); }

// Vertices answer with their own id. Other entities read the int stored under idId, and give 0
// when none is stored.
int EN_id(pEntity e) {
  if (e->getLevel() == 0) return e->getId();
  int id = 0;
  EN_getDataInt(e, KORA_Util::Instance()->idId, &id);
  return id;
}

void EN_setID(pEntity e, int id) {
  // Vertex ids come from the vertex itself and cannot be set here.
  if (e->getLevel() == 0) throw 1;
  EN_attachDataInt(e, KORA_Util::Instance()->idId, id);
}

int M_mergeSupported() { return 0; }
void V_merge(pVertex, pVertex) { throw 1; }
void V_merge2(pVertex, pVertex) { throw 1; }
void E_merge(pEdge, pEdge) { throw 1; }
void E_merge2(pEdge, pEdge) { throw 1; }
void F_merge(pFace, pFace) { throw 1; }
void F_merge2(pFace, pFace) { throw 1; }

// ================================================ attached data and marks

const int markIdsFirst = 1000000000;

namespace {

// d as a holder of kind H, or null. Holders are nearly always of exactly
// that kind: a comparison of type records then stands for the search of the
// class hierarchy (marks and numbers are read in every adaptation pass).
template <class H>
H* asHolder(mAttachableData* d) {
  if (!d) return nullptr;
  if (typeid(*d) == typeid(H)) return static_cast<H*>(d);
  return dynamic_cast<H*>(d);
}

// The holder of kind H under the tag, or null (absent, or of another kind).
template <class H>
H* holder(mAttachableDataContainer* c, unsigned int tag) {
  return asHolder<H>(c->getData(tag));
}

// The holder of kind H under the tag, made (or put in place of one of
// another kind) when needed.
template <class H>
H* settable(mAttachableDataContainer* c, unsigned int tag) {
  // A holder of another kind under the same tag is deleted and replaced. Example: setting a double
  // where an int holder sits discards the int.
  mAttachableData* d = c->getData(tag);
  if (H* h = asHolder<H>(d)) return h;
  if (d) c->deleteData(tag);
  H* h = new H;
  c->attachData(tag, h);
  return h;
}

void removeTag(mAttachableDataContainer* c, unsigned int tag) {
  if (c->getData(tag)) c->deleteData(tag);
}

void setInt(mAttachableDataContainer* c, unsigned int tag, int v) { settable<mAttachableInt>(c, tag)->i = v; }
// Returns 0 when the tag is absent or holds another kind, so a stored 0 cannot be told apart from
// no data.
int readInt(mAttachableDataContainer* c, unsigned int tag) {
  const mAttachableInt* h = holder<mAttachableInt>(c, tag);
  return h ? h->i : 0;
}
void setPtr(mAttachableDataContainer* c, unsigned int tag, void* v) {
  settable<mAttachableVoid>(c, tag)->p = v;
}
void* readPtr(mAttachableDataContainer* c, unsigned int tag) {
  const mAttachableVoid* h = holder<mAttachableVoid>(c, tag);
  return h ? h->p : nullptr;
}

// Names registered as marks, in order: a name's mark id is its place plus 1.
std::vector<std::string>& markNames() {
  static std::vector<std::string> names;
  return names;
}

// The attached-data list of a model entity or of a mesh made through the interface.
mAttachableDataContainer* carrierOf(void* handle) {
  // Any handle not found in allMeshes is taken to be a model entity.
  if (isThisAMesh(handle)) return static_cast<mMesh*>(handle);
  return static_cast<gEntity*>(handle);
}

}  // namespace

unsigned int MD_newMeshDataId(const char* name) { return KORA_Util::Instance()->newMeshDataId(name); }

unsigned int MD_lookupMeshDataId(const char* name) { return KORA_Util::Instance()->getMeshDataId(name); }

void MD_deleteMeshDataId(unsigned int id) { KORA_Util::Instance()->releaseMeshDataId(id); }

// The two ints are ignored, and a null name counts as the empty string. A known name returns its
// existing id. Example: registering "a", "b", "a" gives 1, 2, 1.
int MD_registerMark(const char* name, int, int) {
  std::vector<std::string>& names = markNames();
  const std::string n(name ? name : "");
  auto it = std::find(names.begin(), names.end(), n);
  if (it != names.end()) return static_cast<int>(it - names.begin()) + 1;
  names.push_back(n);
  return static_cast<int>(names.size());
}

// An unknown name is registered by this lookup.
int MD_markID(const char* name) { return MD_registerMark(name, 0, 0); }

void EN_setMark(pEntity e, int markId, int value) {
  setInt(e, static_cast<unsigned int>(markIdsFirst + markId), value);
}

int EN_mark(pEntity e, int markId) { return readInt(e, static_cast<unsigned int>(markIdsFirst + markId)); }

void EN_attachDataI(pEntity e, const char* name, int value) { setInt(e, MD_lookupMeshDataId(name), value); }

// Always returns 1, whether or not the data existed before.
int EN_modifyDataI(pEntity e, const char* name, int value) {
  EN_attachDataI(e, name, value);
  return 1;
}

int EN_dataI(pEntity e, const char* name) { return readInt(e, MD_lookupMeshDataId(name)); }

void EN_attachDataP(pEntity e, const char* name, void* value) { setPtr(e, MD_lookupMeshDataId(name), value); }

int EN_modifyDataP(pEntity e, const char* name, void* value) {
  EN_attachDataP(e, name, value);
  return 1;
}

void* EN_dataP(pEntity e, const char* name) { return readPtr(e, MD_lookupMeshDataId(name)); }

void EN_removeData(pEntity e, const char* name) { removeTag(e, MD_lookupMeshDataId(name)); }

void EN_attachDataInt(pEntity e, unsigned int id, int value) { setInt(e, id, value); }

void EN_modifyDataInt(pEntity e, unsigned int id, int value) { setInt(e, id, value); }

// Returns 1 only for a nonzero value, so a stored 0 reports the same as missing data.
int EN_getDataInt(pEntity e, unsigned int id, int* out) {
  *out = readInt(e, id);
  return *out != 0 ? 1 : 0;
}

void EN_attachDataDbl(pEntity e, unsigned int id, double value) {
  settable<mAttachableDouble>(e, id)->d = value;
}

// Always returns 1. When nothing of this kind is stored, *out becomes 0.0.
int EN_getDataDbl(pEntity e, unsigned int id, double* out) {
  const mAttachableDouble* h = holder<mAttachableDouble>(e, id);
  *out = h ? h->d : 0.0;
  return 1;
}

void EN_attachDataPtr(pEntity e, unsigned int id, void* value) { setPtr(e, id, value); }

void EN_modifyDataPtr(pEntity e, unsigned int id, void* value) { setPtr(e, id, value); }

// Returns 0 and leaves *out untouched when no pointer holder is present.
int EN_getDataPtr(pEntity e, unsigned int id, void** out) {
  const mAttachableVoid* h = holder<mAttachableVoid>(e, id);
  if (!h) return 0;
  *out = h->p;
  return 1;
}

void EN_deleteData(pEntity e, unsigned int id) { removeTag(e, id); }

void GEN_attachDataI(pGEntity g, const char* name, int value) { setInt(g, MD_lookupMeshDataId(name), value); }

int GEN_modifyDataI(pGEntity g, const char* name, int value) {
  GEN_attachDataI(g, name, value);
  return 1;
}

int GEN_dataI(pGEntity g, const char* name) { return readInt(g, MD_lookupMeshDataId(name)); }

void GEN_attachDataP(void* handle, const char* name, void* value) {
  const unsigned int tag = MD_lookupMeshDataId(name);
  mAttachableDataContainer* c = carrierOf(handle);
  // Model entities get an info line and a tag already in use gets a warning. In both cases the
  // value is then stored, replacing any old one.
  if (!isThisAMesh(handle)) {
    const gEntity* g = static_cast<gEntity*>(handle);
    std::printf("INFO GEN_attachDataP : attaching data %s to gEntity(%d,%d,%d)\n", name, g->getId(),
                g->getLevel(), g->getTag());
  }
  if (holder<mAttachableVoid>(c, tag))
    std::printf("WARNING  GEN_attachDataP : attaching a data that has already been tagged %s\n", name);
  setPtr(c, tag, value);
}

// Only changes an existing pointer holder and returns 0 when there is none. Unlike
// GEN_attachDataP, it never creates one.
int GEN_modifyDataP(void* handle, const char* name, void* value) {
  mAttachableVoid* h = holder<mAttachableVoid>(carrierOf(handle), MD_lookupMeshDataId(name));
  if (!h) return 0;
  h->p = value;
  return 1;
}

void* GEN_dataP(void* handle, const char* name) { return readPtr(carrierOf(handle), MD_lookupMeshDataId(name)); }

void GEN_removeData(pGEntity g, const char* name) { removeTag(g, MD_lookupMeshDataId(name)); }

void V_setSize(pVertex v, double h) { EN_attachDataDbl(v, KORA_Util::Instance()->sizeId, h); }

// Returns 0.0 for a vertex with no size attached.
double V_size(pVertex v) {
  double h = 0.0;
  EN_getDataDbl(v, KORA_Util::Instance()->sizeId, &h);
  return h;
}

// ================================================= model adjacency lists

namespace {
// Lists the members of g's own collection whose level matches, in stored order. The caller owns
// the returned list.
pPList modelAdjacent(pGEntity g, int level) {
  std::unique_ptr<fakeList> l(new fakeList);
  for (gEntity::iter it = g->begin(); it != g->end(); ++it)
    if ((*it)->getLevel() == level) l->items.push_back(*it);
  return l.release();
}
}  // namespace

pPList GR_faces(pGRegion g) { return modelAdjacent(g, 2); }
pPList GR_edges(pGRegion g) { return modelAdjacent(g, 1); }
pPList GR_vectices(pGRegion g) { return modelAdjacent(g, 0); }
pPList GF_regions(pGFace g) { return modelAdjacent(g, 3); }
// Counts the same entities GF_regions would list, without building a list.
int GF_numRegions(pGFace g) {
  int n = 0;
  for (gEntity::iter it = g->begin(); it != g->end(); ++it)
    if ((*it)->getLevel() == 3) ++n;
  return n;
}
pPList GF_edges(pGFace g) { return modelAdjacent(g, 1); }
pPList GF_vectices(pGFace g) { return modelAdjacent(g, 0); }
pPList GE_regions(pGEdge g) { return modelAdjacent(g, 3); }
pPList GE_faces(pGEdge g) { return modelAdjacent(g, 2); }
pPList GE_vectices(pGEdge g) { return modelAdjacent(g, 0); }
pPList GV_regions(pGVertex g) { return modelAdjacent(g, 3); }
pPList GV_faces(pGVertex g) { return modelAdjacent(g, 2); }
pPList GV_edges(pGVertex g) { return modelAdjacent(g, 1); }

// ======================================================= model mapping file

pGModel GM_createFromParasolidFile(const char* name) {
  mMesh* m = new mMesh(1);
  allMeshes.push_back(m);
  // The stem ends at the first '.'; a name without one is its own stem.
  std::string file(name ? name : "");
  const std::string::size_type dot = file.find('.');
  if (dot != std::string::npos) file.resize(dot);
  file += ".tir";
  std::printf("trying to open %s\n", file.c_str());
  // Every exception from loading is swallowed (an mException is deleted), so a missing or bad file
  // still returns an empty model.
  try {
    KORA_Util::Instance()->setMappingFile(file.c_str(), m);
  } catch (mException* e) {
    delete e;
  } catch (...) {
  }
  return m;
}

// ============================================== orientation and closure

namespace {
// The use rule of the mesh database, with the template of a face or edge
// taken for the occasion released afterwards.
int useOf(pEntity owner, pEntity sub) { return owner->getUse(sub); }

// The sub-entity at index i may be a template. It is released on the normal path and before
// rethrowing, so no path leaks it.
int useByIndex(pEntity owner, int dim, int i) {
  mEntity* s = owner->get(dim, i);
  try {
    const int u = useOf(owner, s);
    cint::releaseTemplate(owner, s);
    return u;
  } catch (...) {
    cint::releaseTemplate(owner, s);
    throw;
  }
}
}  // namespace

int R_faceDir(pRegion r, int i) { return useByIndex(r, 2, i); }
int F_edgeDir(pFace f, int i) { return useByIndex(f, 1, i); }
int R_dirUsingFace(pRegion r, pFace f) { return useOf(r, f); }
int F_dirUsingEdge(pFace f, pEdge e) { return useOf(f, e); }
// Does nothing: face direction is not changed here.
void F_chDir(pFace) {}

int R_inClosure(pEntity e, pEntity x) {
  const int n = x->getLevel();
  // A stored adjacency is searched in place: no list, no template.
  if (e->isAdjacencyCreated(n)) {
    const int k = e->size(n);
    for (int i = 0; i < k; ++i)
      if (e->get(n, i) == x) return 1;
    return 0;
  }
  // The other entities found are released when they may be templates. x itself is never released,
  // since it belongs to the caller.
  std::vector<mEntity*> found;
  const bool templates = cint::collectAdjacent(e, n, found);
  int in = 0;
  for (mEntity* s : found) {
    if (s == x) in = 1;
    else if (templates) cint::releaseTemplate(e, s);
  }
  return in;
}

int E_inClosure(pEntity e, pEntity x) { return R_inClosure(e, x); }
int F_inClosure(pEntity e, pEntity x) { return R_inClosure(e, x); }

// The unit normal through the face's mapping: the third column of the
// inverse Jacobian at the reference centre.
void mapped::F_normalVector(pFace f, int dir, double* n) {
  LagrangeMapping mapping(f);
  double u = 0.0, v = 0.0, w = 0.0;
  mapping.COG(u, v, w);
  mTensor2 inverse(0.0);
  mapping.jacInverse(u, v, w, inverse);
  for (int k = 0; k < 3; ++k) n[k] = static_cast<double>(dir) * inverse(k, 2);
}

// ============================================================ edge collapse

bool lessthan_four_ints::operator()(const four_ints& a, const four_ints& b) const {
  // Lexicographic order on the four ids, first slot first. Equal keys compare false both ways.
  for (int k = 0; k < 4; ++k)
    if (a.i[k] != b.i[k]) return a.i[k] < b.i[k];
  return false;
}

namespace {

// Sorted vertex ids of e, vdel read as vkeep when vdel is given.
four_ints keyOf(pEntity e, pVertex vdel, pVertex vkeep) {
  // Unused slots stay -1, and sorting makes the key independent of vertex order. Example: ids 7,
  // 3, 5 with vdel 7 and vkeep 9 become {9, 3, 5, -1}, which sorts to {-1, 3, 5, 9}.
  four_ints k{{-1, -1, -1, -1}};
  const int n = std::min(e->size(0), 4);
  for (int i = 0; i < n; ++i) {
    mEntity* v = e->get(0, i);
    k.i[i] = (vdel && v == vdel) ? vkeep->getId() : v->getId();
  }
  // Four ids in order by five compare-exchanges (asked for about every
  // entity around both ends of each collapse).
  auto order = [&k](int a, int b) {
    if (k.i[b] < k.i[a]) std::swap(k.i[a], k.i[b]);
  };
  order(0, 1);
  order(2, 3);
  order(0, 2);
  order(1, 3);
  order(1, 2);
  return k;
}

// True when v is one of e's vertices (stored, else from the templates).
bool holds(pEntity e, pVertex v) {
  const int n = e->size(0);
  for (int i = 0; i < n; ++i)
    if (e->get(0, i) == v) return true;
  return false;
}

// The list is cleared before collecting. Templates found by the walk are not released here.
void gather(pVertex v, int n, fakeList& out) {
  out.items.clear();
  cint::collectInto(v, n, out.items);
}

void appendIfNew(pPList l, pEntity e, classifMap& map) {
  // Only the first addition classifies and appends, so an entity met again is left alone.
  if (PList_inList(l, e)) return;
  e->classify(getClassif(map, e));
  PList_append(l, e);
}

// Enters each new edge in the edge lists of its vertices' leaves.
void linkVertices(pPList newEdges) {
  for (void* p : newEdges->items) {
    mEntity* e = static_cast<mEntity*>(p);
    if (!e->isAdjacencyCreated(0)) continue;
    for (int k = 0; k < e->size(0); ++k) {
      mEntity* v = e->get(0, k);
      // A vertex without children is its own only leaf: no list to walk.
      const mAdjacencyContainer* children = v->getAdjacencyList(0);
      // A vertex with children gets the edge on each of its leaves instead.
      if (!children || children->empty()) {
        v->appendUnique(e);
        continue;
      }
      std::list<mEntity*> leaves;
      v->getLeaves(leaves);
      for (mEntity* leaf : leaves) leaf->appendUnique(e);
    }
  }
}

// Removes the old entities, top dimension first, then vdel itself.
void removeOld(pMesh m, std::initializer_list<const fakeList*> lists, pVertex vdel) {
  // Lists are removed in the caller's order (regions, faces, then edges), so each entity is
  // unlinked from its lower neighbours before they go. vdel is removed last.
  for (const fakeList* l : lists)
    for (void* p : l->items) M_remove(m, static_cast<mEntity*>(p), true);
  M_remove(m, vdel, true);
}

// Finds or makes the edges of the new faces, classifies and lists each once,
// and enters them in their vertices' edge lists. In two dimensions an edge
// on a model face that bounds one face only is reported.
void buildEdges(pMesh m, pPList newFaces, pPList newEdges, classifMap& map, bool report) {
  // The new faces' edges are found or made first, in one pass. Reading them afterwards then gives
  // stored entities, not templates.
  const createDownwardFunctor edges(1, 0, m, true, true);
  for (void* p : newFaces->items) edges(static_cast<mEntity*>(p));
  for (void* p : newFaces->items) {
    mEntity* f = static_cast<mEntity*>(p);
    // Only three edges per face are read, so the new faces are taken to be triangles.
    for (int i = 0; i < 3; ++i) {
      mEntity* e = f->get(1, i);
      if (PList_inList(newEdges, e)) continue;
      e->classify(getClassif(map, e));
      const gEntity* ge = e->getClassification();
      if (report && ge && ge->getLevel() == 2 && e->size(2) == 1) {
        std::printf("ahrrrgh ");
        e->print();
      }
      PList_append(newEdges, e);
    }
  }
  linkVertices(newEdges);
}

}  // namespace

// The arrival order is kept for ties, and adding a record invalidates the sorted state for the
// next find.
void classifMap::record(const four_ints& k, gEntity* g) {
  entries_.push_back({k, g, static_cast<int>(entries_.size())});
  ordered_ = false;
}

// Sorts and merges lazily on the first lookup after new records. Each run of equal keys keeps the
// lowest classification level, with null counting as level 4; on a tie the earliest record wins.
// Example: a key recorded with a face-level entity and then an edge-level one keeps the edge-level
// one.
gEntity* const* classifMap::find(const four_ints& k) {
  const lessthan_four_ints less;
  if (!ordered_) {
    // Records of one key side by side in the order they came; each run then
    // reduced to the record that wins, as if they had been met one by one.
    std::sort(entries_.begin(), entries_.end(), [&less](const Entry& a, const Entry& b) {
      if (less(a.key, b.key)) return true;
      if (less(b.key, a.key)) return false;
      return a.order < b.order;
    });
    auto level = [](const gEntity* g) { return g ? g->getLevel() : 4; };
    std::size_t out = 0;
    for (std::size_t i = 0; i < entries_.size();) {
      Entry win = entries_[i];
      std::size_t j = i + 1;
      for (; j < entries_.size() && !less(entries_[i].key, entries_[j].key); ++j)
        if (level(entries_[j].g) < level(win.g)) win.g = entries_[j].g;
      // Merged entries take their new position as their order. Records added later have larger
      // orders, so on the next merge the earlier winners still come first.
      win.order = static_cast<int>(out);
      entries_[out++] = win;
      i = j;
    }
    entries_.resize(out);
    ordered_ = true;
  }
  auto it = std::lower_bound(entries_.begin(), entries_.end(), k,
                             [&less](const Entry& a, const four_ints& key) { return less(a.key, key); });
  // The pointer refers into entries_ and stays valid only until the next record followed by a
  // find.
  return it != entries_.end() && !less(k, it->key) ? &it->g : nullptr;
}

pGEntity getClassif(classifMap& map, pEntity e) {
  // An entity whose key was never recorded keeps its own classification.
  gEntity* const* g = map.find(keyOf(e, nullptr, nullptr));
  return g ? *g : e->getClassification();
}

// The key is the one e will have once vdel reads as vkeep. A deleted entity and the kept one it
// collapses onto therefore share a key.
void updateClassif(classifMap& map, pEntity e, pVertex vdel, pVertex vkeep) {
  map.record(keyOf(e, vdel, vkeep), e->getClassification());
}

// Clears the three output lists first. Returns 0 without changing the mesh when it refuses, and 1
// after a collapse.
int E_colaps(pMesh m, pEdge edge, pVertex vdel, pVertex vkeep, CBFunction cb, void* data,
             pPList newEdges, pPList newFaces, pPList newRegions) {
  PList_clear(newEdges);
  PList_clear(newFaces);
  PList_clear(newRegions);

  fakeList delEdges, delFaces, delRegions, keepEdges, keepFaces, keepRegions;
  // A mesh without regions has none around its vertices: no walk for them.
  const bool regions = m->size(3) != 0;
  gather(vdel, 1, delEdges);
  gather(vdel, 2, delFaces);
  if (regions) gather(vdel, 3, delRegions);
  gather(vkeep, 1, keepEdges);
  gather(vkeep, 2, keepFaces);
  if (regions) gather(vkeep, 3, keepRegions);

  // Refusals leave the mesh untouched: a vertex that still has other edges
  // but no faces, or one with faces but no regions in a mesh of regions.
  if (delFaces.items.empty()) {
    // With no faces, the collapse goes ahead only if every edge at vdel is edge itself; then the
    // edge and vdel are deleted.
    for (void* p : delEdges.items)
      if (p != edge) return 0;
    M_remove(m, edge, true);
    M_remove(m, vdel, true);
    return 1;
  }
  if (delRegions.items.empty() && regions) return 0;

  classifMap map;
  // Both sides are recorded. Example: face (vdel, a, b) and face (vkeep, a, b) share a key, so the
  // new face takes whichever of them sits on the lower model level.
  for (const fakeList* l : {&delEdges, &delFaces, &delRegions})
    for (void* p : l->items) updateClassif(map, static_cast<mEntity*>(p), vdel, vkeep);
  for (const fakeList* l : {&keepEdges, &keepFaces, &keepRegions})
    for (void* p : l->items) updateClassif(map, static_cast<mEntity*>(p), nullptr, vkeep);

  if (delRegions.items.empty())
    return E_colaps2D(m, edge, vdel, vkeep, cb, data, newEdges, newFaces, delEdges, delFaces, map);

  // Each new tet starts with the first region's classification, which the map then refines.
  gEntity* g = static_cast<mEntity*>(delRegions.items.front())->getClassification();
  std::vector<std::pair<mEntity*, mEntity*>> opposite;  // (region, its face opposite vdel)
  for (void* p : delRegions.items) {
    mEntity* r = static_cast<mEntity*>(p);
    for (int i = 0; i < 4; ++i) {
      mEntity* f = r->get(2, i);
      // A tet on the collapsed edge has vdel or vkeep in every face, so it gives no new tet and
      // simply vanishes. A tet (vdel, a, b, c) gives (a, b, c, vkeep).
      if (!holds(f, vdel) && !holds(f, vkeep)) opposite.emplace_back(r, f);
      else cint::releaseTemplate(r, f);
    }
  }
  for (const auto& [r, f] : opposite) {
    mTet* t = m->createTetWithVertices(static_cast<mVertex*>(f->get(0, 0)), static_cast<mVertex*>(f->get(0, 1)),
                                       static_cast<mVertex*>(f->get(0, 2)), static_cast<mVertex*>(vkeep), g);
    t->classify(getClassif(map, t));
    PList_append(newRegions, t);
    cint::releaseTemplate(r, f);
  }
  // The callback runs before removal, while the old regions still exist.
  if (cb) cb(&delRegions, newRegions, data, ECOLLAPSE, vdel);

  removeOld(m, {&delRegions, &delFaces, &delEdges}, vdel);

  // The faces of the new tets are made and then listed once each, with classification taken from
  // the map.
  const createDownwardFunctor faces(2, 0, m, true, true);
  for (void* p : newRegions->items) faces(static_cast<mEntity*>(p));
  for (void* p : newRegions->items) {
    mEntity* r = static_cast<mEntity*>(p);
    for (int i = 0; i < 4; ++i) appendIfNew(newFaces, r->get(2, i), map);
  }
  buildEdges(m, newFaces, newEdges, map, false);

  // The edges and faces around vkeep take the classification recorded for them.
  fakeList around;
  // Pass 1 reclassifies the edges around vkeep and pass 2 its faces, including kept entities whose
  // keys matched deleted ones.
  for (int n = 1; n <= 2; ++n) {
    gather(vkeep, n, around);
    for (void* p : around.items) {
      mEntity* e = static_cast<mEntity*>(p);
      e->classify(getClassif(map, e));
    }
  }
  return 1;
}

// For each face around vdel, an edge with neither end at vdel or vkeep becomes a new triangle with
// vkeep. Faces on the collapsed edge give none. The callback runs before the old faces and edges
// are removed; the edges of the new faces are built afterwards, with one-sided boundary edges
// reported.
int E_colaps2D(pMesh m, pEdge, pVertex vdel, pVertex vkeep, CBFunction cb, void* data, pPList newEdges,
               pPList newFaces, fakeList& vdelEdges, fakeList& vdelFaces, classifMap& map) {
  gEntity* g = static_cast<mEntity*>(vdelFaces.items.front())->getClassification();
  for (void* p : vdelFaces.items) {
    mEntity* f = static_cast<mEntity*>(p);
    for (int i = 0; i < 3; ++i) {
      mEntity* e = f->get(1, i);
      if (!holds(e, vkeep) && !holds(e, vdel)) {
        mFace* t = m->createFaceWithVertices(static_cast<mVertex*>(e->get(0, 0)),
                                             static_cast<mVertex*>(e->get(0, 1)),
                                             static_cast<mVertex*>(vkeep), g);
        t->classify(getClassif(map, t));
        PList_append(newFaces, t);
      }
      cint::releaseTemplate(f, e);
    }
  }
  if (cb) cb(&vdelFaces, newFaces, data, ECOLLAPSE, vdel);

  removeOld(m, {&vdelFaces, &vdelEdges}, vdel);
  buildEdges(m, newFaces, newEdges, map, true);
  return 1;
}

}  // namespace KORA
