// Residual assembly, sum factorisation on tetrahedra: the integrals of
// affine cells, whose weighted contravariant entries are made as the sums
// read them (the kernels: DGResidualTetSumKernels.h).

#include "DGResidualTetSumKernels.h"
#include "CpuClones.h"
#include "WideLanes.h"

using namespace dgresidual;

namespace {

__attribute__((target("avx512f")))
bool sumsWide(int P, int N, const TetFactorTables &T, double detJ, const double *t,
              const double *__restrict W, const double *__restrict Fx, const double *__restrict Fy,
              const double *__restrict Fz, const double *__restrict S, bool source, int m, int nf,
              double *__restrict rhs) {
  const AffineContravariant A{detJ, t, W, Fx, Fy, Fz, S};
  return tetFactorSumsOfSize<true>(P, N, T, A, source, m, nf, rhs);
}
}  // namespace

namespace dgresidual {

DG_CLONES_AVX
bool tetFactorAffineSumsInQuadsOf(int P, int N, const TetFactorTables &T, double detJ, const double *t,
                                  const double *__restrict W, const double *__restrict Fx, const double *__restrict Fy,
                                  const double *__restrict Fz, const double *__restrict S, bool source, int m, int nf,
                                  double *__restrict rhs) {
  const AffineContravariant A{detJ, t, W, Fx, Fy, Fz, S};
  return tetFactorSumsOfSize<false>(P, N, T, A, source, m, nf, rhs);
}

// Where the processor has 512-bit lanes, the variant that takes them for the
// sizes they speed up (see tetFactorSumsOfSize), else four lanes (the same
// bits).
bool tetFactorAffineSumsOf(int P, int N, const TetFactorTables &T, double detJ, const double *t,
                           const double *__restrict W, const double *__restrict Fx, const double *__restrict Fy,
                           const double *__restrict Fz, const double *__restrict S, bool source, int m, int nf,
                           double *__restrict rhs) {
  if (hasWide8Lanes()) return sumsWide(P, N, T, detJ, t, W, Fx, Fy, Fz, S, source, m, nf, rhs);
  return tetFactorAffineSumsInQuadsOf(P, N, T, detJ, t, W, Fx, Fy, Fz, S, source, m, nf, rhs);
}
}  // namespace dgresidual
