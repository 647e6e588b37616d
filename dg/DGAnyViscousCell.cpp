#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "ConservationLaw.h"
#include "DGCell.h"
#include "DGCellScratch.h"
#include "DGSubEntities.h"
#include "DenseMatrix.h"
#include "ElementaryMatrices.h"
#include "FunctionSpace.h"
#include "GlobalParamManager.h"
#include "LagrangeMapping.h"
#include "Mapping.h"
#include "gEntity.h"
#include "mEntity.h"

using KORA::Mapping;
using KORA::mEntity;

namespace {

// Weight of the face mass matrix that imposes an essential condition.
constexpr double kPenalty = 100000.0;

}  // namespace

DGAnyViscousCell::DGAnyViscousCell(mEntity *element, FunctionSpace *space, Mapping *map)
    : DGCell(element, space, map) {
  computeConstrainedInvertMassMatrix(true);
}

void DGAnyViscousCell::computeConstrainedInvertMassMatrix(bool constrained) {
  const int n = functionSpace->size();
  const int F = dofs->nbFields;
  const std::size_t nn = static_cast<std::size_t>(n) * n;
  n_ = n;
  blocks_.clear();
  fieldBlock_.assign(F, -1);
  plainBlock_ = -1;
  // K^-1 is made again at its first use (its memory goes now).
  std::vector<double>().swap(stiffInverse_);
  stiffSymmetric_ = false;
  baseInverse_ = false;

  // The faces that impose some field, each with its weighted face mass
  // matrix, and per field the faces that impose it (bit k: face k), in the
  // element's face order.
  std::vector<std::vector<double>> faceTerms;
  std::vector<unsigned> fieldFaces(F, 0u);
  if (constrained) {
    const ConservationLaw *law = GlobalParamManager::Instance()->law;
    int k = 0;
    dgdetail::forEachSubEntity(entity, entity->getLevel() - 1, [&](mEntity *face) {
      const KORA::gEntity *g = face->getClassification();
      const int tag = g ? g->getId() : 0;
      // A face classified on a model entity of the element's own dimension
      // lies inside the domain (its id is the area's or the volume's, 100
      // for a mesh of dg_meshgen): no boundary condition is imposed there.
      const bool inside = g && g->getLevel() >= entity->getLevel();
      bool built = false;
      for (int f = 0; f < F && !inside; ++f) {
        if (!law->essentialBoundaryCondition(f, tag)) continue;
        if (!built) {
          dgdetail::OwnedMatrix Rown(n, n);
          KORA::LagrangeMapping faceMapping(face);
          restrictedMassMatrix(functionSpace, entity, mapping, face, &faceMapping, Rown.m, kPenalty);
          faceTerms.resize(static_cast<std::size_t>(k) + 1);
          faceTerms[k].assign(Rown.m[0], Rown.m[0] + nn);
          built = true;
        }
        fieldFaces[f] |= 1u << k;
      }
      ++k;
    });
  }

  // No field imposed on any face: every block is the plain M^-1, which the
  // cell already keeps (shared over the determinant on affine cells).
  if (std::all_of(fieldFaces.begin(), fieldFaces.end(), [](unsigned mask) { return mask == 0u; }) &&
      n == nbFcts) {
    baseInverse_ = true;
    return;
  }
  dgdetail::OwnedMatrix Mown(n, n);
  double **M = Mown.m;
  massMatrix(functionSpace, mapping, entity, M, 1.0);
  // One block per distinct set of faces: M plus the faces' terms, added in
  // the face order as the whole matrix gets them.
  std::vector<unsigned> blockFaces;
  std::vector<double> a(nn);
  for (int f = 0; f < F; ++f) {
    const unsigned mask = fieldFaces[f];
    int b = 0;
    while (b < static_cast<int>(blockFaces.size()) && blockFaces[b] != mask) ++b;
    if (b == static_cast<int>(blockFaces.size())) {
      blockFaces.push_back(mask);
      for (int i = 0; i < n; ++i) std::copy(M[i], M[i] + n, a.data() + static_cast<std::size_t>(i) * n);
      for (std::size_t k = 0; k < faceTerms.size(); ++k) {
        if (!(mask & (1u << k))) continue;
        const double *r = faceTerms[k].data();
        for (std::size_t e = 0; e < nn; ++e) a[e] += r[e];
      }
      blocks_.resize(blocks_.size() + nn);
      dgdetail::invertRows(a.data(), blocks_.data() + blocks_.size() - nn, n);
      if (mask == 0u) plainBlock_ = b;
    }
    fieldBlock_[f] = b;
  }
}

double DGAnyViscousCell::constrainedInverseEntry(int i, int j) const {
  const int n = n_;
  if (n <= 0 || i / n != j / n) return 0.0;
  if (baseInverse_) return invMassEntry(i % n, j % n);
  const std::size_t b = static_cast<std::size_t>(fieldBlock_[i / n]);
  return blocks_[b * n * n + static_cast<std::size_t>(i % n) * n + j % n];
}

double DGAnyViscousCell::computeInvMassMatrixMultRHSDT(double dt, double *out) {
  if (baseInverse_) return blockInvMassMultRHS(dt, out);
  // Field by field with its block: the whole matrix's rows add exact zeros
  // off the block.
  const int n = n_;
  const int F = dofs->nbFields;
  const std::size_t nn = static_cast<std::size_t>(n) * n;
  double r = 0.0;
  for (int f = 0; f < F; ++f) {
    const double *block = blocks_.data() + static_cast<std::size_t>(fieldBlock_[f]) * nn;
    const double *b = rhs.data() + static_cast<std::size_t>(f) * n;
    double *o = out + static_cast<std::size_t>(f) * n;
    for (int i = 0; i < n; ++i) {
      const double *row = block + static_cast<std::size_t>(i) * n;
      double s = 0.0;
      for (int j = 0; j < n; ++j) s += row[j] * b[j];
      if (i == 0) r += s * s;
      o[i] = s * dt;
    }
  }
  return r;
}

double DGAnyViscousCell::projectionInvMassMatrixMultRHS(double *out) {
  // The unconstrained inverse is block diagonal with the plain M^-1 in every
  // block: apply M^-1 field by field (the kept block when a field has no
  // boundary term, else made here).
  const int n = functionSpace->size();
  if (baseInverse_ && n == n_) return blockInvMassMultRHS(1.0, out);
  const int F = dofs->nbFields;
  const std::size_t nn = static_cast<std::size_t>(n) * n;
  std::vector<double> made;
  const double *Minv = nullptr;
  if (plainBlock_ >= 0 && n == n_) {
    Minv = blocks_.data() + static_cast<std::size_t>(plainBlock_) * nn;
  } else {
    dgdetail::OwnedMatrix Mown(n, n);
    massMatrix(functionSpace, mapping, entity, Mown.m, 1.0);
    made.resize(nn);
    dgdetail::invertRows(Mown.m[0], made.data(), n);
    Minv = made.data();
  }
  double r = 0.0;
  for (int f = 0; f < F; ++f) {
    const double *b = rhs.data() + f * n;
    for (int i = 0; i < n; ++i) {
      const double *row = Minv + static_cast<std::size_t>(i) * n;
      double s = 0.0;
      for (int j = 0; j < n; ++j) s += row[j] * b[j];
      if (i == 0) r += s * s;
      out[f * n + i] = s;
    }
  }
  return r;
}

const double *DGAnyViscousCell::stiffnessInverse() {
  const int n = functionSpace->size();
  const std::size_t nn = static_cast<std::size_t>(n) * n;
  if (stiffInverse_.size() != nn) {
    dgdetail::OwnedMatrix Kown(n, n);
    stifnessMatrix(functionSpace, mapping, entity, Kown.m, 1.0);
    // The constant function has a zero row and column; fix its entry so that
    // K can be inverted.
    Kown.m[0][0] = 1.0;
    stiffInverse_.resize(nn);
    // Symmetric and, with that entry, positive definite: by its Cholesky
    // factor, else (a rule too coarse for it) by the general inversion.
    std::vector<double *> rows(n);
    for (int i = 0; i < n; ++i) rows[i] = stiffInverse_.data() + static_cast<std::size_t>(i) * n;
    stiffSymmetric_ = dgdetail::symmetricInverse(Kown.m, rows.data(), n);
    if (!stiffSymmetric_) dgdetail::invertRows(Kown.m[0], stiffInverse_.data(), n);
  }
  return stiffInverse_.data();
}

void DGAnyViscousCell::rebuildForOrder() {
  DGCell::rebuildForOrder();
  computeConstrainedInvertMassMatrix(true);
}
