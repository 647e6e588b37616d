#include "ConformalAdapter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "AdaptUtil.h"
#include "LocMeshMod.h"
#include "KORA_MeshFiles.h"
#include "MT_mark.h"
#include "edgeLengths.h"
#include "faceRatings.h"
#include "meshTemplate.h"
#include "mMesh.h"
#include "mMeshEntityContainer.h"
#include "mPrefetchWalk.h"
#include "mVertex.h"
#include "snapVertices.h"
#include "templatesUtil.h"

using namespace KORA;

ConformalAdapter::ConformalAdapter(pMesh m, metricField* f, int snap, int templDriven)
    : mesh(m), field(f), templateDriven(templDriven), snapping(snap) {
  MS_init();
  // A side of a single element is kept as boundary even when the mesh file
  // gave it no record: otherwise the operators take the hull for the inside
  // of the region and cut into the domain.
  if (mesh) KORA::classifyUnrecordedBoundary(mesh);
  // Likewise a side between two materials, and the points where such
  // entities meet: otherwise collapses and swaps move the interface.
  if (mesh) KORA::classifyModelInterfaces(mesh);
  if (snapping) {
    toSnap = new SSList<mEntity*>;
    refiner = new meshTemplate(mesh, field, snapping, 2, toSnap);
    snapper = new snapVertices(mesh, field, toSnap);
  } else {
    refiner = new meshTemplate(mesh, field, 0, 2, nullptr);
  }
}

ConformalAdapter::~ConformalAdapter() {
  // A pass that threw (a model query the interface does not serve) left its
  // measures behind.
  deleteMeasures();
  delete refiner;
  if (snapping) delete snapper;  // it owns the list of vertices to snap
  MS_exit();
}

void ConformalAdapter::setCallback(CBFunction cb, void* data) {
  callback = cb;
  userData = data;
  refiner->setCallback(cb, data);
  if (snapping && snapper) snapper->setCallback(cb, data);
}

void ConformalAdapter::configure(LocMeshMod& op, shapeMeasure* shp, int relaxed) const {
  op.shpMeasure = shp;
  op.noSnap = snapping ? 0 : 1;
  op.relaxedShape = relaxed;
  if (checkVolume) {
    op.checkVolume = 1;
    op.volumeLimit = volumeLimit;
    op.areaLimit = areaLimit;
  }
  op.keepDomain = keepDomain;
  op.callback = callback;
  op.userData = userData;
}

void ConformalAdapter::makeMeasures() {
  shpMeasure = new meanRatio(field, 0.05);
  sizMeasure = new lengthSquare(field, 1.4, 0.6);
  results = new EvalResults;
}

void ConformalAdapter::deleteMeasures() {
  delete shpMeasure;
  delete sizMeasure;
  delete results;
  shpMeasure = nullptr;
  sizMeasure = nullptr;
  results = nullptr;
}

void ConformalAdapter::snap(const char* failure, bool reportLeft) {
  if (!snapping) return;
  const int left = snapper->run();
  if (left == -1) {
    if (failure) std::printf("%s", failure);
    std::fflush(stdout);
    std::exit(1);
  }
  if (reportLeft && left != 0) std::cout << "INFO: " << left << " vertices are not snapped" << std::endl;
}

void ConformalAdapter::checkSize(double& lmax, double& lmin) {
  lmax = 0.0;
  lmin = 1e15;
  checkedSquares.clear();
  checkedSquares.reserve(static_cast<std::size_t>(M_numEdges(mesh)));
  const KORA::mMeshEntityContainer& edges = mesh->getEntities();
  checkedEdgeChanges = edges.table().changes(1);
  walkEdgesWithLengths(
      lengths, edges.begin(1), edges.end(1),
      [&](KORA::mEntity* e) {
        double l = 0.0;
        bool metrics = false;
        if (lengths) {
          l = lengths->of(e, metrics);
        } else {
          // E_distanceM's steps, with the metrics at hand.
          pVertex a = E_vertex(e, 0), b = E_vertex(e, 1);
          double xa[3], xb[3];
          V_coord(a, xa);
          V_coord(b, xb);
          const metric* ma = field ? field->getMetric(a) : nullptr;
          const metric* mb = field ? field->getMetric(b) : nullptr;
          l = templatesUtil::XYZ_distanceM(xa, xb, ma, mb);
          metrics = ma && mb;
        }
        if (l > lmax) lmax = l;
        if (l < lmin) lmin = l;
        checkedSquares.emplace_back(e, metrics ? l * l : -1.0);
      });
}

int ConformalAdapter::tagEdgesByField(double t) {
  lengthSquare measure(field, 1.4, 0.6);
  int count = 0;
  // Squares kept by the size check on this same mesh, in the same walk
  // order; an edge they do not hold is measured.
  std::vector<std::pair<pEdge, double>> known;
  known.swap(checkedSquares);
  // Unmarking an edge that carries no mark changes nothing: with no mark on
  // the mesh, the edges below the bar are passed over without a look at
  // their data.
  const bool unmark = refiner->mayHoldMarks();
  auto tag = [&](pEdge e, double l2) {
    if (l2 > 1.96 && l2 > t) {
      if (refiner->setRefineLevel(e, 1)) ++count;
    } else if (unmark) {
      refiner->setRefineLevel(e, 0);
    }
  };
  if (!known.empty() && mesh->getEntities().table().changes(1) == checkedEdgeChanges) {
    // No edge came or went since the size check measured them all: its list
    // is the walk, in the table's order as the iterator gives it.
    for (const auto& [e, l2] : known) {
      double square = l2;
      if (square < 0.0) {
        if (lengths)
          square = lengths->square(e);
        else
          measure.get(e, &square);
      }
      tag(e, square);
    }
  } else {
    std::size_t k = 0;
    EIter it = M_edgeIter(mesh);
    while (pEdge e = EIter_next(it)) {
      KORA::prefetchAheadOf(it);
      double l2 = 0.0;
      if (k < known.size() && known[k].first == e && known[k].second >= 0.0)
        l2 = known[k].second;
      else if (lengths)
        l2 = lengths->square(e);
      else
        measure.get(e, &l2);
      ++k;
      tag(e, l2);
    }
    EIter_delete(it);
  }
  std::cout << count << " edges are tagged to be refined" << std::endl;
  return count;
}

void ConformalAdapter::run_2(int maxPasses, int useSizeFunction, int (*sizeFunction)(pMesh, metricField*)) {
  if (templateDriven) {
    refiner->run();
    snap(nullptr, false);
    return;
  }
  // The many vertices the passes make get their keys without a reseed each.
  const KORA::mVertex::DeferSeeding deferred;
  makeMeasures();
  double t = 1e14;
  int pass = 0;
  if (useSizeFunction) sizeFunction(mesh, field);
  // The edges' lengths and the faces' ratings (below) are kept from one pass
  // to the next unless snapping moves vertices or the size function changes
  // their metrics.
  const bool keepMeasures = !snapping && !useSizeFunction;
  EdgeLengths kept(field, M_numEdges(mesh));
  struct Keep {
    ConformalAdapter& driver;
    ~Keep() {
      driver.lengths = nullptr;
      driver.keptRatings = nullptr;
    }
  } keep{*this};
  if (keepMeasures) lengths = &kept;
  double lmax, lmin;
  checkSize(lmax, lmin);
  double a = std::sqrt(lmax), b = std::sqrt(lmin);
  // The shape ratings of the swap and sliver passes (see FaceRatings);
  // shpMeasure is the same mean ratio (see makeMeasures).
  meanRatio rater(field, 0.05);
  FaceRatings ratings(&rater, M_numRegions(mesh) == 0 ? M_numFaces(mesh) : 0);
  if (keepMeasures && M_numRegions(mesh) == 0) keptRatings = &ratings;
  do {
    ++pass;
    std::printf("\n\nstart iteration %d:\n", pass);
    std::printf("\nedge length range with respect to metric field: (%f ~ %f)\n", a, b);
    std::fflush(stdout);
    t = std::min(0.9 * t, 0.9 * a);
    if (const int tagged = tagEdgesByField(t); tagged > 0) {
      if (beforeRefinement) beforeRefinement(tagged);
      refiner->run();
      if (useSizeFunction) sizeFunction(mesh, field);
      if (snapping) {
        snap(nullptr, false);
        if (useSizeFunction) sizeFunction(mesh, field);
      }
    }
    if (lengths) lengths->fitTo(M_numEdges(mesh));
    coarsen_2();
    if (!keepMeasures) ratings.clear();
    if (M_numRegions(mesh) == 0) ratings.fitTo(M_numFaces(mesh));
    // The sliver pass reads the ratings the swap pass left.
    optimize(ratings);
    removeSliverFaces(M_numRegions(mesh) == 0 ? &ratings : nullptr);
    removeSliverRegions();
    if (lengths) lengths->fitTo(M_numEdges(mesh));
    checkSize(lmax, lmin);
    a = std::sqrt(lmax);
    b = std::sqrt(lmin);
  } while (a > 1.4 && pass < maxPasses);
  checkedSquares.clear();
  checkedSquares.shrink_to_fit();
  deleteMeasures();
}

void ConformalAdapter::run() {
  static const char* failure = "Error: cavity construction and retriangulation routine failed";
  if (templateDriven) {
    refiner->run();
    snap(failure, false);
    return;
  }
  const KORA::mVertex::DeferSeeding deferred;
  makeMeasures();
  checkedSquares.clear();
  int pass = 0;
  while (tagEdgesByField(0.0) > 0) {
    ++pass;
    std::printf("start iteration %d:\n", pass);
    std::fflush(stdout);
    refiner->run();
    snap(failure, true);
    coarsen();
  }
  if (pass == 0) coarsen();
  deleteMeasures();
}

void ConformalAdapter::setAdaptLevel(pEdge edge, int level) {
  if (templateDriven) {
    refiner->setRefineLevel(edge, level);
    return;
  }
  std::cerr << "you are not allowed to tag mesh edges for size-based adaptation" << std::endl;
}

void ConformalAdapter::setConstraint(pEntity e) {
  EN_constrainAll(e);
  switch (EN_type(e)) {
    case 1:
      EN_constrainAll(E_vertex(static_cast<pEdge>(e), 0));
      EN_constrainAll(E_vertex(static_cast<pEdge>(e), 1));
      break;
    case 2:
      for (int i = 0; i < 3; ++i) setConstraint(F_edge(static_cast<pFace>(e), i));
      break;
    case 3:
      for (int i = 0; i < 4; ++i) setConstraint(R_face(static_cast<pRegion>(e), i));
      break;
    default:
      break;
  }
}

void ConformalAdapter::setConstraint(pGEntity g) {
  const int t = GEN_type(g);
  GEN_constrainAll(g);
  pPList l = nullptr;
  switch (t) {
    case 1: l = GE_vertices(static_cast<pGEdge>(g)); break;
    case 2: l = GF_edges(static_cast<pGFace>(g)); break;
    case 3: l = GR_faces(static_cast<pGRegion>(g)); break;
    default: return;
  }
  void* it = nullptr;
  while (void* x = PList_next(l, &it)) GEN_constrainAll(static_cast<pGEntity>(x));
  PList_delete(l);
}
