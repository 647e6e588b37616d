// Residual assembly, sum factorisation on tetrahedra: the integrals from kept
// weighted contravariant entries (the tables and the states: see
// DGResidualTetStates.cpp; the kernels: DGResidualTetSumKernels.h).

#include "DGResidualTetSumKernels.h"
#include "CpuClones.h"
#include "WideLanes.h"

using namespace dgresidual;

namespace {

__attribute__((target("avx512f")))
bool sumsWide(int P, int N, const TetFactorTables &T, const double *__restrict A0,
              const double *__restrict A1, const double *__restrict A2, const double *__restrict SF,
              bool source, int m, int nf, double *__restrict rhs) {
  const KeptContravariant A{A0, A1, A2, SF};
  return tetFactorSumsOfSize<true>(P, N, T, A, source, m, nf, rhs);
}
}  // namespace

namespace dgresidual {

DG_CLONES_AVX
bool tetFactorSumsInQuadsOf(int P, int N, const TetFactorTables &T, const double *__restrict A0,
                            const double *__restrict A1, const double *__restrict A2, const double *__restrict SF,
                            bool source, int m, int nf, double *__restrict rhs) {
  const KeptContravariant A{A0, A1, A2, SF};
  return tetFactorSumsOfSize<false>(P, N, T, A, source, m, nf, rhs);
}

// Where the processor has 512-bit lanes, the variant that takes them for the
// sizes they speed up (see tetFactorSumsOfSize), else four lanes (the same
// bits).
bool tetFactorSumsOf(int P, int N, const TetFactorTables &T, const double *__restrict A0,
                     const double *__restrict A1, const double *__restrict A2, const double *__restrict SF,
                     bool source, int m, int nf, double *__restrict rhs) {
  if (hasWide8Lanes()) return sumsWide(P, N, T, A0, A1, A2, SF, source, m, nf, rhs);
  return tetFactorSumsInQuadsOf(P, N, T, A0, A1, A2, SF, source, m, nf, rhs);
}
}  // namespace dgresidual
