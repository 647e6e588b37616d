#ifndef DG_ADAPT_FACERATINGS_H
#define DG_ADAPT_FACERATINGS_H

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "KORA.h"
#include "MT_topology.h"
#include "MT_vector.h"
#include "mMesh.h"
#include "mMeshEntityContainer.h"
#include "mPrefetchWalk.h"
#include "measures.h"

// Shape ratings of the faces of a triangle mesh, so that the swap pass rates
// a face once for its three edges rather than once per edge, and the sliver
// pass after it reads them again: an open-addressing table keyed by the
// face. A face a swap replaces is dropped before the swap, as its address
// may come back for a new face. Being a cache, the table starts again empty
// when its dropped slots fill it.
// An entry holds the ids of the face's vertices too, in the face's order, and
// serves only a face with those: vertex ids are never handed out twice, and
// a vertex that neither moves nor changes its metric gives a face of the
// same vertices the same rating. So the table may be kept from one pass of
// the driver to the next while no vertex moves (no snapping): the faces that
// the refinement, the coarsening and the repairs left alone are not rated
// again, and a new face at the address of one that went is.
// Right after rateAll every face of the mesh has its entry checked; until
// closeWalk, while the only faces that go are those of swapped edges (their
// entries dropped first), an entry checked or made since is the face's own
// and is read without the ids: the face's vertices, scattered in memory, are
// not reached again for every edge of the walk.
class FaceRatings {
 public:
  FaceRatings(shapeMeasure* shp, int faces) : shp_(shp) {
    std::size_t n = 64;
    while (n < 2 * static_cast<std::size_t>(std::max(faces, 0))) n *= 2;
    slots_.assign(n, Slot{});
  }
  // The smallest rating of the edge's faces, as AdaptUtil::E_worstShp gives
  // it for an edge without regions.
  double worstAround(KORA::pEdge e) {
    double worst = 99999999;
    const int n = KORA::E_numFaces(e);
    for (int i = 0; i < n; ++i) {
      const double v = of(KORA::E_face(e, i));
      if (v <= M_getTolerance()) return 0.0;
      if (v < worst) worst = v;
    }
    return worst;
  }
  // Before a swap of e: its faces go.
  void dropFacesOf(KORA::pEdge e) {
    const int n = KORA::E_numFaces(e);
    for (int i = 0; i < n; ++i) {
      std::size_t k = find(KORA::E_face(e, i));
      if (slots_[k].face == KORA::E_face(e, i)) slots_[k].face = dropped();
    }
  }

  // Rates every face of the mesh in the order of the face table, asking for
  // the faces' lists and vertices ahead of the walk; the entries checked from
  // here on are read without the ids until closeWalk.
  void rateAll(KORA::pMesh mesh) {
    rateAll(mesh, 0.0, [](KORA::pFace) {});
  }
  // The same, handing low(f) every face rated at most `bar` (or not a
  // number), in the walk's order.
  template <class F>
  void rateAll(KORA::pMesh mesh, double bar, F&& low) {
    ++walk_;
    trusted_ = true;
    // The face table's own walk (rating adds no face and removes none), in
    // the order of a face iterator. Each face's vertex list is asked for 16
    // steps before its rating, its vertices 8 steps before, and 4 steps
    // before, once they have come, the vertices' metric slots and the
    // face's slot in this table, which lie at random places.
    constexpr unsigned kDelay = 4;
    KORA::mEntity* asked[kDelay] = {};
    unsigned next = 0;
    const KORA::mMeshEntityContainer& faces = mesh->getEntities();
    KORA::walkPrefetched(
        faces.begin(2), faces.end(2),
        [](KORA::mEntity* f) {
          if (const KORA::mAdjacencyContainer* l = f->getAdjacencyList(0))
            if (const void* b = l->block()) KORA::prefetchLines(b);
        },
        [&](KORA::mEntity* f) {
          if (const KORA::mAdjacencyContainer* l = f->getAdjacencyList(0))
            for (int i = 0; i < l->size(); ++i) KORA::prefetchLines(l->get(i), 2);
          if (KORA::mEntity* due = asked[next]) {
            __builtin_prefetch(slots_.data() + home(due));
            if (const KORA::mAdjacencyContainer* l = due->getAdjacencyList(0))
              for (int i = 0; i < l->size(); ++i)
                if (const KORA::mEntity* v = l->get(i))
                  if (const void* d = v->getFastData()) KORA::prefetchLines(d);
          }
          asked[next] = f;
          next = (next + 1) % kDelay;
        },
        [&](KORA::mEntity* f) {
          if (!(of(f) > bar)) low(f);
        });
  }
  // Faces may now go without their entries being dropped (a repair, the
  // next refinement): every entry is checked by the ids again.
  void closeWalk() { trusted_ = false; }
  void clear() {
    slots_.assign(slots_.size(), Slot{});
    used_ = 0;
    trusted_ = false;
  }
  // Room for a mesh of `faces` faces: a table that the mesh has outgrown
  // starts again empty at twice its size.
  void fitTo(int faces) {
    std::size_t n = slots_.size();
    while (n < 2 * static_cast<std::size_t>(std::max(faces, 0))) n *= 2;
    if (n == slots_.size()) return;
    slots_.assign(n, Slot{});
    used_ = 0;
    trusted_ = false;
  }
  // The rating of f, worked out the first time.
  double of(KORA::pFace f) {
    std::size_t k = find(f);
    if (trusted_ && slots_[k].face == f && slots_[k].walk == walk_) return slots_[k].rating;
    int ids[3];
    idsOf(f, ids);
    if (slots_[k].face == f) {
      Slot& s = slots_[k];
      if (s.ids[0] == ids[0] && s.ids[1] == ids[1] && s.ids[2] == ids[2]) {
        s.walk = walk_;
        return s.rating;
      }
    } else {
      if (4 * ++used_ > 3 * slots_.size()) {
        slots_.assign(slots_.size(), Slot{});
        used_ = 1;
        k = find(f);
      }
      slots_[k].face = f;
    }
    Slot& s = slots_[k];
    for (int i = 0; i < 3; ++i) s.ids[i] = ids[i];
    s.walk = walk_;
    shp_->get2D(f, &s.rating);
    return s.rating;
  }

 private:
  struct Slot {
    KORA::pFace face = nullptr;
    double rating = 0.0;
    int ids[3] = {0, 0, 0};
    std::uint32_t walk = 0;  // the last walk that checked or made it
  };
  // The ids of the face's first three vertices in its order (0 past its
  // last).
  static void idsOf(KORA::pFace f, int ids[3]) {
    const int n = std::min(3, f->size(0));
    for (int i = 0; i < 3; ++i) ids[i] = i < n ? KORA::F_vertex(f, i)->getId() : 0;
  }
  static KORA::pFace dropped() { return reinterpret_cast<KORA::pFace>(std::uintptr_t{1}); }
  // The first slot looked at for f: the product's top bits, which depend on
  // every bit of the address.
  std::size_t home(KORA::pFace f) const {
    return static_cast<std::size_t>((static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(f) >> 4) *
                                     0x9E3779B97F4A7C15ull) >>
                                    (64 - std::countr_zero(slots_.size())));
  }
  // The slot of f, or the empty slot where it goes.
  std::size_t find(KORA::pFace f) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t k = home(f);
    while (slots_[k].face && slots_[k].face != f) k = (k + 1) & mask;
    return k;
  }
  shapeMeasure* shp_;
  std::vector<Slot> slots_;
  std::size_t used_ = 0;  // slots taken, dropped ones included
  std::uint32_t walk_ = 0;  // rateAll calls so far
  bool trusted_ = false;    // between rateAll and closeWalk
};

#endif
