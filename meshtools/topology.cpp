/*
 * Adjacency queries on a tetrahedral mesh: the entity opposite another within a tet or triangle,
 * searches for an existing edge or face from the entities that bound it, and list builders.
 * E_faces and V_bdryFaces hand the caller a new list to delete, and V_bdryFaces returns null
 * instead of an empty list.
 */
#include "MT_error.h"
#include "MT_mark.h"
#include "MT_topology.h"

using namespace KORA;

// Only regions with at most four faces are searched. Returns the first face not holding v, and
// null when v is on every face or the region has more faces.
pFace R_vtOpFc(pRegion r, pVertex v) {
  const int n = R_numFaces(r);
  if (n > 4) return nullptr;
  for (int i = 0; i < n; ++i) {
    pFace f = R_face(r, i);
    pPList vs = F_vertices(f, 1);
    const bool holds = PList_inList(vs, v);
    PList_delete(vs);
    if (!holds) return f;
  }
  return nullptr;
}

pEdge F_vtOpEd(pFace f, pVertex v) {
  if (F_numEdges(f) != 3) return nullptr;
  for (int i = 0; i < 3; ++i) {
    pEdge e = F_edge(f, i);
    if (E_vertex(e, 0) != v && E_vertex(e, 1) != v) return e;
  }
  return nullptr;
}

// In a triangle, every edge other than e shares exactly one vertex with e. So the first such edge
// settles the answer: it is its endpoint not on e. The result is null only when e is the face's
// sole edge.
pVertex F_edOpVt(pFace f, pEdge e) {
  const int n = F_numEdges(f);
  for (int i = 0; i < n; ++i) {
    pEdge o = F_edge(f, i);
    if (o == e) continue;
    pVertex v0 = E_vertex(o, 0);
    if (v0 != E_vertex(e, 0) && v0 != E_vertex(e, 1)) return v0;
    return E_vertex(o, 1);
  }
  return nullptr;
}

pVertex R_fcOpVt(pRegion r, pFace f) {
  pPList fv = F_vertices(f, 1);
  pPList rv = R_vertices(r);
  pVertex out = nullptr;
  for (int i = 0; i < PList_size(rv) && !out; ++i)
    if (!PList_inList(fv, PList_item(rv, i))) out = static_cast<pVertex>(PList_item(rv, i));
  PList_delete(fv);
  PList_delete(rv);
  return out;
}

pEdge R_gtOppEdg(pRegion r, pEdge e) {
  pPList rv = R_vertices(r);
  if (PList_size(rv) != 4) {
    PList_delete(rv);
    ErrorHandler("Wrong number of vertices", "getOppEdg", MT_WARNING);
    return nullptr;
  }
  pVertex w[2] = {nullptr, nullptr};
  int k = 0;
  for (int i = 0; i < 4; ++i) {
    pVertex v = static_cast<pVertex>(PList_item(rv, i));
    if (v != E_vertex(e, 0) && v != E_vertex(e, 1) && k < 2) w[k++] = v;
  }
  PList_delete(rv);
  // The k < 2 guard keeps w in bounds. When fewer than two vertices lie off e, the result is null
  // with a warning.
  pEdge out = (k == 2) ? E_exists(w[0], w[1]) : nullptr;
  if (!out) ErrorHandler("Edge not found", "R_gtOppEdg", MT_WARNING);
  return out;
}

// Only a's edges are scanned, so the cost follows a's edge count. The same vertex given twice
// yields null.
pEdge E_exists(pVertex a, pVertex b) {
  if (a == b) return nullptr;
  const int n = V_numEdges(a);
  for (int i = 0; i < n; ++i) {
    pEdge e = V_edge(a, i);
    if (E_vertex(e, 0) == b || E_vertex(e, 1) == b) return e;
  }
  return nullptr;
}

// kind 0 matches faces by vertices around vertex e1, and kind 1 by edges around edge e1. With e4
// null, only e2 and e3 must be present. The first candidate face holding all of them is returned.
pFace F_exists(int kind, pEntity e1, pEntity e2, pEntity e3, pEntity e4) {
  if (kind != 0 && kind != 1) return nullptr;
  pEntity want[3] = {e2, e3, e4};
  const int n = e4 ? 3 : 2;
  // Edges are looked for in each face's closure in place, without a list per
  // face: the same faces in the same order, the same answer.
  bool edges = kind == 1;
  for (int k = 0; k < n && edges; ++k) edges = want[k] && EN_type(want[k]) == 1;
  if (edges) {
    const int nf = E_numFaces(e1);
    for (int i = 0; i < nf; ++i) {
      pFace f = E_face(e1, i);
      bool all = true;
      for (int k = 0; k < n && all; ++k) all = F_inClosure(f, want[k]) != 0;
      if (all) return f;
    }
    return nullptr;
  }
  pPList cands = kind == 0 ? V_faces(e1) : E_faces(e1);
  pFace found = nullptr;
  for (int i = 0; i < PList_size(cands) && !found; ++i) {
    pFace f = static_cast<pFace>(PList_item(cands, i));
    pPList subs = kind == 0 ? F_vertices(f, 1) : F_edges(f, 1, nullptr);
    bool all = true;
    for (int k = 0; k < n && all; ++k) all = PList_inList(subs, want[k]);
    PList_delete(subs);
    if (all) found = f;
  }
  PList_delete(cands);
  return found;
}

pPList E_faces(pEdge e) {
  pPList l = PList_new();
  const int n = E_numFaces(e);
  for (int i = 0; i < n; ++i) PList_append(l, E_face(e, i));
  return l;
}

// Faces on a model face are reached through v's edges that are not classified in a region. The
// mark keeps each face to one entry, and the marks are cleared before the mark id is freed.
pPList V_bdryFaces(pVertex v) {
  const int mark = MT_getMarkID();
  pPList out = nullptr;
  const int ne = V_numEdges(v);
  for (int i = 0; i < ne; ++i) {
    pEdge e = V_edge(v, i);
    if (E_whatInType(e) == 3) continue;
    const int nf = E_numFaces(e);
    for (int j = 0; j < nf; ++j) {
      pFace f = E_face(e, j);
      if (F_whatInType(f) != 2 || MT_isMarked(f, mark)) continue;
      if (!out) out = PList_new();
      PList_append(out, f);
      MT_setMark(f, mark);
    }
  }
  if (out) MT_unMarkList(out, mark);
  MT_freeMarkID(mark);
  return out;
}

// Uniqueness is checked only against a target that existed before the call. A newly created target
// receives every item of source, duplicates in source included.
void PList_app2Lst(pPList* target, pPList source, int unique) {
  bool fresh = false;
  if (!*target) {
    *target = PList_new();
    fresh = true;
  }
  void* it = nullptr;
  while (void* x = PList_next(source, &it)) {
    if (unique && !fresh)
      PList_appUnique(*target, x);
    else
      PList_append(*target, x);
  }
}
