// Residual assembly, sum factorisation on tetrahedra: the integrals of
// affine cells, whose weighted contravariant entries are made as the sums
// read them (the kernels: DGResidualTetSumKernels.h).

#include "DGResidualTetSumKernels.h"

using namespace dgresidual;

namespace dgresidual {

__attribute__((target_clones("avx512f", "avx", "default")))
bool tetFactorAffineSumsOf(int P, int N, const TetFactorTables &T, double detJ, const double *t,
                           const double *__restrict W, const double *__restrict Fx, const double *__restrict Fy,
                           const double *__restrict Fz, const double *__restrict S, bool source, int m, int nf,
                           double *__restrict rhs) {
  const AffineContravariant A{detJ, t, W, Fx, Fy, Fz, S};
  return tetFactorSumsOfSize(P, N, T, A, source, m, nf, rhs);
}
}  // namespace dgresidual
