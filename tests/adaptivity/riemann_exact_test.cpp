// Euler shock tubes on strips of quadrilaterals and triangles at orders 1 to
// 3, stepped through the analysis's residual, update and limiting passes and
// compared with the exact solution of the Riemann problem (Toro's star-state
// relations, solved here by bisection): the density error of the cell means
// falls as the cells are halved, the shock stands where the Rankine-Hugoniot
// speed puts it, mass and energy are kept to round-off in the closed tube
// and the momentum changes by the walls' pressure force alone, the tube
// along y gives the tube along x, a gas at rest with a contact and a
// stationary shock stay as they are, and a stream stopped by a wall leaves
// the reflected state of the shock relations behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "DGLimiters.h"
#include "Euler.h"
#include "limit_fixture.h"

using namespace lt;

namespace {

constexpr double kGamma = 1.4;

struct Prim {
  double rho, u, p;
};

// Toro's pressure function of one side and the exact solution of the
// Riemann problem sampled at x/t = s (gamma 1.4, no vacuum).
double sideFunction(double p, const Prim &k) {
  const double g = kGamma;
  if (p > k.p) {
    const double a = 2.0 / ((g + 1.0) * k.rho), b = (g - 1.0) / (g + 1.0) * k.p;
    return (p - k.p) * std::sqrt(a / (p + b));
  }
  const double c = std::sqrt(g * k.p / k.rho);
  return 2.0 * c / (g - 1.0) * (std::pow(p / k.p, (g - 1.0) / (2.0 * g)) - 1.0);
}

struct Star {
  double p, u;
};

Star starState(const Prim &L, const Prim &R) {
  double lo = 1e-12, hi = 1e6;
  for (int i = 0; i < 400; ++i) {
    const double m = std::sqrt(lo * hi);
    (sideFunction(m, L) + sideFunction(m, R) + R.u - L.u > 0.0 ? hi : lo) = m;
  }
  const double p = std::sqrt(lo * hi);
  return {p, 0.5 * (L.u + R.u) + 0.5 * (sideFunction(p, R) - sideFunction(p, L))};
}

Prim sample(const Prim &L, const Prim &R, double s) {
  const double g = kGamma;
  const Star st = starState(L, R);
  const bool left = s < st.u;
  const Prim &K = left ? L : R;
  const double sign = left ? -1.0 : 1.0;  // the wave runs towards -x on the left side
  const double c = std::sqrt(g * K.p / K.rho);
  if (st.p > K.p) {  // shock
    const double speed = K.u + sign * c * std::sqrt((g + 1.0) / (2.0 * g) * st.p / K.p + (g - 1.0) / (2.0 * g));
    if (sign * (s - speed) > 0.0) return K;
    const double q = st.p / K.p, r = (g - 1.0) / (g + 1.0);
    return {K.rho * (q + r) / (r * q + 1.0), st.u, st.p};
  }
  const double cs = c * std::pow(st.p / K.p, (g - 1.0) / (2.0 * g));
  if (sign * (s - (K.u + sign * c)) > 0.0) return K;                      // ahead of the head
  if (sign * (s - (st.u + sign * cs)) < 0.0) return {K.rho * std::pow(st.p / K.p, 1.0 / g), st.u, st.p};
  const double u = 2.0 / (g + 1.0) * (-sign * c + (g - 1.0) / 2.0 * K.u + s);  // inside the fan
  const double cf = -sign * (u - s);
  return {K.rho * std::pow(cf / c, 2.0 / (g - 1.0)), u, K.p * std::pow(cf / c, 2.0 * g / (g - 1.0))};
}

// Speed of the shock into state K (sign -1: the shock runs into a left state).
double shockSpeed(const Prim &K, double pStar, double sign) {
  const double g = kGamma, c = std::sqrt(g * K.p / K.rho);
  return K.u + sign * c * std::sqrt((g + 1.0) / (2.0 * g) * pStar / K.p + (g - 1.0) / (2.0 * g));
}

void conservative(const Prim &w, bool alongY, double *U) {
  U[0] = w.rho;
  U[1] = alongY ? 0.0 : w.rho * w.u;
  U[2] = alongY ? w.rho * w.u : 0.0;
  U[3] = w.p / (kGamma - 1.0) + 0.5 * w.rho * w.u * w.u;
}

// One strip of n cells of size h = 1/n along x (or along y), one cell
// across, on quadrilaterals or on pairs of triangles.
struct Tube {
  Prim L, R;
  double x0;
  std::map<int, bc> bcs;  // empty: every side far field (the initial state)
};

struct Means {
  double coordinate;  // the cell centre along the tube
  double rho, mu, rhoE, volume;
};

struct RunResult {
  std::vector<Means> cells;
  double mass = 0.0, momentum = 0.0, transverse = 0.0, energy = 0.0;
};

RunResult runTube(const Tube &tube, int order, bool quads, bool alongY, int n, DGLimiter *limiter, double tEnd,
                  double maxSpeed, double cfl = 0.1, bool roe = false) {
  const double h = 1.0 / n;
  Field initial(
      [&tube, alongY](const mPoint &p, double *U) {
        const double s = alongY ? p.y() : p.x();
        conservative(s < tube.x0 ? tube.L : tube.R, alongY, U);
      },
      0);
  Euler2d *law = roe ? new Euler2d(false, tube.bcs, &initial, false, false, kGamma, 287.0, 0, nullptr, nullptr)
                    : new Euler2dExactRiemann(false, tube.bcs, &initial, false, false, kGamma, 287.0, 0, nullptr,
                                              nullptr);
  mMesh *mesh = alongY ? grid(1, n, h, h, quads) : grid(n, 1, h, h, quads);
  Scope scope(law, mesh, limiter);
  DGAnalysis a;
  a.init(order, 1);
  const double dt0 = cfl * h / ((2 * order + 1) * maxSpeed);
  double t = 0.0;
  while (t < tEnd) {
    const double dt = std::min(dt0, tEnd - t);
    a.cSpatialOperator(t, -1, a.cells, a.boundaryCells);
    a.forwardEuler(dt, a.cells, -1);
    t += dt;
    a.computeSolutionsOnBothSides(t, false, -1, a.boundaryCells);
    a.applyLimiter(t, -1, a.cells, a.boundaryCells);
  }
  RunResult r;
  for (DGCell *c : a.cells) {
    const int nf = c->dofs->nbFunctions;
    const double *U = c->dofs->levels[0];
    const double vol = c->Volume();
    double u, v, w, cx, cy, cz;
    c->mapping->COG(u, v, w);
    c->mapping->eval(u, v, w, cx, cy, cz);
    const int along = alongY ? 2 : 1, across = alongY ? 1 : 2;
    r.cells.push_back({alongY ? cy : cx, U[0], U[along * nf], U[3 * nf], vol});
    r.mass += U[0] * vol;
    r.momentum += U[along * nf] * vol;
    r.transverse += U[across * nf] * vol;
    r.energy += U[3 * nf] * vol;
  }
  std::sort(r.cells.begin(), r.cells.end(),
            [](const Means &x, const Means &y) { return x.coordinate < y.coordinate; });
  return r;
}

// L1 distance of the density means from the exact cell averages, over the
// cells whose centre lies in [a, b] (per unit length of the tube: the strip
// is h wide).
double densityError(const RunResult &r, const Tube &tube, double t, double h, double a = 0.0, double b = 1.0) {
  double err = 0.0;
  for (const Means &m : r.cells) {
    if (m.coordinate < a || m.coordinate > b) continue;
    // The exact average over the cell's extent along the tube (midpoint rule
    // on 200 pieces; the exact density is piecewise smooth with a few jumps).
    const double lo = std::floor(m.coordinate / h) * h;
    double avg = 0.0;
    for (int q = 0; q < 200; ++q) avg += sample(tube.L, tube.R, (lo + (q + 0.5) * h / 200 - tube.x0) / t).rho;
    avg /= 200;
    err += std::fabs(m.rho - avg) * m.volume / h;
  }
  return err;
}

const Tube kSod{{1.0, 0.0, 1.0}, {0.125, 0.0, 0.1}, 0.5, {{999, bc(1)}}};

struct Case {
  int order;
  bool quads;
};

std::string caseName(const testing::TestParamInfo<Case> &info) {
  return std::string(info.param.quads ? "Quads" : "Triangles") + "Order" + std::to_string(info.param.order);
}

class SodTube : public testing::TestWithParam<Case> {};

// Sod's tube in a closed strip with the Barth limiter to t = 0.2, when no
// wave has reached the walls yet (the rarefaction's head stands at 0.263,
// the shock at 0.850).
TEST_P(SodTube, MatchesTheExactSolutionAndKeepsMassEnergyAndTheWallForce) {
  const auto [order, quads] = GetParam();
  const double t = 0.2, speed = 2.0;
  const RunResult coarse = runTube(kSod, order, quads, false, 40, new DGBarthLimiter, t, speed);
  const RunResult fine = runTube(kSod, order, quads, false, 80, new DGBarthLimiter, t, speed);

  // About first order at the shock and the contact: halving the cells takes
  // at least a third of the error away.
  const double e40 = densityError(coarse, kSod, t, 1.0 / 40), e80 = densityError(fine, kSod, t, 1.0 / 80);
  EXPECT_LT(e40, 0.02);
  EXPECT_LT(e80, 0.65 * e40) << e40 << " -> " << e80;

  // The shock: the density drops from the post-shock 0.2656 to 0.125 across
  // x = 0.5 + S t, S = 1.7522 (Rankine-Hugoniot); the contact carries the
  // density from 0.4263 to 0.2656 at x = 0.5 + u* t.
  const Star st = starState(kSod.L, kSod.R);
  const double xs = 0.5 + shockSpeed(kSod.R, st.p, 1.0) * t, xc = 0.5 + st.u * t;
  EXPECT_NEAR(xs, 0.8504, 1e-3);
  const double rho2 = sample(kSod.L, kSod.R, (xs - 1e-9 - 0.5) / t).rho;
  const double rho3 = sample(kSod.L, kSod.R, (xc - 1e-9 - 0.5) / t).rho;
  for (const RunResult *r : {&coarse, &fine}) {
    const double h = r == &coarse ? 1.0 / 40 : 1.0 / 80;
    // The last cell with a density above the middle of each jump.
    double shockAt = 0.0, contactAt = 0.0;
    for (const Means &m : r->cells) {
      if (m.rho > 0.5 * (rho2 + 0.125)) shockAt = m.coordinate;
      if (m.rho > 0.5 * (rho2 + rho3)) contactAt = m.coordinate;
    }
    EXPECT_NEAR(shockAt, xs, 2.0 * h);
    EXPECT_NEAR(contactAt, xc, 2.0 * h);
  }

  // Closed tube: mass and energy to round-off; the momentum along the tube
  // grows by (p_left - p_right) times the wall's width h, the other
  // component stays 0 (both long walls carry the same pressures).
  for (const auto &[r, h] : {std::pair{&coarse, 1.0 / 40}, std::pair{&fine, 1.0 / 80}}) {
    EXPECT_NEAR(r->mass, (0.5 * 1.0 + 0.5 * 0.125) * h, 1e-13 * h);
    EXPECT_NEAR(r->energy, (0.5 * 2.5 + 0.5 * 0.25) * h, 1e-13 * h);
    EXPECT_NEAR(r->momentum, (1.0 - 0.1) * h * t, 1e-12 * h);
    if (quads) {
      EXPECT_NEAR(r->transverse, 0.0, 1e-13 * h);
    }
  }
}

// The tube along y on the transposed strip is the mirror image of the tube
// along x: the same means to round-off.
TEST_P(SodTube, AlongYEqualsAlongX) {
  const auto [order, quads] = GetParam();
  const RunResult x = runTube(kSod, order, quads, false, 40, new DGBarthLimiter, 0.1, 2.0);
  const RunResult y = runTube(kSod, order, quads, true, 40, new DGBarthLimiter, 0.1, 2.0);
  ASSERT_EQ(x.cells.size(), y.cells.size());
  for (size_t i = 0; i < x.cells.size(); ++i) {
    EXPECT_NEAR(x.cells[i].coordinate, y.cells[i].coordinate, 1e-14);
    EXPECT_NEAR(x.cells[i].rho, y.cells[i].rho, 1e-12) << i;
    EXPECT_NEAR(x.cells[i].mu, y.cells[i].mu, 1e-12) << i;
    EXPECT_NEAR(x.cells[i].rhoE, y.cells[i].rhoE, 1e-12) << i;
  }
}

// A contact at rest (densities 1.4 and 1, one pressure) and a stationary
// normal shock of Mach number 2 (gas at (1, -2 c, 1) entering from the right
// leaves it at density 8/3, velocity -3c/4 and pressure 4.5, c = sqrt(1.4):
// the shock relations at speed 0), both on a face, with every side far
// field: every cell keeps its state.
TEST_P(SodTube, StationaryContactAndShockStayPut) {
  const auto [order, quads] = GetParam();
  const double c = std::sqrt(kGamma);
  const Tube contact{{1.4, 0.0, 1.0}, {1.0, 0.0, 1.0}, 0.5, {}};
  const Tube shock{{8.0 / 3.0, -0.75 * c, 4.5}, {1.0, -2.0 * c, 1.0}, 0.5, {}};
  // Mass, momentum and energy fluxes equal on both sides.
  const Prim &a = shock.L, &b = shock.R;
  EXPECT_NEAR(a.rho * a.u, b.rho * b.u, 1e-15);
  EXPECT_NEAR(a.rho * a.u * a.u + a.p, b.rho * b.u * b.u + b.p, 1e-14);
  EXPECT_NEAR(a.u * (kGamma / (kGamma - 1.0) * a.p + 0.5 * a.rho * a.u * a.u),
              b.u * (kGamma / (kGamma - 1.0) * b.p + 0.5 * b.rho * b.u * b.u), 1e-14);
  for (const Tube *tube : {&contact, &shock}) {
    const RunResult r = runTube(*tube, order, quads, false, 20, new DGBarthLimiter, 0.2, 3.6);
    for (const Means &m : r.cells) {
      const Prim &w = m.coordinate < 0.5 ? tube->L : tube->R;
      EXPECT_NEAR(m.rho, w.rho, 1e-9 * w.rho) << m.coordinate;
      EXPECT_NEAR(m.mu, w.rho * w.u, 1e-9) << m.coordinate;
    }
  }
}

// Gas at (1, 1, 1) flows in through the far-field end x = 0 against the wall
// x = 1: the reflected shock leaves the gas at rest with the pressure p2 of
// the shock relations (the Riemann problem of the gas against its mirror
// image: p2 = 2.9266, rho2 = 2.0792) and runs back at 1 / (rho2 - 1) =
// 0.9267.
TEST_P(SodTube, ShockReflectedFromAWallLeavesTheStateOfTheShockRelations) {
  const auto [order, quads] = GetParam();
  const Prim in{1.0, 1.0, 1.0};
  const Tube stream{in, in, 0.5, {{4, bc(4)}, {999, bc(1)}}};  // model edge 4: the end x = 0
  const double t = 0.3;
  const RunResult r = runTube(stream, order, quads, false, 80, new DGBarthLimiter, t, 3.0);
  const Star st = starState(in, {1.0, -1.0, 1.0});
  EXPECT_NEAR(st.u, 0.0, 1e-12);
  EXPECT_NEAR(st.p, 2.9266, 1e-4);
  const Prim behind = sample(in, {1.0, -1.0, 1.0}, -1e-9);
  EXPECT_NEAR(behind.rho, 2.0792, 1e-4);
  // Mass: rho2 (0 - S) = rho1 (u1 - S).
  const double speed = in.rho * in.u / (behind.rho - in.rho);
  const double xs = 1.0 - speed * t, h = 1.0 / 80;
  double shockAt = 1.0;
  for (auto it = r.cells.rbegin(); it != r.cells.rend(); ++it)
    if (it->rho > 0.5 * (behind.rho + in.rho)) shockAt = it->coordinate;
  EXPECT_NEAR(shockAt, xs, 2.0 * h);
  // Behind the shock, away from it and from the wall's first cells: the gas
  // at rest with the reflected density.
  for (const Means &m : r.cells) {
    if (m.coordinate < xs + 4 * h || m.coordinate > 1.0 - 4 * h) continue;
    EXPECT_NEAR(m.rho, behind.rho, 0.03 * behind.rho) << m.coordinate;
    EXPECT_NEAR(m.mu, 0.0, 0.05) << m.coordinate;
  }
  // Ahead of it the inflow state.
  for (const Means &m : r.cells) {
    if (m.coordinate < xs - 4 * h) {
      EXPECT_NEAR(m.rho, 1.0, 1e-6) << m.coordinate;
    }
  }
}

// Gas streams to the right from a subsonic state into a supersonic one
// through a standing jump that keeps the shock relations (the Mach 2 shock
// of the test above, run backwards): the fluxes are equal on both sides, but
// the entropy p / rho^gamma falls across the jump, from 1.1399 to 1, so no
// physical shock stands there. The exact solution opens a fan through the
// sonic point instead (x/t from -0.666 to 1.24), then a contact and a weak
// shock. With the exact Riemann flux the jump of 1.667 in density
// dissolves: what is left at the sonic point is the glitch of Godunov-type
// schemes there, one cell wide, that shrinks as the cells do (first-order
// Godunov on 80 cells, with this solver or with the exact one, leaves 0.29
// between two cells where the exact averages differ by 0.09).
TEST_P(SodTube, StandingExpansionShockOpensIntoATransonicFan) {
  const auto [order, quads] = GetParam();
  const double c = std::sqrt(kGamma);
  const Tube tube{{8.0 / 3.0, 0.75 * c, 4.5}, {1.0, 2.0 * c, 1.0}, 0.3, {{2, bc(4)}, {4, bc(4)}}};
  const Prim &a = tube.L, &b = tube.R;
  EXPECT_NEAR(a.rho * a.u, b.rho * b.u, 1e-15);
  EXPECT_NEAR(a.rho * a.u * a.u + a.p, b.rho * b.u * b.u + b.p, 1e-14);
  EXPECT_NEAR(a.u * (kGamma / (kGamma - 1.0) * a.p + 0.5 * a.rho * a.u * a.u),
              b.u * (kGamma / (kGamma - 1.0) * b.p + 0.5 * b.rho * b.u * b.u), 1e-13);
  EXPECT_NEAR(a.p / std::pow(a.rho, kGamma), 1.1399, 1e-4);
  EXPECT_LT(a.u, std::sqrt(kGamma * a.p / a.rho));  // subsonic
  EXPECT_GT(b.u, std::sqrt(kGamma * b.p / b.rho));  // supersonic

  const double t = 0.15, speed = 3.6;
  // Roe's flux has no entropy fix: its dissipation |A| (UR - UL) vanishes
  // for a standing jump with equal fluxes (UR - UL is then the eigenvector
  // of the averaged matrix whose eigenvalue is 0), so at order 1 every cell
  // keeps its state. At higher orders round-off grows there and opens the
  // fan after a while: the jump is unstable, not held.
  if (order == 1) {
    const RunResult roe = runTube(tube, order, quads, false, 40, new DGBarthLimiter, t, speed, 0.1, true);
    for (const Means &m : roe.cells) {
      const Prim &w = m.coordinate < tube.x0 ? a : b;
      EXPECT_NEAR(m.rho, w.rho, 1e-9) << m.coordinate;
      EXPECT_NEAR(m.mu, w.rho * w.u, 1e-9) << m.coordinate;
    }
  }
  const RunResult coarse = runTube(tube, order, quads, false, 40, new DGBarthLimiter, t, speed);
  const RunResult fine = runTube(tube, order, quads, false, 80, new DGBarthLimiter, t, speed);
  const double e40 = densityError(coarse, tube, t, 1.0 / 40), e80 = densityError(fine, tube, t, 1.0 / 80);
  EXPECT_LT(e40, 0.045);
  EXPECT_LT(e80, 0.8 * e40) << e40 << " -> " << e80;

  // The largest step between neighbouring cell means through the fan.
  double step[2] = {0.0, 0.0};
  for (int k = 0; k < 2; ++k) {
    const std::vector<Means> &cells = (k == 0 ? coarse : fine).cells;
    for (size_t i = 1; i < cells.size(); ++i) {
      if (std::fabs(cells[i].coordinate - tube.x0) > 0.1) continue;
      if (cells[i].coordinate - cells[i - 1].coordinate < 1e-9) continue;  // the pair of a square
      step[k] = std::max(step[k], std::fabs(cells[i].rho - cells[i - 1].rho));
    }
  }
  const double jump = a.rho - b.rho;
  EXPECT_LT(step[0], 0.3 * jump);
  EXPECT_LT(step[1], 0.2 * jump);
  EXPECT_LT(step[1], step[0]);
}

// The two rarefactions of gas leaving x = 0.5 at speed 2 each way (density
// 1, pressure 0.4) leave a near vacuum between them: density 0.02185 and
// pressure 0.00189 at rest. The solver's two-shock relations find no
// pressure there (uR - uL = 4 exceeds the 2.83 that they allow, 1.89 times
// the sum of the sound speeds, where the exact limit is 5 times it) and
// take the floor; the density in the middle comes out low, but every cell
// mean stays a gas state, the tube stays mirror symmetric about x = 0.5,
// and the mass leaves through both ends at the rate of the states there,
// 2 each, while the fans' heads (at 0.5 -+ 2.748 t) are inside.
TEST_P(SodTube, NearVacuumBetweenTwoRarefactions) {
  const auto [order, quads] = GetParam();
  const Tube tube{{1.0, -2.0, 0.4}, {1.0, 2.0, 0.4}, 0.5, {{2, bc(4)}, {4, bc(4)}}};
  const double t = 0.1, h = 1.0 / 80;
  const RunResult r = runTube(tube, order, quads, false, 80, new DGBarthLimiter, t, 2.8);
  const Star st = starState(tube.L, tube.R);
  EXPECT_NEAR(st.p, 0.00189, 1e-5);
  EXPECT_NEAR(sample(tube.L, tube.R, 0.0).rho, 0.02185, 1e-5);
  EXPECT_LT(densityError(r, tube, t, h), 0.04);
  for (const Means &m : r.cells) {
    EXPECT_GT(m.rho, 0.0) << m.coordinate;
    EXPECT_GT(m.rhoE - 0.5 * m.mu * m.mu / m.rho, 0.0) << m.coordinate;
  }
  const size_t n = r.cells.size();
  for (size_t i = 0; i < n; ++i) {
    const Means &m = r.cells[i], &k = r.cells[n - 1 - i];
    EXPECT_NEAR(m.coordinate, 1.0 - k.coordinate, 1e-14);
    EXPECT_NEAR(m.rho, k.rho, 1e-10) << m.coordinate;
    EXPECT_NEAR(m.mu, -k.mu, 1e-10) << m.coordinate;
    EXPECT_NEAR(m.rhoE, k.rhoE, 1e-10) << m.coordinate;
  }
  EXPECT_NEAR(r.mass, (1.0 - 4.0 * t) * h, 1e-13 * h);
  EXPECT_NEAR(r.momentum, 0.0, 1e-12 * h);
}

// A slowly moving strong shock: cold gas (pressure 1/14000, sound speed
// 0.01) streams in at -0.99 and leaves the shock at density 5.997, velocity
// -0.15675 and pressure 0.83332; the shock moves at +0.01 (the shock
// relations with that speed, checked below). Shock-capturing schemes leave
// noise behind such a shock as it crosses the cells; here it stays within
// a few per cent of the exact state (at most 2.2 % on squares, 6.7 % of the
// pressure on triangles at order 1), and the shock stands where its speed
// puts it.
TEST_P(SodTube, SlowlyMovingStrongShock) {
  const auto [order, quads] = GetParam();
  const Tube tube{{5.997001499250376, -0.15675, 0.8333214285714284}, {1.0, -0.99, 1.0 / 14000.0}, 0.5,
                  {{2, bc(4)}, {4, bc(4)}}};
  const Prim &a = tube.L, &b = tube.R;
  const double S = 0.01;
  EXPECT_NEAR(a.rho * (a.u - S), b.rho * (b.u - S), 1e-6);
  EXPECT_NEAR(a.rho * (a.u - S) * (a.u - S) + a.p, b.rho * (b.u - S) * (b.u - S) + b.p, 1e-6);
  const double t = 2.5, h = 1.0 / 80;
  const RunResult r = runTube(tube, order, quads, false, 80, new DGBarthLimiter, t, 1.0);
  const double xs = 0.5 + S * t;
  double shockAt = 0.0, worst[3] = {0.0, 0.0, 0.0};
  for (const Means &m : r.cells) {
    if (m.rho > 0.5 * (a.rho + b.rho)) shockAt = m.coordinate;
    if (m.coordinate > xs - 4 * h || m.coordinate < 4 * h) continue;
    const double u = m.mu / m.rho, p = (kGamma - 1.0) * (m.rhoE - 0.5 * m.mu * u);
    // Relative to the state behind the shock; the velocity relative to its
    // jump across the shock (the velocity behind it is small).
    worst[0] = std::max(worst[0], std::fabs(m.rho / a.rho - 1.0));
    worst[1] = std::max(worst[1], std::fabs((u - a.u) / (a.u - b.u)));
    worst[2] = std::max(worst[2], std::fabs(p / a.p - 1.0));
  }
  EXPECT_LT(worst[0], 0.05);
  EXPECT_LT(worst[1], 0.04);
  EXPECT_LT(worst[2], 0.08);
  EXPECT_NEAR(shockAt, xs, 2.0 * h);
}

INSTANTIATE_TEST_SUITE_P(Orders, SodTube,
                         testing::Values(Case{1, true}, Case{2, true}, Case{3, true}, Case{1, false},
                                         Case{2, false}, Case{3, false}),
                         caseName);

}  // namespace
