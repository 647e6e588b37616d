#include "PointSensors.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "ConservationLaw.h"
#include "DGAnalysis.h"
#include "DGParameters.h"
#include "ExpText.h"
#include "FieldEvaluator.h"
#include "GlobalParamManager.h"
#include "LineSensors.h"
#include "ProbeSupport.h"

using KORA::mPoint;
using KORA::mVector;

namespace {

GlobalParamManager *context() { return GlobalParamManager::Instance(); }

int lawFields() {
  const ConservationLaw *law = context()->law;
  return law ? law->nbFields() : probe::kMaxValues;
}

// The point sensor's VARIABLES line: the sensor's fields of interest (the
// law's, or the one function it is bound to), vector components numbered
// from 0 and joined to the name; the columns of its rows.
std::string pointVariables(const DGSensor &sensor) {
  std::string text = "VARIABLES= \"iter\" \"Time\" ";
  const int n = sensor.getNbFieldsOfInterest();
  for (int i = 0; i < n; ++i) {
    int size = 0;
    std::string name;
    sensor.getNameAndSize(i, size, name);
    if (size == 1)
      text += "\"" + name + "\" ";
    else
      for (int c = 0; c < size; ++c) text += "\"" + name + std::to_string(c) + "\" ";
  }
  return text + "\n";
}

void writeQuadrangleHeader(const DGSensor &s, const char *title) {
  probe::File f = probe::open(s.getName(), "w");
  if (!f) return;
  std::fprintf(f.get(), "\n# evaluation of a line sensor Tecplot format\n");
  std::fprintf(f.get(), "TITLE= \"%s\"\n", title ? title : "");
  std::fprintf(f.get(), "VARIABLES= \"X\" \"Y\" \"Z\"%s\n", tecplotFieldVariables(s).c_str());
}

void writeZoneHead(std::FILE *f, int ni, int nj, int iter, double time) {
  std::fprintf(f,
               "\n# evaluation of a Quadrangle sensor with %d samples in i direction et %d in j, "
               "at time %12.5E at iter %d\n",
               ni, nj, time, iter);
  std::fprintf(f, "ZONE T=\" t= %f \", F=POINT, I=%d, J=%d \n", time, ni, nj);
}

// The component count of each field of interest of s, the same at every
// point of a zone.
std::vector<int> fieldSizes(const DGSensor &s) {
  const int n = s.getNbFieldsOfInterest();
  std::vector<int> sizes(static_cast<std::size_t>(n > 0 ? n : 0));
  std::string name;
  for (int k = 0; k < n; ++k) {
    int size = 0;
    s.getNameAndSize(k, size, name);
    sizes[k] = probe::clampSize(size);
  }
  return sizes;
}

// One grid point line: coordinates, then every component of every field of
// interest (sizes from fieldSizes), clipped to 0 beyond +-1e10. The line is
// made in row (the caller's, kept from line to line). False when a value
// written is not a number (infinities are clipped as any large value), for
// the caller to tell.
bool writeGridLine(std::FILE *f, const DGSensor &s, const std::vector<int> &sizes, const mPoint &q,
                   const double *values, const mVector *grads, double time, std::string &row,
                   const KORA::mEntity *element = nullptr) {
  double out[probe::kMaxValues];
  row.assign(1, ' ');
  probe::appendExp(row, q.x());
  probe::appendExp(row, q.y());
  probe::appendExp(row, q.z());
  const int n = static_cast<int>(sizes.size());
  bool finite = true;
  for (int k = 0; k < n; ++k) {
    s.getIthFieldOfInterest(k, q, values, grads, out, time, element);
    const int size = sizes[k];
    for (int m = 0; m < size; ++m) {
      double v = out[m];
      if (v > 1.0e10 || v < -1.0e10) v = 0.0;
      if (!std::isfinite(v)) finite = false;
      probe::appendExp(row, v);
    }
  }
  row.push_back('\n');
  std::fwrite(row.data(), 1, row.size(), f);
  return finite;
}

}  // namespace

mPoint probe::quadranglePoint(const mPoint &p1, const mPoint &p2, const mPoint &p3,
                              const mPoint &p4, int i, int j, int ni, int nj) {
  const double t = fraction(j, nj), s = fraction(i, ni);
  const mPoint e = along(p1, p4, t);
  const mPoint f = along(p2, p3, t);
  return along(e, f, s);
}

// ---------------------------------------------------------------------------

DGPointSensor::DGPointSensor(const char *name, const mPoint &point, double dt)
    : DGSensor(name, dt), point(point), variablesPending(true) {
  probe::File f = probe::open(this->name, "w");
  if (!f) return;
  std::fprintf(f.get(), "TITLE= \"evaluation of a point sensor\"\n");
  std::fprintf(f.get(), "# Point : %g %g %g \n", point.x(), point.y(), point.z());
  if (context()->law) {
    std::fputs(pointVariables(*this).c_str(), f.get());
    variablesPending = false;
  }
}

void DGPointSensor::eval(DGAnalysis *analysis, int dim, int iter, double time) {
  (void)dim;
  // The solution after a step offered under the time before it: its row
  // would hold the later state under the earlier time. The step's own offer
  // follows.
  if (underStartTime) return;
  GlobalParamManager *ctx = context();
  double values[probe::kMaxValues];
  mVector grads[probe::kMaxValues];
  double out[probe::kMaxValues];
  probe::zeroGradients(grads, probe::kMaxValues);
  const KORA::mEntity *element = nullptr;
  if (analysis) {
    // A point in no cell gets the marker values -1e24: said once, so that
    // a misplaced point is not taken for a solution.
    element = analysis->eval(point, values, nullptr, grads);
    if (!element && !outsideTold) {
      outsideTold = true;
      std::printf("Warning: point sensor %s: the point %s lies in no cell of the mesh; "
                  "its rows hold -1e+24 and what follows from it\n",
                  name.c_str(), probe::pointText(point).c_str());
    }
  } else {
    for (double &v : values) v = -1.0e24;
  }

  probe::File f = probe::open(name, "a");
  if (!f) return;
  if (variablesPending && ctx->law) {
    std::fputs(pointVariables(*this).c_str(), f.get());
    variablesPending = false;
  }
  // "%d %12.5E " and the fields' components, each "%12.5E ", built without
  // printf and written in one call.
  std::string row;
  probe::appendInt(row, iter);
  row.push_back(' ');
  probe::appendExp(row, time);
  const double now = ctx->parameters->state.t;
  const int n = getNbFieldsOfInterest();
  std::string fieldName;
  for (int i = 0; i < n; ++i) {
    int size = 0;
    getNameAndSize(i, size, fieldName);
    size = probe::clampSize(size);
    getIthFieldOfInterest(i, point, values, grads, out, now, element);
    for (int c = 0; c < size; ++c) {
      noteColumnValue(out[c]);
      probe::appendExp(row, out[c]);
    }
  }
  row.push_back('\n');
  std::fwrite(row.data(), 1, row.size(), f.get());
}

// ---------------------------------------------------------------------------

DGQuadrangleSensorTecplot::DGQuadrangleSensorTecplot(const char *name, const mPoint &p1,
                                                     const mPoint &p2, const mPoint &p3,
                                                     const mPoint &p4, int ni, int nj, double dt,
                                                     const char *title)
    : DGSensor(name, dt), p1(p1), p2(p2), p3(p3), p4(p4), ni(ni), nj(nj) {
  writeQuadrangleHeader(*this, title);
}

void DGQuadrangleSensorTecplot::eval(DGAnalysis *analysis, int dim, int iter, double time) {
  (void)dim;
  if (!dowe(time)) return;
  probe::File f = probe::open(name, "a");
  if (!f) return;
  writeZoneHead(f.get(), ni, nj, iter, time);
  double values[probe::kMaxValues];
  mVector grads[probe::kMaxValues];
  const int nbFields = lawFields();
  const std::vector<int> sizes = fieldSizes(*this);
  std::string row;
  const int columns = ni;
  // Grids of up to 4M points keep their elements (32 MB); larger ones search
  // at each sample.
  const std::vector<KORA::mEntity *> *found = nullptr;
  if (analysis && ni > 0 && nj > 0 && static_cast<long long>(ni) * nj <= (1LL << 22))
    found = &kept.of(*analysis, ni * nj, [&](int k) {
      return probe::quadranglePoint(p1, p2, p3, p4, k % columns, k / columns, ni, nj);
    });
  for (int j = 0; j < nj; ++j)
    for (int i = 0; i < ni; ++i) {
      const mPoint q = probe::quadranglePoint(p1, p2, p3, p4, i, j, ni, nj);
      probe::zeroGradients(grads, nbFields);
      const KORA::mEntity *e = nullptr;
      if (found)
        e = analysis->evalFound(q, (*found)[static_cast<std::size_t>(j) * ni + i], values, grads);
      else if (analysis)
        e = analysis->eval(q, values, nullptr, grads);
      else
        for (double &v : values) v = -1.0e24;
      if (!writeGridLine(f.get(), *this, sizes, q, values, grads, time, row, e))
        noteColumnValue(std::numeric_limits<double>::quiet_NaN());
    }
}

// ---------------------------------------------------------------------------

DGQuadrangleSensorExactTecplot::DGQuadrangleSensorExactTecplot(
    const char *name, const mPoint &p1, const mPoint &p2, const mPoint &p3, const mPoint &p4,
    int ni, int nj, double dt, const char *title)
    : DGSensor(name, dt), p1(p1), p2(p2), p3(p3), p4(p4), ni(ni), nj(nj) {
  writeQuadrangleHeader(*this, title);
}

void DGQuadrangleSensorExactTecplot::eval(DGAnalysis *analysis, int dim, int iter, double time) {
  (void)analysis;
  (void)dim;
  if (!dowe(time)) return;
  const ConservationLaw *law = context()->law;
  const FieldEvaluator *exact = law ? law->getExactField() : nullptr;
  if (!exact) return;
  probe::File f = probe::open(name, "a");
  if (!f) return;
  writeZoneHead(f.get(), ni, nj, iter, time);
  double values[probe::kMaxValues] = {};
  const mVector grads[probe::kMaxValues] = {};
  const std::vector<int> sizes = fieldSizes(*this);
  std::string row;
  for (int j = 0; j < nj; ++j)
    for (int i = 0; i < ni; ++i) {
      const mPoint q = probe::quadranglePoint(p1, p2, p3, p4, i, j, ni, nj);
      exact->eval(q, time, values);
      if (!writeGridLine(f.get(), *this, sizes, q, values, grads, time, row))
        noteColumnValue(std::numeric_limits<double>::quiet_NaN());
    }
}
