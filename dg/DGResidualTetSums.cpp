// Residual assembly, sum factorisation on tetrahedra: the integrals from kept
// weighted contravariant entries (the tables and the states: see
// DGResidualTetStates.cpp; the kernels: DGResidualTetSumKernels.h).

#include "DGResidualTetSumKernels.h"

using namespace dgresidual;

namespace dgresidual {

__attribute__((target_clones("avx512f", "avx", "default")))
bool tetFactorSumsOf(int P, int N, const TetFactorTables &T, const double *__restrict A0,
                     const double *__restrict A1, const double *__restrict A2, const double *__restrict SF,
                     bool source, int m, int nf, double *__restrict rhs) {
  const KeptContravariant A{A0, A1, A2, SF};
  return tetFactorSumsOfSize(P, N, T, A, source, m, nf, rhs);
}
}  // namespace dgresidual
