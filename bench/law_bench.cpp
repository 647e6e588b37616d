// Times 10^7 calls of the fluxes on the hot path of every Euler run: the 2-D
// Roe flux, the exact Riemann flux and the inviscid volume flux; and 10^7
// points of the exact Riemann flux taken a face at a time (four points in a
// pack of lanes), in 2-D and 3-D, as the runs take them.
#include <benchmark/benchmark.h>

#include <cmath>

#include "Euler.h"

using KORA::mPoint;
using KORA::mVector;

namespace {

constexpr long kCalls = 10000000;
constexpr int kStates = 64;

// A small table of admissible state pairs and unit normals, cycled through so
// that no call can be folded away.
struct Table {
  double L[kStates][5], R[kStates][5];
  mVector n[kStates];
  Table() {
    for (int k = 0; k < kStates; ++k) {
      const double a = 0.1 * k;
      const double rl = 1.0 + 0.3 * std::sin(a), rr = 0.4 + 0.2 * std::cos(a);
      const double ul = 0.5 * std::cos(a), vl = 0.2 * std::sin(2 * a), wl = 0.1;
      const double ur = -0.3 * std::sin(a), vr = 0.1, wr = -0.2 * std::cos(a);
      const double pl = 1.0 + 0.2 * std::cos(3 * a), pr = 0.2 + 0.05 * std::sin(a);
      const double L5[5] = {rl, rl * ul, rl * vl, pl / 0.4 + 0.5 * rl * (ul * ul + vl * vl + wl * wl), rl * wl};
      const double R5[5] = {rr, rr * ur, rr * vr, pr / 0.4 + 0.5 * rr * (ur * ur + vr * vr + wr * wr), rr * wr};
      for (int i = 0; i < 5; ++i) {
        L[k][i] = L5[i];
        R[k][i] = R5[i];
      }
      n[k] = mVector(std::cos(a), std::sin(a), 0.0);
    }
  }
};

const Table &table() {
  static const Table t;
  return t;
}

void BM_Roe2d(benchmark::State &state) {
  const Euler2d law(false, {}, nullptr, false, false, 1.4, 287, 2, nullptr, nullptr);
  const Table &t = table();
  double FL[4], FR[4];
  for (auto _ : state) {
    for (long c = 0; c < kCalls; ++c) {
      const int k = static_cast<int>(c & (kStates - 1));
      law.riemannSolver(t.n[k], mPoint(), t.L[k], t.R[k], FL, FR);
      benchmark::DoNotOptimize(FL[0]);
    }
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}

void BM_ExactRiemann2d(benchmark::State &state) {
  const Euler2dExactRiemann law(false, {}, nullptr, false, false, 1.4, 287, 2, nullptr, nullptr);
  const Table &t = table();
  double FL[4], FR[4];
  for (auto _ : state) {
    for (long c = 0; c < kCalls; ++c) {
      const int k = static_cast<int>(c & (kStates - 1));
      law.riemannSolver(t.n[k], mPoint(), t.L[k], t.R[k], FL, FR);
      benchmark::DoNotOptimize(FL[0]);
    }
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}

void BM_EulerVolumeFlux2d(benchmark::State &state) {
  const Euler2d law(false, {}, nullptr, false, false, 1.4, 287, 2, nullptr, nullptr);
  const ConservationLaw &L = law;
  const Table &t = table();
  mVector F[4];
  for (auto _ : state) {
    for (long c = 0; c < kCalls; ++c) {
      const int k = static_cast<int>(c & (kStates - 1));
      L.Fi(mPoint(), t.L[k], F);
      benchmark::DoNotOptimize(F[0]);
    }
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}

// Faces of four points, the states of a run: three faces in four hold a
// smooth field (the right state is the left one changed by about 1e-7, one
// Newton pass), the fourth a jump of the table (several passes).
struct FaceTable {
  static constexpr int kFaces = 64, kPoints = 4;
  double states[kFaces][kPoints][2][5];
  mVector n[kFaces];
  mPoint x[kPoints];
  FaceTable() {
    const Table &t = table();
    for (int f = 0; f < kFaces; ++f) {
      n[f] = t.n[f % kStates];
      if (n[f].z() == 0.0 && f % 2) n[f] = mVector(0.6 * n[f].x(), 0.6 * n[f].y(), 0.8);
      for (int k = 0; k < kPoints; ++k) {
        const int s = (f * kPoints + k) % kStates;
        for (int i = 0; i < 5; ++i) {
          states[f][k][0][i] = t.L[s][i];
          states[f][k][1][i] = f % 4 == 3 ? t.R[s][i] : t.L[s][i] * (1.0 + 1e-7 * (i + k + 1));
        }
      }
    }
  }
  ConservationLaw::FacePoints face(int f) const {
    ConservationLaw::FacePoints pts;
    pts.count = kPoints;
    pts.normal = &n[f];
    pts.normalStride = 0;
    pts.point = &x[0];
    pts.stride = sizeof(mPoint);
    pts.UL = &states[f][0][0][0];
    pts.UR = &states[f][0][1][0];
    pts.stateStride = 10;
    return pts;
  }
};

void exactRiemannFaces(benchmark::State &state, const ConservationLaw &law) {
  static const FaceTable t;
  const int nf = law.nbFields();
  double FL[FaceTable::kPoints * 5], FR[FaceTable::kPoints * 5];
  for (auto _ : state) {
    for (long c = 0; c < kCalls / FaceTable::kPoints; ++c) {
      law.riemannFluxes(t.face(static_cast<int>(c & (FaceTable::kFaces - 1))), FL, FR);
      benchmark::DoNotOptimize(FL[nf - 1]);
    }
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}

void BM_ExactRiemannFaces2d(benchmark::State &state) {
  exactRiemannFaces(state, Euler2dExactRiemann(false, {}, nullptr, false, false, 1.4, 287, 2, nullptr, nullptr));
}
void BM_ExactRiemannFaces3d(benchmark::State &state) {
  exactRiemannFaces(state, Euler3d(false, {}, nullptr, false, 1.4, 287, nullptr, nullptr));
}

}  // namespace

BENCHMARK(BM_Roe2d)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExactRiemann2d)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EulerVolumeFlux2d)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExactRiemannFaces2d)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExactRiemannFaces3d)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
