#include "NormSensor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "CellSamples.h"
#include "DGAnalysis.h"
#include "DGCell.h"
#include "DGParameters.h"
#include "FunctionSpace.h"
#include "GaussIntegrator.h"
#include "GlobalParamManager.h"
#include "Mapping.h"
#include "ProbeSupport.h"
#include "mMesh.h"

using KORA::mPoint;
using KORA::mVector;

DGNormSensor::DGNormSensor(const char *name, Type type, double dt, int field)
    : DGSensor(name, dt), type(type), field(field) {
  probe::truncate(this->name);
}

namespace {

// One sensor's part of a shared walk: its field's component count, its sums
// and the sensor itself (for its own field of interest).
struct NormPart {
  DGNormSensor *sensor;
  DGNormSensor::Type type;
  int field;
  int size;
  double *acc;
};

// The component count of a field, fixed before the walk: a field index the
// sensor does not know keeps 0 components.
int componentsOf(const DGSensor &s, int field) {
  int size = 0;
  std::string fieldName;
  if (field >= 0 && field < s.getNbFieldsOfInterest()) s.getNameAndSize(field, size, fieldName);
  return probe::clampSize(size);
}

}  // namespace

void DGNormSensor::eval(DGAnalysis *analysis, int dim, int iter, double time) {
  if (!dowe(time)) return;
  GlobalParamManager *ctx = GlobalParamManager::Instance();

  double acc[probe::kMaxValues] = {};
  const int size = componentsOf(*this, field);

  probe::File f = probe::open(name, "a");
  if (!f) return;
  std::fprintf(f.get(), "%d %12.5E ", iter, time);

  KORA::mMesh *mesh = ctx->mesh;
  const double now = ctx->parameters->state.t;
  const bool taken = shared.ready && shared.turn == probe::currentTurn();
  shared.ready = false;
  if (taken) {
    for (int m = 0; m < size; ++m) acc[m] = shared.acc[m];
  } else if (mesh && size > 0 && dim >= 0 && dim <= 3) {
    // This sensor and the norm sensors after it in the analysis's list that
    // are due now (their eval follows in this turn, at this time).
    std::vector<NormPart> parts{{this, type, field, size, acc}};
    if (analysis) {
      bool after = false;
      for (DGSensor *s : analysis->sensors) {
        if (s == this) {
          after = true;
          continue;
        }
        auto *other = after ? dynamic_cast<DGNormSensor *>(s) : nullptr;
        if (!other || !other->isDue(time)) continue;
        const int n = componentsOf(*other, other->field);
        if (n <= 0) continue;
        other->shared.turn = probe::currentTurn();
        other->shared.ready = true;
        std::fill(other->shared.acc, other->shared.acc + probe::kMaxValues, 0.0);
        parts.push_back({other, other->type, other->field, n, other->shared.acc});
      }
    }

    double values[probe::kMaxValues];
    mVector grads[probe::kMaxValues];
    double out[probe::kMaxValues];
    CellSampler sampler;
    std::vector<double> points, weights;  // of one cell's rule
    const auto integrate = [&](KORA::mEntity *e, const DGCell *cell) {
      // Above the order 2p of the projection of a field onto a square's or
      // hexahedron's (p + 1)^d functions, whose (p + 1)^d points make it an
      // interpolation there: an error against an exact field measured at
      // those points was 0 (1e-12 at order 3 where the error is 1e-4).
      const int order = 2 * cell->getFunctionSpace()->order() + 2;
      KORA::GaussIntegrator rule(e);
      const int n = rule.nbIntegrationPoints(order);
      points.resize(3 * static_cast<std::size_t>(n));
      weights.resize(n);
      for (int k = 0; k < n; ++k)
        rule.iPoint(k, order, points[3 * k], points[3 * k + 1], points[3 * k + 2], weights[k]);
      // The basis at the rule's points: one table for every cell of the family.
      const BasisSampleTable &table =
          basisSamples(*cell->getFunctionSpace(), {sampleLayout::kGaussRule, e->getType(), order},
                       points.data(), n);
      for (int k = 0; k < n; ++k) {
        const double u = points[3 * k], v = points[3 * k + 1], w = points[3 * k + 2];
        const double weight = weights[k];
        double x, y, z;
        cell->getMapping()->eval(u, v, w, x, y, z);
        const double jac = sampler.fromTable(*cell, table, k, u, v, w, values, grads);
        const double jw = std::fabs(jac) * weight;  // the volume scale, whatever the vertex order
        for (const NormPart &part : parts) {
          const int sz = part.size;
          double *sum = part.acc;
          for (int m = 0; m < sz; ++m) out[m] = 0.0;
          part.sensor->getIthFieldOfInterest(part.field, mPoint(x, y, z), values, grads, out, now, e);
          switch (part.type) {
            case L1:
              for (int m = 0; m < sz; ++m) sum[m] += jw * std::fabs(out[m]);
              break;
            case L2:
              for (int m = 0; m < sz; ++m) sum[m] += (jw * out[m]) * out[m];
              break;
            case LINF:
              for (int m = 0; m < sz; ++m)
                if (std::fabs(out[m]) > sum[m]) sum[m] = std::fabs(out[m]);
              break;
            case L2_VECTOR: {
              const double u0 = out[0], u1 = sz > 1 ? out[1] : 0.0, u2 = sz > 2 ? out[2] : 0.0;
              const double q = (u0 * u0 + u1 * u1 + u2 * u2) * jw;
              for (int m = 0; m < sz; ++m) sum[m] += q;
              break;
            }
          }
        }
      }
    };
    // The sums are taken in the order of the analysis's cell list, which
    // depends on the cells alone: the mesh's own walk depends on the history
    // of its tables, so an adapted mesh read back from a recovery file would
    // sum in another order, and a restarted run's norms differ from the
    // unbroken run's in their last digits.
    const bool listed = analysis && analysis->cellsAsGathered() && !analysis->cells.empty() &&
                        analysis->cells.front()->getEntity()->getLevel() == dim;
    if (listed) {
      for (const DGCell *cell : analysis->cells) integrate(cell->getEntity(), cell);
    } else {
      for (auto it = mesh->begin(dim); it != mesh->end(dim); ++it)
        if (const DGCell *cell = DGAnalysis::getCell(*it)) integrate(*it, cell);
    }
  }

  for (int m = 0; m < size; ++m) {
    switch (type) {
      case L1:
      case LINF:
        std::fprintf(f.get(), " %21.15E", acc[m]);
        break;
      case L2:
        std::fprintf(f.get(), " %21.15E", std::sqrt(acc[m]));
        break;
      case L2_VECTOR:
        std::fprintf(f.get(), " %21.15E  %21.15E  %21.15E", std::sqrt(acc[m]), 0.0, 0.0);
        break;
    }
  }
  std::fputs("\n", f.get());
}
