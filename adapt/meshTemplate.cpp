// The refinement driver: marks, the run over edges, faces and regions, the
// removal of the refined entities and the uniform refinement.
#include "meshTemplate.h"

#include <iostream>

#include "MT_mark.h"

using namespace KORA;

// Pairs with the destructor: MS_init is matched by MS_exit, and the three tags made here are
// deleted there. The Steiner and diagonal lists exist only when option > 1, and the destructor
// frees them under the same test. setCallback only sets bit 0, so it never moves option across
// that threshold.
meshTemplate::meshTemplate(pMesh m, metricField* f, int snap, int opt, SSList<mEntity*>* snapList)
    : mesh(m), field(f), snapMode(snap), option(opt) {
  MS_init();
  refineTag = MD_newMeshDataId("refdref_indicator");
  childrenTag = MD_newMeshDataId("pointerToPList");
  uniqueIdTag = MD_newMeshDataId("TagForUniqueVertexIdInParallel");
  markedEdges = PList_new();
  // toSnap stays null when snapMode is 0.
  if (snapMode) toSnap = snapList;
  if (option > 1) {
    steinerList = PList_new();
    diagonalList = PList_new();
  }
}

// Both short forms delegate with option 0; this one also turns snapping off.
meshTemplate::meshTemplate(pMesh m, metricField* f) : meshTemplate(m, f, 0, 0, nullptr) {}

meshTemplate::meshTemplate(pMesh m, metricField* f, int snap, SSList<mEntity*>* snapList)
    : meshTemplate(m, f, snap, 0, snapList) {}

// Children lists still attached (a split made by hand, or the level-0
// entities that stay) belong to the refiner: they go with it.
void meshTemplate::releaseChildren() {
  // Only entities that carry a list are touched; the attachment is removed with the list so that
  // no later lookup finds a dangling pointer.
  auto release = [this](pEntity e) {
    void* p = nullptr;
    if (!EN_getDataPtr(e, childrenTag, &p)) return;
    PList_delete(static_cast<pPList>(p));
    EN_deleteData(e, childrenTag);
  };
  VIter vi = M_vertexIter(mesh);
  while (pVertex v = VIter_next(vi)) release(v);
  VIter_delete(vi);
  EIter ei = M_edgeIter(mesh);
  while (pEdge e = EIter_next(ei)) release(e);
  EIter_delete(ei);
  FIter fi = M_faceIter(mesh);
  while (pFace f = FIter_next(fi)) release(f);
  FIter_delete(fi);
  RIter ri = M_regionIter(mesh);
  while (pRegion r = RIter_next(ri)) release(r);
  RIter_delete(ri);
}

meshTemplate::~meshTemplate() {
  // Must run before childrenTag is deleted below, because it reads data stored under that tag.
  releaseChildren();
  PList_delete(markedEdges);
  if (option > 1) {
    PList_delete(steinerList);
    PList_delete(diagonalList);
  }
  MD_deleteMeshDataId(refineTag);
  MD_deleteMeshDataId(childrenTag);
  MD_deleteMeshDataId(uniqueIdTag);
  // parentTag stays 0 unless setClassification was called.
  if (parentTag) MD_deleteMeshDataId(parentTag);
  MS_exit();
}

// Level 1 returns 0 only when EN_okTo refuses the edge. A second mark on a marked edge returns 1
// without counting again, so markedEdges holds each edge once. Level 0 on an unmarked edge changes
// nothing. Any other level warns and still returns 1.
int meshTemplate::setRefineLevel(pEntity e, int level) {
  int marked = 0;
  if (level == 1) {
    if (!EN_okTo(2, e)) return 0;
    if (EN_getDataInt(e, refineTag, &marked)) return 1;
    EN_attachDataInt(e, refineTag, 1);
    ++liveMarks;
    PList_append(markedEdges, e);
    return 1;
  }
  if (level == 0) {
    if (EN_getDataInt(e, refineTag, &marked)) {
      EN_deleteData(e, refineTag);
      --liveMarks;
      PList_remItem(markedEdges, e);
    }
    return 1;
  }
  std::cerr << "WARNING: incorrect level" << std::endl;
  return 1;
}

void meshTemplate::setCallback(CBFunction cb, void* data) {
  callback = cb;
  userData = data;
  // With a callback, run hands R_refine output lists, which the new entities need for reporting.
  option |= 1;
}

// Does nothing without a callback. The old list is temporary, while *newEntities stays the
// caller's.
void meshTemplate::callCallback(pEntity e, pPList* newEntities) {
  if (!callback) return;
  pPList old = PList_new();
  PList_append(old, e);
  callback(old, *newEntities, userData, TEMPLATEREF, nullptr);
  PList_delete(old);
}

void meshTemplate::run() {
  // Called twice, each time one past the current largest vertex id: first for the marked edges,
  // then for the regions collected below.
  M_AssignUniqueId(mesh, uniqueIdTag, markedEdges, M_MaximumVertexId(mesh) + 1, 0);
  pPList regions = PList_new();
  // Fills regions with the regions whose templates will add a Steiner vertex. The list is emptied
  // after the edge pass and reused for the region pass.
  M_countSteinerPoints(mesh, regions);

  // Edges first: every face of a marked edge is collected once.
  pPList faces = PList_new();
  int mark = 0;
  for (int i = 0; i < PList_size(markedEdges); ++i) {
    pEdge e = static_cast<pEdge>(PList_item(markedEdges, i));
    for (int k = 0; k < E_numFaces(e); ++k) {
      pFace f = E_face(e, k);
      // refineTag doubles as a visited flag on faces and regions. A face holding two marked edges
      // is queued only once.
      if (EN_getDataInt(f, refineTag, &mark)) continue;
      PList_append(faces, f);
      EN_attachDataInt(f, refineTag, 1);
    }
    // delete_edge does nothing while faces still use the edge; the edge then goes later, through
    // the cascade from delete_face.
    if (E_refine(e)) delete_edge(e, 1);
  }
  PList_clear(markedEdges);

  M_AssignUniqueId(mesh, uniqueIdTag, regions, M_MaximumVertexId(mesh) + 1, 0);
  PList_clear(regions);

  // Then faces, collecting their regions once.
  for (int i = 0; i < PList_size(faces); ++i) {
    pFace f = static_cast<pFace>(PList_item(faces, i));
    // The visited flag comes off first; F_refine reads the marks on the face's edges, not on the
    // face.
    EN_deleteData(f, refineTag);
    for (int k = 0; k < 2; ++k) {
      pRegion r = F_region(f, k);
      // A boundary face has a null region on one side.
      if (!r || EN_getDataInt(r, refineTag, &mark)) continue;
      PList_append(regions, r);
      EN_attachDataInt(r, refineTag, 1);
    }
    // A count of 0 means no template was applied. Otherwise delete_face keeps the face while a
    // region still uses it.
    if (F_refine(f)) delete_face(f, 1);
  }
  PList_delete(faces);

  // Then regions.
  for (int i = 0; i < PList_size(regions); ++i) {
    pRegion r = static_cast<pRegion>(PList_item(regions, i));
    EN_deleteData(r, refineTag);
    if (option & 1) {
      pPList newRegions = nullptr, newEdges = nullptr;
      if (R_refine(r, &newRegions, &newEdges)) {
        PList_delete(newRegions);
        PList_delete(newEdges);
      }
    } else {
      R_refine(r, nullptr, nullptr);
    }
  }
  PList_delete(regions);

  // Only this configuration has the Steiner and diagonal lists.
  if (option > 1) deleteSteiner();
  M_BdryLinkSetup(mesh);
}

int meshTemplate::E_refine(pEdge e) {
  int mark = 0;
  EN_getDataInt(e, refineTag, &mark);
  if (mark != 1) return 0;
  get_split_edges(e, 0);
  return 1;
}

// Counts the marked edges and picks the template by that count. For example, two marked edges lead
// to get_split_faces_2, and none leads to no split with a return of 0.
int meshTemplate::F_refine(pFace f) {
  int n = 0, mark = 0;
  for (int i = 0; i < 3; ++i) {
    mark = 0;
    EN_getDataInt(F_edge(f, i), refineTag, &mark);
    if (mark == 1) ++n;
  }
  if (n == 1) get_split_faces_1(f, 0);
  else if (n == 2) get_split_faces_2(f);
  else if (n == 3) get_split_faces_3(f, 0);
  return n;
}

namespace {
// Deletes the children list attached under tag, with the attachment.
void deleteChildren(pEntity e, unsigned int tag) {
  void* p = nullptr;
  if (!EN_getDataPtr(e, tag, &p)) return;
  PList_delete(static_cast<pPList>(p));
  EN_deleteData(e, tag);
}
}  // namespace

// Without cascade only the region goes. With cascade, the faces are read before the removal, and
// each face is removed in turn once no region uses it.
void meshTemplate::delete_region(pRegion r, int cascade) {
  if (!cascade) {
    M_removeRegion(mesh, r);
    return;
  }
  void* p = nullptr;
  if (EN_getDataPtr(r, childrenTag, &p)) {
    deleteChildren(r, childrenTag);
    EN_deleteData(r, refineTag);
  }
  if (parentTag) EN_deleteData(r, parentTag);
  pFace f[4];
  for (int i = 0; i < 4; ++i) f[i] = R_face(r, i);
  M_removeRegion(mesh, r);
  for (int i = 0; i < 4; ++i) delete_face(f[i], 1);
}

void meshTemplate::delete_face(pFace f, int cascade) {
  // The face is kept while a region on either side still uses it.
  if (F_region(f, 0) || F_region(f, 1)) return;
  deleteChildren(f, childrenTag);
  void* parent = nullptr;
  if (parentTag && EN_getDataPtr(f, parentTag, &parent)) {
    EN_deleteData(f, parentTag);
    EN_deleteData(static_cast<pEntity>(parent), childrenTag);
  }
  // The edges are read before M_removeFace, since the face is gone afterwards.
  pEdge e[3] = {nullptr, nullptr, nullptr};
  const int n = F_numEdges(f);
  if (cascade)
    for (int i = 0; i < n && i < 3; ++i) e[i] = F_edge(f, i);
  M_removeFace(mesh, f);
  if (cascade)
    for (int i = 0; i < n && i < 3; ++i) delete_edge(e[i], 1);
}

void meshTemplate::delete_edge(pEdge e, int cascade) {
  // The edge is kept while any face still uses it.
  if (E_numFaces(e) != 0) return;
  deleteChildren(e, childrenTag);
  int mark = 0;
  if (EN_getDataInt(e, refineTag, &mark)) {
    EN_deleteData(e, refineTag);
    // Keeps liveMarks from staying high when a marked edge is removed here.
    --liveMarks;
  }
  void* parent = nullptr;
  if (parentTag && EN_getDataPtr(e, parentTag, &parent)) {
    EN_deleteData(e, parentTag);
    EN_deleteData(static_cast<pEntity>(parent), childrenTag);
  }
  pVertex v[2] = {E_vertex(e, 0), E_vertex(e, 1)};
  M_removeEdge(mesh, e);
  if (cascade) {
    delete_vertex(v[0]);
    delete_vertex(v[1]);
  }
}

void meshTemplate::delete_vertex(pVertex v) {
  if (V_numEdges(v) != 0) return;
  if (parentTag) EN_deleteData(v, parentTag);
  // The vertex's metric goes first, so the field holds nothing for a removed vertex.
  if (field) field->deleteMetric(v);
  M_removeVertex(mesh, v);
}

void meshTemplate::delete_Children(pPList regions) {
  void* iter = nullptr;
  while (pRegion r = static_cast<pRegion>(PList_next(regions, &iter))) delete_region(r, 1);
}

void meshTemplate::setClassification() { parentTag = MD_newMeshDataId("pointerToClassifiedParentMesh"); }

pEntity meshTemplate::EN_whatIn(pEntity e) {
  void* parent = nullptr;
  // Returns e itself when classification is off or no parent is attached.
  if (parentTag && EN_getDataPtr(e, parentTag, &parent)) return static_cast<pEntity>(parent);
  return e;
}

// Each level refines every region in work and gathers the children uniquely in *out; they become
// the next level's work. With levels 2, r's children are refined in turn and *out keeps the
// grandchildren. With levels 0, *out stays empty.
void meshTemplate::R_refineN(pRegion r, int levels, pPList* out) {
  *out = PList_new();
  pPList work = PList_new();
  PList_append(work, r);
  for (int l = 0; l < levels; ++l) {
    for (int i = 0; i < PList_size(work); ++i) {
      pRegion x = static_cast<pRegion>(PList_item(work, i));
      pPList edges = R_edges(x);
      pPList newRegions = nullptr, newEdges = nullptr;
      // The level index is passed as the case index.
      template_63(x, edges, l, &newRegions, &newEdges);
      PList_delete(edges);
      if (newRegions) PList_appPListUnique(*out, newRegions);
      PList_delete(newRegions);
      PList_delete(newEdges);
    }
    PList_clear(work);
    PList_appPListUnique(work, *out);
    if (l + 1 < levels) PList_clear(*out);
  }
  PList_delete(work);
}
