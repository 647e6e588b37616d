// Physical limiter (limiter 3): removes the highest modes of a cell until its
// traces on all its faces are admissible states.

#include <algorithm>
#include <cstdio>
#include <string>

#include "ConservationLaw.h"
#include "DGBoundaryCell.h"
#include "DGCell.h"
#include "DGLimiters.h"
#include "FunctionSpace.h"
#include "GlobalParamManager.h"
#include "mEntity.h"

using KORA::mEntity;

const DGPhysicalLimiter::KeptCell &DGPhysicalLimiter::keptCell(const DGCell *cell,
                                                               std::span<const LimiterFaceTable::Face> faces) {
  if (!keptAny || keptEpoch != faceTable.epoch()) {
    keptCells.clear();
    keptFaces.clear();
    keptRows.clear();
    keptEpoch = faceTable.epoch();
    keptAny = true;
  }
  const std::size_t e = faceTable.entry();
  if (e >= keptCells.size()) keptCells.resize(e + 1);
  KeptCell &k = keptCells[e];
  if (k.firstFace < 0 || k.nbFaces != static_cast<int>(faces.size()) || k.nbFcts != cell->nbFcts) {
    k.firstFace = static_cast<int>(keptFaces.size());
    k.nbFaces = static_cast<int>(faces.size());
    k.nbFcts = cell->nbFcts;
    keptFaces.resize(keptFaces.size() + faces.size());
    for (std::size_t i = 0; i < faces.size(); ++i) keepFace(cell, faces[i], keptFaces[k.firstFace + i]);
    return k;
  }
  // An interface cell made or replaced since is seen as it is.
  KeptFace *kf = keptFaces.data() + k.firstFace;
  for (std::size_t i = 0; i < faces.size(); ++i)
    if (kf[i].cell != faces[i].cell) keepFace(cell, faces[i], kf[i]);
  return k;
}

void DGPhysicalLimiter::keepFace(const DGCell *cell, const LimiterFaceTable::Face &face, KeptFace &kept) {
  kept = KeptFace{};
  const DGBoundaryCell *fc = face.cell;
  kept.cell = fc;
  if (!fc) return;
  // The cell's own side of the face; a face that does not touch the cell has
  // no trace of it to test.
  const mEntity *element = cell->getEntity();
  bool left;
  if (fc->left == element)
    left = true;
  else if (fc->right == element)
    left = false;
  else
    return;
  kept.touches = true;
  kept.firstRow = static_cast<int>(keptRows.size());
  kept.nbRows = static_cast<int>(fc->gaussPoints.size());
  int terms = cell->nbFcts;
  for (const ptGaussInfo &g : fc->gaussPoints) {
    const BasisRow &phi = left ? g.fctsL : g.fctsR;
    keptRows.push_back(phi.data());
    terms = std::min(terms, static_cast<int>(phi.size()));
  }
  // Every row of a face has the same size (one family and order per side).
  for (const ptGaussInfo &g : fc->gaussPoints)
    if (static_cast<int>((left ? g.fctsL : g.fctsR).size()) != terms) kept.nbRows = -1;
  kept.terms = terms;
}

namespace {

// The values of the first n fields at a point from a basis row of m terms
// (as the cell's interpolation, term after term).
template <int N, int M>
void traceValues(const double *phi, const double *c, int nb, int n, int m, double *U) {
  const int nn = N > 0 ? N : n;
  const int mm = M > 0 ? M : m;
  for (int f = 0; f < nn; ++f) {
    double s = 0.0;
    for (int j = 0; j < mm; ++j) s += phi[j] * c[f * nb + j];
    U[f] = s;
  }
}

}  // namespace

void DGPhysicalLimiter::limit(DGCell *cell) {
  const ConservationLaw *law = GlobalParamManager::Instance()->law;
  if (!law) throw std::string("limiter: no conservation law");
  const int n = std::min({law->nbFields(), cell->nbFieldCount, ConservationLaw::kMaxFields});
  const int nb = cell->nbFcts;
  double *c = cell->coef0;

  double U[ConservationLaw::kMaxFields] = {};
  // The same faces in every pass: nothing changes them in between.
  const std::span<const LimiterFaceTable::Face> faces = faceTable.faces(cell);
  const KeptCell &kept = keptCell(cell, faces);
  const KeptFace *keptFace = keptFaces.data() + kept.firstFace;
  const FunctionSpace *space = nullptr;
  for (int q = -1;; --q) {
    bool failed = false;
    for (int i = 0; i < kept.nbFaces; ++i) {
      const KeptFace &face = keptFace[i];
      if (!face.touches) continue;
      if (face.nbRows < 0) {
        // Rows of unequal sizes: term counts point by point.
        const DGBoundaryCell *fc = face.cell;
        const bool left = fc->left == cell->getEntity();
        for (const ptGaussInfo &g : fc->gaussPoints) {
          const BasisRow &phi = left ? g.fctsL : g.fctsR;
          traceValues<0, 0>(phi.data(), c, nb, n, std::min(nb, static_cast<int>(phi.size())), U);
          if (!law->isPhysical(U) || U[0] > upperBound || U[0] < lowerBound) {
            failed = true;
            std::fputs("non physical field found...\n", stdout);
            break;  // next face
          }
        }
        continue;
      }
      const double *const *rows = keptRows.data() + face.firstRow;
      const int m = face.terms;
      for (int k = 0; k < face.nbRows; ++k) {
        if (n == 4 && m == 3)
          traceValues<4, 3>(rows[k], c, nb, n, m, U);
        else if (n == 4 && m == 4)
          traceValues<4, 4>(rows[k], c, nb, n, m, U);
        else if (n == 4 && m == 6)
          traceValues<4, 6>(rows[k], c, nb, n, m, U);
        else if (n == 4 && m == 9)
          traceValues<4, 9>(rows[k], c, nb, n, m, U);
        else
          traceValues<0, 0>(rows[k], c, nb, n, m, U);
        if (!law->isPhysical(U) || U[0] > upperBound || U[0] < lowerBound) {
          failed = true;
          std::fputs("non physical field found...\n", stdout);
          break;  // next face
        }
      }
    }
    if (!failed) return;
    if (!space) {
      space = cell->getFunctionSpace();
      q = space->order();
    }
    if (q >= 1) {
      const int first = space->size(q - 1), last = std::min(space->size(q), nb);
      for (int f = 0; f < n; ++f)
        for (int j = first; j < last; ++j) c[f * nb + j] = 0.0;
    }
    if (q - 1 < 1) return;
  }
}
