// Operations on a mesh as a whole: entity reference texts, copying and
// merging, pushing classification down, reduction to the entities that carry
// model information, nearest points on model edges and periodic mirrors.
#include <cmath>
#include <cstdio>
#include <istream>
#include <ostream>
#include <vector>

#include "ParUtil.h"
#include "gEntity.h"
#include "mClassificationNotes.h"
#include "mEdge.h"
#include "mException.h"
#include "mFace.h"
#include "mHex.h"
#include "mMesh.h"
#include "mPrefetchWalk.h"
#include "mTet.h"
#include "mTextWriter.h"
#include "mVertex.h"

namespace KORA {

// Writes the type code, then the id of each vertex in template order, each followed by a space,
// then a newline; readMEntity parses this form back. For example, a triangle on vertices 4, 9 and
// 2 gives the TRI code, then "4 9 2 ".
void mMesh::writeMEntity(std::ostream& out, mEntity* e) {
  out << static_cast<int>(e->getType()) << ' ';
  const int n = e->getNbTemplates(0);
  for (int i = 0; i < n; ++i) out << e->get(0, i)->getId() << ' ';
  out << '\n';
}

// Produces the same text as the stream overload, through mTextWriter.
void mMesh::writeMEntity(mTextWriter& out, mEntity* e) {
  out.putInt(static_cast<int>(e->getType()));
  out.put(' ');
  const int n = e->getNbTemplates(0);
  for (int i = 0; i < n; ++i) {
    out.putInt(e->get(0, i)->getId());
    out.put(' ');
  }
  out.put('\n');
}

// Gives how many vertex ids follow a type code in the written form. A result of 0 makes
// readMEntity give up, and this includes the vertex code.
int mMesh::referenceSize(int code) {
  switch (code) {
    case mEntity::EDGE: return 2;
    case mEntity::TRI: return 3;
    case mEntity::QUAD: return 4;
    case mEntity::HEX: return 8;
    case mEntity::TET: return 4;
    default: return 0;
  }
}

// Only looks up an entity already in the mesh from its vertices and creates nothing; v must hold
// at least referenceSize(code) vertices.
mEntity* mMesh::findOnVertices(int code, mVertex* const* v) {
  switch (code) {
    case mEntity::EDGE: return getEdge(v[0], v[1]);
    case mEntity::TRI: return getTri(v[0], v[1], v[2]);
    case mEntity::QUAD: return getQuad(v[0], v[1], v[2], v[3]);
    case mEntity::HEX: return getHex(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
    case mEntity::TET: return getTet(v[0], v[1], v[2], v[3]);
    default: return nullptr;
  }
}

// Returns nullptr on a failed read, an unhandled code or an id with no vertex in this mesh. Eight
// slots fit the largest count, the hexahedron.
mEntity* mMesh::readMEntity(std::istream& in) {
  int code = -1;
  if (!(in >> code)) return nullptr;
  const int nv = referenceSize(code);
  if (nv == 0) return nullptr;
  int ids[8];
  for (int k = 0; k < nv; ++k)
    if (!(in >> ids[k])) return nullptr;
  mVertex* v[8];
  for (int k = 0; k < nv; ++k) {
    v[k] = getVertex(ids[k]);
    if (!v[k]) return nullptr;  // no probe is built on a missing vertex
  }
  return findOnVertices(code, v);
}

// Rebuilds e inside this mesh, classified on this mesh's model entity that has the id and level of
// e's. Vertices are created with e's id and coordinates. Higher entities are found from the ids of
// their vertices, so those vertices must already be here.
mEntity* mMesh::copyMeshEntity(mEntity* e) {
  gEntity* g = e->getClassification();
  gEntity* mine;
  if (g) {
    mine = getGEntity(g->getId(), g->getLevel());
  } else {
    ParUtil::Instance()->Msg(ParUtil::WARNING, "Unclassified entity %d %d\n", e->getId(),
                             e->getLevel());
    // An unclassified entity still gets a model entity: id 1000000 at the entity's own level.
    mine = getGEntity(1000000, e->getLevel());
  }
  if (e->getLevel() == 0) {
    mVertex* v = static_cast<mVertex*>(e);
    const mPoint p = v->point();
    return createVertex(v->getId(), p(0), p(1), p(2), mine);
  }
  const int n = e->getNbTemplates(0);
  mVertex* v[8] = {};
  for (int i = 0; i < n && i < 8; ++i) {
    const int vid = e->get(0, i)->getId();
    v[i] = getVertex(vid);
    // The message is FATAL, yet the loop goes on, and the slot stays null.
    if (!v[i]) ParUtil::Instance()->Msg(ParUtil::FATAL, "Unable to find vertex %d\n", vid);
  }
  return getEntity(e->getType(), v, mine);
}

// Walks dimensions 0 to 3 in order, so every vertex is copied before the edges, faces and regions
// that look it up by id.
mMesh& mMesh::operator+=(mMesh& other) {
  for (int d = 0; d < 4; ++d) {
    for (mEntityHashTableIterator it = other.beginall(d), last = other.endall(d); it != last;
         ++it) {
      mEntity* copy = copyMeshEntity(*it);
      // add is called only when find does not return the copy itself.
      if (find(copy) != copy) add(copy);
    }
  }
  return *this;
}

namespace {
// By dimension, the table in which the last walk found every entity
// classified on a model entity of id 0 or more, and the count of unusual
// classifications then: while both stand, a walk would find nothing to do.
struct QuietWalk {
  // The table serial and the count of unusual classifications seen by the last full walk at this
  // dimension.
  unsigned long long serial = 0, count = 0;
  bool valid = false;
};
// One cache per dimension 0 to 3, kept per thread, so threads never share a cache.
thread_local QuietWalk quietWalks[4];
}  // namespace

// Looks at each entity whose model entity has a negative id. Each downward entity already built
// under it, if unclassified or classified on a positive id, takes its classification. Entities on
// id 0 or a negative id keep theirs.
void mMesh::reclassify(int dim) {
  const unsigned long long serial = getEntities().table().serial(), count = unusualClassifications();
  QuietWalk* quiet = dim >= 0 && dim < 4 ? &quietWalks[dim] : nullptr;
  // The walk is skipped only when the last walk at this dimension saw no negative id and no
  // unclassified entity, and neither the table nor the count has changed since.
  if (quiet && quiet->valid && quiet->serial == serial && quiet->count == count) return;
  // Every entity's record is read (its classification): asked for ahead.
  bool stopped = false, found = false;
  walkPrefetched(beginall(dim), endall(dim), [](mEntity*) {}, [](mEntity*) {}, [&](mEntity* e) {
    if (stopped) return;
    gEntity* g = e->getClassification();
    if (!g) {
      ParUtil::Instance()->Msg(ParUtil::FATAL, "an entity (%d) is NOT CLASSIFIED\n", dim);
      // After the fatal message the remaining entities are passed over, and the cache is left not
      // valid.
      stopped = true;
      return;
    }
    // One negative id keeps the cache not valid, so the next call walks again.
    if (g->getId() < 0) found = true;
    // Vertices have no downward entities, so at dimension 0 the walk only checks classification.
    if (g->getId() >= 0 || dim == 0) return;
    for (int k = 0; k < dim; ++k) {
      if (!e->isAdjacencyCreated(k)) continue;
      const int n = e->size(k);
      for (int i = 0; i < n; ++i) {
        mEntity* s = e->get(k, i);
        gEntity* gs = s->getClassification();
        if (!gs || gs->getId() > 0) s->classify(g);
      }
    }
  });
  // For a dimension outside 0 to 3 the walk runs each time with no cache.
  if (quiet) *quiet = QuietWalk{serial, count, !stopped && !found};
}

// Removes each edge, and each face when the mesh has regions, classified on a model entity of
// another level with a positive id. Faces go before edges. Doomed entities are gathered first so
// DEL does not disturb the table being iterated. For example, a face inside model region 5 is
// removed; a face on a model face stays.
void mMesh::reduceToMinumumRepresentation() {
  const int top = size(3) ? 3 : 2;
  for (int d = top - 1; d >= 1; --d) {
    std::vector<mEntity*> doomed;
    for (mEntityHashTableIterator it = beginall(d), last = endall(d); it != last; ++it) {
      gEntity* g = (*it)->getClassification();
      if (g && g->getLevel() != d && g->getId() > 0) doomed.push_back(*it);
    }
    for (mEntity* e : doomed) DEL(e);
  }
}

// Checks every mesh edge classified on model edge id and keeps the nearest foot of the
// perpendicular; on a tie the first one wins. Errors are thrown as heap-allocated mException
// pointers.
mPoint mMesh::closestPoint(const mPoint& p, int dim, int id) const {
  if (dim != 1) {
    char text[96];
    std::snprintf(text, sizeof text, "closest point asked on a model entity of dimension %d",
                  dim);
    throw new mException(__LINE__, "src/mMesh", text);
  }
  double best = 0.0;
  bool found = false;
  mPoint result(0, 0, 0);
  for (mClassIterator it = begin(1, id, 1), last = end(1, id, 1); it != last; ++it) {
    const mPoint a = static_cast<mVertex*>((*it)->get(0, 0))->point();
    const mPoint b = static_cast<mVertex*>((*it)->get(0, 1))->point();
    // Foot of the perpendicular from p on the segment [a, b], clamped to it.
    double t[3], w[3];
    double tt = 0.0, tw = 0.0;
    for (int c = 0; c < 3; ++c) {
      t[c] = b(c) - a(c);
      w[c] = p(c) - a(c);
      tt += t[c] * t[c];
      tw += t[c] * w[c];
    }
    // An edge of zero length gives tt 0, so s is 0 and the foot is a.
    double s = tt > 0.0 ? tw / tt : 0.0;
    // With a=(0,0,0), b=(2,0,0) and p=(3,1,0): tw=6, tt=4, s=1.5, clamped to 1, so q=(2,0,0) and
    // d=1.
    s = s < 0.0 ? 0.0 : (s > 1.0 ? 1.0 : s);
    const mPoint q(a(0) + s * t[0], a(1) + s * t[1], a(2) + s * t[2]);
    const double dx = p(0) - q(0), dy = p(1) - q(1), dz = p(2) - q(2);
    const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (!found || d < best) {
      found = true;
      best = d;
      result = q;
    }
  }
  if (!found) {
    char text[96];
    std::snprintf(text, sizeof text, "no leaf edge on model edge %d for a closest point", id);
    throw new mException(__LINE__, "src/mMesh", text);
  }
  return result;
}

namespace {
// Returns the mirror record attached to v under tag, or nullptr.
mMirrorVertex* mirrorOf(mEntity* v, unsigned int tag) {
  mAttachableData* d = v->getData(tag);
  return d ? static_cast<mAttachableMirrorVertex*>(d)->e : nullptr;
}
}  // namespace

// For a vertex, appends every copy other than e without clearing mirrors. For an edge, it clears
// mirrors, then collects each existing edge joining a copy of its first vertex to a copy of its
// second, other than e. It returns false when a needed mirror record is missing.
bool mMesh::lookupForMirrorEntities(mEntity* e, std::list<mEntity*>& mirrors) {
  if (e->getLevel() == 0) {
    mMirrorVertex* mv = mirrorOf(e, mirrorTag_);
    if (!mv) return false;
    for (int i = 0; i < mv->nbCopies(); ++i)
      if (mv->getCopy(i) != e) mirrors.push_back(mv->getCopy(i));
    return true;
  }
  const int n = e->getNbTemplates(0);
  std::vector<mMirrorVertex*> mv(n);
  for (int i = 0; i < n; ++i) {
    mv[i] = mirrorOf(e->get(0, i), mirrorTag_);
    if (!mv[i]) return false;
  }
  mirrors.clear();
  // Faces and regions reach this throw only when all their vertices carry mirror records.
  if (e->getLevel() != 1) throw 1;
  for (int a = 0; a < mv[0]->nbCopies(); ++a) {
    for (int b = 0; b < mv[1]->nbCopies(); ++b) {
      mEntity* found = getEdge(mv[0]->getCopy(a), mv[1]->getCopy(b));
      // Copies can include the vertices of e itself, so getEdge may find e, which is left out.
      if (found && found != e) mirrors.push_back(found);
    }
  }
  return true;
}

}  // namespace KORA
