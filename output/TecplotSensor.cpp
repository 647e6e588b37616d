#include "TecplotSensor.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "CellSamples.h"
#include "DGAnalysis.h"
#include "DGCell.h"
#include "GlobalParamManager.h"
#include "LineSensors.h"
#include "ProbeSupport.h"
#include "mEntity.h"
#include "mMesh.h"
#include "mTextWriter.h"
#include "mVertex.h"

using KORA::mEntity;
using KORA::mPoint;
using KORA::mVector;

namespace {

// Reference corners of a triangle and of a quadrilateral, in vertex order.
const double kTriCorners[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
const double kQuadCorners[4][3] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};

// Appends v as printf's "%f" writes it: to_chars with a precision writes the
// same text (as printf in the C locale), without printf's cost per call,
// which made most of a run with this sensor.
//
// Values below 1e9 in magnitude (all but a few here) take a shorter path:
// |v| * 10^6 is below 2^53, its nearest integer r is exact, and fma gives
// |v| * 10^6 - r with a single rounding, so a remainder clear of one half
// proves r the correctly rounded six-decimal value; the digits of r are then
// written directly. Near a tie, and for larger values, to_chars decides.
void appendFixed(std::string &line, double v) {
  const double a = std::fabs(v);
  if (a < 1e9) {
    const double r = std::nearbyint(a * 1e6);
    if (std::fabs(std::fma(a, 1e6, -r)) < 0.4999) {
      // Two digits at a time, in 32-bit arithmetic: the six decimals, then
      // the whole part (below 10^9).
      char digits[24];
      char *end = digits + sizeof digits;
      char *at = end;
      const auto n = static_cast<unsigned long long>(r);
      auto fraction = static_cast<unsigned>(n % 1000000u);
      auto whole = static_cast<unsigned>(n / 1000000u);
      for (int i = 0; i < 3; ++i, fraction /= 100) {
        at -= 2;
        std::memcpy(at, KORA::kDigitPairs + 2 * (fraction % 100), 2);
      }
      *--at = '.';
      while (whole >= 100) {
        at -= 2;
        std::memcpy(at, KORA::kDigitPairs + 2 * (whole % 100), 2);
        whole /= 100;
      }
      if (whole >= 10) {
        at -= 2;
        std::memcpy(at, KORA::kDigitPairs + 2 * whole, 2);
      } else {
        *--at = static_cast<char>('0' + whole);
      }
      if (std::signbit(v)) *--at = '-';
      line.append(at, static_cast<std::size_t>(end - at));
      return;
    }
  }
  char text[400];  // the largest double takes 309 digits before the point
  if (!std::isfinite(v)) {
    line.append(text, static_cast<std::size_t>(std::snprintf(text, sizeof text, "%f", v)));
    return;
  }
  const std::to_chars_result r = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, 6);
  line.append(text, static_cast<std::size_t>(r.ptr - text));
}

// Appends n and a space, as "%d ".
void appendInt(std::string &line, int n) {
  char text[16];
  const std::to_chars_result r = std::to_chars(text, text + sizeof text, n);
  line.append(text, static_cast<std::size_t>(r.ptr - text));
  line.push_back(' ');
}

// The i-th vertex: from the vertex adjacency list when there is one, else the template.
mEntity *vertexOf(mEntity *e, int i) {
  if (e->isAdjacencyCreated(0)) return e->get(0, i);
  return e->getTemplate(i, 0, 0);
}

}  // namespace

DGTecplotmesh::DGTecplotmesh(const char *name, double dt) : DGSensor(name, dt) {
  probe::File f = probe::open(this->name, "w");
  if (!f) return;
  std::fprintf(f.get(), "TITLE=\"Maillage Tecplot\"\n");
  std::fprintf(f.get(), "VARIABLES= \"X\" \"Y\" \"Z\"%s\n", tecplotFieldVariables(*this).c_str());
}

void DGTecplotmesh::eval(DGAnalysis *analysis, int dim, int iter, double time) {
  (void)analysis;
  (void)iter;
  if (!dowe(time)) return;
  KORA::mMesh *mesh = GlobalParamManager::Instance()->mesh;
  if (!mesh || dim < 0 || dim > 3) return;

  // Element count, node count and the zone's kind.
  int nbElements = 0, nbNodes = 0;
  bool hasQuads = false;
  for (auto it = mesh->begin(dim); it != mesh->end(dim); ++it) {
    const mEntity::mType type = (*it)->getType();
    if (type != mEntity::TRI && type != mEntity::QUAD) {
      std::cout << "TYPE d'Elements Inconnu dans DGSensor EvalTecplotMesh";
      std::cout.flush();
      return;
    }
    hasQuads = hasQuads || type == mEntity::QUAD;
    nbNodes += type == mEntity::QUAD ? 4 : 3;
    ++nbElements;
  }
  if (nbElements == 0) return;

  probe::File f = probe::open(name, "a");
  if (!f) return;
  std::fprintf(f.get(), "ZONE T=\"%f\", N= %d, E= %d, F=FEPOINT, ET=%s \n", time, nbNodes,
               nbElements, hasQuads ? "QUADRILATERAL" : "TRIANGLE");

  double values[probe::kMaxValues];
  double cornerValues[4][probe::kMaxValues];
  CellSampler sampler;
  // The gradients at a corner are those of the element's own solution, made
  // only when a field reads them (the vorticity does): zero gradients would
  // write such a field as 0 at every node.
  mVector grads[probe::kMaxValues] = {};
  double out[probe::kMaxValues];
  // The component count of each field, the same at every node.
  const int nbFields = getNbFieldsOfInterest();
  std::vector<int> sizes(static_cast<std::size_t>(std::max(nbFields, 0)));
  std::string fieldName;
  bool readsGradients = false;
  for (int k = 0; k < nbFields; ++k) {
    int size = 0;
    getNameAndSize(k, size, fieldName);
    sizes[k] = probe::clampSize(size);
    readsGradients = readsGradients || fieldOfInterestReadsGradients(k);
  }
  // Kept for meshes of up to this many nodes (some 90 bytes each).
  constexpr std::size_t kMaxKeptCorners = std::size_t{1} << 19;
  const bool keep = static_cast<std::size_t>(nbNodes) <= kMaxKeptCorners;
  if (keep) corners.resize(static_cast<std::size_t>(nbNodes));
  else corners.clear();
  std::size_t corner = 0;
  std::string text;  // node lines, written some 64 kB at a time
  std::string line;
  for (auto it = mesh->begin(dim); it != mesh->end(dim); ++it) {
    mEntity *e = *it;
    const bool quad = e->getType() == mEntity::QUAD;
    const int nv = quad ? 4 : 3;
    const DGCell *cell = DGAnalysis::getCell(e);
    // The cell's values at its corners, from the basis at the reference
    // corners made once per space (the same sums as an evaluation there).
    const double(*refCorners)[3] = quad ? kQuadCorners : kTriCorners;
    const BasisSampleTable *table = nullptr;
    if (cell) {
      table = &basisSamples(*cell->getFunctionSpace(), {sampleLayout::kCorners, e->getType(), 0},
                            refCorners[0], nv);
      sampler.valuesFromTableAt(*cell, *table, nv, cornerValues[0], probe::kMaxValues);
    }
    for (int i = 0; i < nv; ++i, ++corner) {
      const mEntity *v = vertexOf(e, i);
      const mPoint p = v ? static_cast<const KORA::mVertex *>(v)->point() : mPoint();
      const double xyz[3] = {p.x(), p.y(), p.z()};
      CornerText *kept = keep ? &corners[corner] : nullptr;
      if (kept && kept->length > 0 && std::memcmp(kept->xyz, xyz, sizeof xyz) == 0) {
        text.append(kept->text, kept->length);
      } else {
        line.clear();
        appendFixed(line, xyz[0]);
        line.push_back(' ');
        appendFixed(line, xyz[1]);
        line.push_back(' ');
        appendFixed(line, xyz[2]);
        text += line;
        if (kept) {
          const bool fits = line.size() <= sizeof kept->text;
          std::memcpy(kept->xyz, xyz, sizeof xyz);
          kept->length = static_cast<unsigned char>(fits ? line.size() : 0);
          if (fits) std::memcpy(kept->text, line.data(), line.size());
        }
      }
      if (cell) {
        std::copy(cornerValues[i], cornerValues[i] + cell->nbFields(), values);
        if (readsGradients)
          sampler.gradsFromTable(*cell, *table, i, refCorners[i][0], refCorners[i][1], refCorners[i][2],
                                 grads);
      } else {
        for (double &x : values) x = 0.0;
        for (mVector &g : grads) g = mVector(0, 0, 0);
      }
      for (int k = 0; k < nbFields; ++k) {
        getIthFieldOfInterest(k, p, values, grads, out, time, e);
        for (int c = 0; c < sizes[k]; ++c) {
          const double val = out[c];
          text.push_back(' ');
          appendFixed(text, (val > 1e30 || val < -1e30) ? 0.0 : val);
        }
      }
      text.push_back('\n');
      if (text.size() >= 65536) {
        std::fwrite(text.data(), 1, text.size(), f.get());
        text.clear();
      }
    }
  }
  std::fwrite(text.data(), 1, text.size(), f.get());

  // Connectivity: nodes numbered from 1 in the order of the node lines.
  int node = 1;
  for (auto it = mesh->begin(dim); it != mesh->end(dim); ++it) {
    const bool quad = (*it)->getType() == mEntity::QUAD;
    const int nv = quad ? 4 : 3;
    line.clear();
    for (int i = 0; i < nv; ++i) appendInt(line, node + i);
    if (hasQuads && !quad) appendInt(line, node + 2);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), f.get());
    node += nv;
  }
}
