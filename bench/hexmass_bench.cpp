// The mass matrix of one skewed hexahedron (every vertex moved off the unit
// cube's corners, a trilinear map whose Jacobian determinant varies in all
// three directions) at orders 4, 8 and 12: the integral a cell's set-up
// makes before it inverts the matrix.
#include <benchmark/benchmark.h>

#include "DenseMatrix.h"
#include "ElementaryMatrices.h"
#include "FunctionSpace.h"
#include "LagrangeMapping.h"
#include "mHex.h"
#include "mMesh.h"
#include "mVertex.h"

using namespace KORA;

namespace {

void BM_SkewedHexMass(benchmark::State &state) {
  const int order = static_cast<int>(state.range(0));
  mMesh mesh(1);
  gEntity *g3 = mesh.getGEntity(1, 3);
  const double sign[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                             {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
  const double moved[8][3] = {{0.06, -0.04, 0.05}, {-0.05, 0.03, -0.06}, {0.04, 0.06, 0.03}, {-0.03, -0.05, -0.04},
                              {0.05, 0.04, -0.03}, {0.03, -0.06, 0.05},  {-0.06, 0.05, 0.04}, {0.04, -0.03, -0.05}};
  mVertex *w[8];
  for (int k = 0; k < 8; ++k)
    w[k] = mesh.createVertex(k + 1, 0.5 + 0.25 * sign[k][0] + moved[k][0], 0.5 + 0.25 * sign[k][1] + moved[k][1],
                             0.5 + 0.25 * sign[k][2] + moved[k][2], g3);
  mEntity *hex = mesh.createHexWithVertices(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], g3);
  LagrangeMapping mapping(hex);
  const FunctionSpace *space = sharedFunctionSpace(mEntity::HEX, order);
  const int n = space->size();
  double **M = allocateMatrix(n, n);
  for (auto _ : state) {
    massMatrix(space, &mapping, hex, M, 1.0);
    benchmark::DoNotOptimize(M[n - 1][n - 1]);
  }
  freeMatrix(M);
}

}  // namespace

BENCHMARK(BM_SkewedHexMass)->Arg(4)->Arg(8)->Arg(12)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
