#include "IsentropicVortex.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "ConservationLaw.h"
#include "DGAnalysis.h"
#include "DGBoundaryCell.h"
#include "DGCell.h"
#include "DGParameters.h"
#include "DGGmshSensor.h"
#include "Euler.h"
#include "FieldRegistry.h"
#include "GlobalParamManager.h"
#include "MeshEpoch.h"
#include "Octree.h"
#include "ProbeSupport.h"
#include "SensorKinds.h"
#include "mEntity.h"
#include "mVertex.h"

using KORA::mEntity;
using KORA::mPoint;

namespace {
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
// Output field of the Euler laws with an exact field: density minus exact density.
constexpr int kDensityErrorField = 10;

// True when q lies at a vertex of the element e, up to a small part of its
// extent (the tolerance within which point location counts it inside).
bool atVertex(const mEntity *e, const mPoint &q) {
  const int n = e->size(0);
  double extent = 0.0, nearest = HUGE_VAL;
  for (int i = 0; i < n; ++i) {
    const mPoint a = static_cast<KORA::mVertex *>(e->get(0, i))->point();
    double d2 = 0.0;
    for (int k = 0; k < 3; ++k) {
      d2 += (q(k) - a(k)) * (q(k) - a(k));
      for (int j = 0; j < i; ++j) {
        const double s = a(k) - static_cast<KORA::mVertex *>(e->get(0, j))->point()(k);
        extent = std::max(extent, std::fabs(s));
      }
    }
    nearest = std::min(nearest, d2);
  }
  return std::sqrt(nearest) <= 1e-4 * extent;
}

// The solution at q as the analysis's point evaluation gives it; at a vertex
// shared by several elements, the mean of their values, summed in an order of
// their own: neither the order in which the mesh lists the elements nor the
// searches made before choose among them. False when no element contains q.
// The scratch stays allocated: it is asked at every boundary point.
// Where the solution at an image point is read: the cell that the search
// meets and the reference point found in it, and at a vertex the cells that
// hold the point, in the order of the search, with their reference points.
struct ImageCell {
  mEntity *element;  // its cell taken when read (an order change replaces it)
  double u, v, w;
};
struct ImagePlace {
  ImageCell first;
  std::vector<ImageCell> around;  // two or more, or none
};

// The places of the image points met while the mesh stands: every stage of
// every step asks for the same points (the far field's face points), and
// their search and inversion give the same cells and reference points each
// time. A mesh change (the count of mesh changes moves) drops them.
struct ImagePlaces {
  struct Key {
    std::uint64_t x, y, z;
    bool operator==(const Key &) const = default;
  };
  struct Hash {
    std::size_t operator()(const Key &k) const {
      std::uint64_t h = k.x * 0x9E3779B97F4A7C15ull;
      h ^= (k.y + (h << 6) + (h >> 2)) * 0xC2B2AE3D27D4EB4Full;
      h ^= (k.z + (h << 6) + (h >> 2)) * 0x165667B19E3779F9ull;
      return static_cast<std::size_t>(h ^ (h >> 29));
    }
  };
  const DGAnalysis *analysis = nullptr;
  unsigned long epoch = 0;
  std::unordered_map<Key, ImagePlace, Hash> places;
  // Beyond this many points (far more than a mesh's boundary points) the
  // places start again.
  static constexpr std::size_t kMax = std::size_t{1} << 20;

  static Key keyOf(const mPoint &q) {
    Key k;
    const double c[3] = {q.x(), q.y(), q.z()};
    std::memcpy(&k.x, &c[0], 8);
    std::memcpy(&k.y, &c[1], 8);
    std::memcpy(&k.z, &c[2], 8);
    return k;
  }
};

// The solution at q by the search (DGAnalysis::eval), or the mean of the
// cells around q when q is at a vertex; false when no cell holds q. The
// place found is kept for the next time.
bool locateAndEval(DGAnalysis *analysis, const mPoint &q, double *values, ImagePlace &place) {
  double u, v, w;
  mEntity *e = analysis->eval(q, values, u, v, w, nullptr, nullptr);
  if (!e) return false;
  place.first = {e, u, v, w};
  place.around.clear();
  // A boundary point away from the vertices lies in its boundary element alone.
  if (!atVertex(e, q)) return true;
  thread_local std::vector<void *> found;
  double xyz[3] = {q.x(), q.y(), q.z()};
  found.clear();
  if (!KORA::Octree_SearchAll(xyz, analysis->octree, &found) || found.size() < 2) return true;
  const int n = GlobalParamManager::Instance()->law->nbFields();
  thread_local std::vector<double> row;
  row.resize(n);
  for (void *f : found) {
    DGCell *cell = dgCellOf(static_cast<mEntity *>(f));
    if (cell && cell->inCell(q, row.data(), u, v, w, nullptr))
      place.around.push_back({static_cast<mEntity *>(f), u, v, w});
  }
  if (place.around.size() < 2) place.around.clear();
  return true;
}

// The values at a place found before: the same cells, reference points and
// sums as the search gave, so the same bits; false when an element has no
// cell.
bool evalAt(const ImagePlace &place, double *values) {
  const DGCell *first = dgCellOf(place.first.element);
  if (!first) return false;
  first->interpolate(place.first.u, place.first.v, place.first.w, values);
  if (place.around.empty()) return true;
  thread_local std::vector<double> rows;
  thread_local std::vector<std::size_t> order;
  const int n = GlobalParamManager::Instance()->law->nbFields();
  rows.resize(place.around.size() * n);
  order.clear();
  for (const ImageCell &c : place.around) {
    const DGCell *cell = dgCellOf(c.element);
    if (!cell) return false;
    cell->interpolate(c.u, c.v, c.w, rows.data() + order.size() * n);
    order.push_back(order.size());
  }
  const double *r = rows.data();
  std::sort(order.begin(), order.end(), [r, n](std::size_t a, std::size_t b) {
    return std::lexicographical_compare(r + a * n, r + a * n + n, r + b * n, r + b * n + n);
  });
  for (int i = 0; i < n; ++i) {
    double sum = 0.0;
    for (std::size_t k : order) sum += r[k * n + i];
    values[i] = sum / static_cast<double>(order.size());
  }
  return true;
}

// The point moved towards the square's inside by twice the tolerance along
// each coordinate that is on a side.
mPoint inward(const mPoint &q) {
  double c[2] = {q.x(), q.y()};
  for (double &x : c)
    if (std::fabs(x) >= 5.0 - kPeriodicTolerance) x -= std::copysign(2.0 * kPeriodicTolerance, x);
  return mPoint(c[0], c[1], q.z());
}

bool solutionAt(DGAnalysis *analysis, const mPoint &q, double *values) {
  thread_local ImagePlaces kept;
  if (kept.analysis != analysis || kept.epoch != meshepoch::current || kept.places.size() >= ImagePlaces::kMax) {
    kept.places.clear();
    kept.analysis = analysis;
    kept.epoch = meshepoch::current;
  }
  const ImagePlaces::Key key = ImagePlaces::keyOf(q);
  const auto it = kept.places.find(key);
  if (it != kept.places.end()) {
    if (evalAt(it->second, values)) return true;
    kept.places.erase(it);
  }
  ImagePlace place;
  // Sides that lie within the tolerance of the square, but inside it (a
  // rotated or rescaled mesh: 4.999999999999998), leave an image on the
  // square just outside every element's box: it is looked for again a
  // little inside, where the search's own tolerance takes it.
  if (!locateAndEval(analysis, q, values, place) &&
      !locateAndEval(analysis, inward(q), values, place))
    return false;
  // The values the search gave stand (at a vertex, the mean of the cells
  // there); the place serves the next times.
  if (!place.around.empty() && !evalAt(place, values)) return false;
  kept.places.emplace(key, std::move(place));
  return true;
}

// In full: a point just off the square's side must not show as on it.
std::string point(double x, double y) {
  return "(" + probe::shortestText(x) + ", " + probe::shortestText(y) + ")";
}
}  // namespace

void isentropicVortexState(double X, double Y, double beta, double gamma, double tInf,
                           double uInf, double vInf, double *values) {
  const double f = 1.0 - (X * X + Y * Y);
  const double u = uInf - beta * Y * std::exp(f / 2.0) / kTwoPi;
  const double v = vInf + beta * X * std::exp(f / 2.0) / kTwoPi;
  const double T = tInf - (gamma - 1.0) * beta * beta * std::exp(f) / (8.0 * gamma * kPi * kPi);
  const double rho = std::pow(T, 1.0 / (gamma - 1.0));
  const double p = std::pow(rho, gamma);
  values[0] = rho;
  values[1] = rho * u;
  values[2] = rho * v;
  values[3] = p / (gamma - 1.0) + 0.5 * rho * (u * u + v * v);
}

bool isentropicVortexPeriodicImage(const mPoint &p, mPoint &image) {
  double x = p.x(), y = p.y();
  // A point beyond the square is on the boundary of a larger mesh, whose far
  // side is not the periodic image: no image, so the run stops there.
  const double out = 5.0 + kPeriodicTolerance;
  if (!(std::fabs(x) <= out && std::fabs(y) <= out)) return false;
  const double lo = -5.0 + kPeriodicTolerance, hi = 5.0 - kPeriodicTolerance;
  if (x <= lo)
    x = 5.0;
  else if (x >= hi)
    x = -5.0;
  else if (y <= lo)
    y = 5.0;
  else if (y >= hi)
    y = -5.0;
  else
    return false;
  image = mPoint(std::clamp(x, -5.0, 5.0), std::clamp(y, -5.0, 5.0), p.z());
  return true;
}

void IsentropicVortex::eval(const mPoint &p, double t, double *values) const {
  // The initial field is the exact vortex; once the steps run, the far field
  // of the first one too takes the periodic image, or the mass would change
  // in that step by what the image and the exact state differ.
  const DGParameters *params = GlobalParamManager::Instance()->parameters;
  if (t <= 1e-15 && !(params && params->state.started)) {
    isentropicVortexState(p.x(), p.y(), strength, gamma, tInf, uInf, vInf, values);
    return;
  }
  mPoint image;
  if (!isentropicVortexPeriodicImage(p, image)) {
    throw "problem 17 (isentropic vortex): the far field is asked at " + point(p.x(), p.y()) +
        ", which is not on the boundary of the square [-5, 5]^2 (the mesh must be that square)";
  }
  // Once one side is refined, the images of the other side's middle points
  // fall on its vertices: the mean of the elements meeting there, not the one
  // a search meets first (which a restart, walking the mesh in another order,
  // changes).
  DGAnalysis *analysis = GlobalParamManager::Instance()->analysis;
  if (!analysis || !solutionAt(analysis, image, values)) {
    throw "problem 17 (isentropic vortex): no cell contains the periodic image " +
        point(image.x(), image.y()) + " of the boundary point " + point(p.x(), p.y()) +
        " (the mesh must be the square [-5, 5]^2)";
  }
}

void IsentropicVortexExact::eval(const mPoint &p, double t, double *values) const {
  double X = p.x() - t * uInf;
  double Y = p.y() - t * vInf;
  X -= 10.0 * std::trunc((X - 5.0) / 10.0);
  Y -= 10.0 * std::trunc((Y - 5.0) / 10.0);
  isentropicVortexState(X, Y, strength, gamma, tInf, uInf, vInf, values);
}

ConservationLaw *createIsentropicVortex() {
  FieldEvaluator *far = keepField<IsentropicVortex>();
  FieldEvaluator *exact = keepField<IsentropicVortexExact>();
  const std::map<int, bc> bcs;
  return new Euler2dExactRiemann(false, bcs, far, false, false, 1.4, 287.0, 2, exact, nullptr);
}

void CreateSensorIsentropicVortex(DGAnalysis *analysis, DGParameters &params) {
  const double T = params.time.tend;
  // Built in this order (each constructor prepares its file), added below
  // in the order in which they are sampled.
  DGSensor *linf = makeNormSensor("LinfNorm.plt", 2, 0.1 * T, kDensityErrorField);
  DGSensor *l1 = makeNormSensor("L1Norm.plt", 0, 0.1 * T, kDensityErrorField);
  DGSensor *mass = makeNormSensor("Mass.plt", 0, 0.1 * T, 0);
  DGSensor *momentum = makeNormSensor("Momentum.plt", 0, 0.1 * T, 1);
  DGSensor *energy = makeNormSensor("Energie.plt", 0, 0.1 * T, 2);
  DGSensor *mesh = makeTecplotMesh("IsentropicVertex.plt", 0.05 * T);
  DGSensor *line = makeLineSensorTecplot("CenterLine.plt", mPoint(-5, 0, 0), mPoint(5, 0, 0), 900,
                                         2.0, "IsentropicVertexCenterLine");
  for (DGSensor *s : {mesh, line, energy, mass, momentum, l1, linf})
    if (s) analysis->addSensor(s);
  // Gmsh views of the density and of its error, at the output period (none
  // when the period is not positive).
  const double period = params.general.outputDt;
  if (period > 0.0) {
    auto *gmsh = new DGGmshSensor("vortex", period, false);
    for (int field : {0, kDensityErrorField}) gmsh->enable_field_of_interest(field, true);
    analysis->addSensor(gmsh);
  }
}
