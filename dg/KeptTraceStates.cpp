/*
 * Keeps, per cell side at a face, the states a limiter pass summed, and hands them to a later
 * residual only while every recorded condition still holds. A pass runs beginCell, then sideStates
 * for each side it writes, then endCell, which copies the cell's coefficients when the pass stood.
 * take later checks the generations, the face's rows and point count, the pass stamp and a bitwise
 * coefficient comparison before copying. Entries live in index maps over flat vectors; a storage
 * area is reused when large enough, otherwise a new one is taken at the end.
 */
#include "KeptTraceStates.h"

#include <cstring>
#include <type_traits>

#include "DGBoundaryCell.h"
#include "DGCell.h"

KeptTraceStates &KeptTraceStates::instance() {
  static KeptTraceStates keeper;
  return keeper;
}

void KeptTraceStates::clear() {
  cellIndex.clear();
  sideIndex[0].clear();
  sideIndex[1].clear();
  cells.clear();
  sides.clear();
  coefs.clear();
  states.clear();
  current = -1;
  // Recording the current generations marks the emptied store as matching the present cells and
  // faces.
  cellGeneration = dgCellGeneration;
  interfaceGeneration = dgInterfaceGeneration;
}

// Cells or faces made, destroyed or checked: pointers kept may name other
// objects now, so everything goes (the next pass keeps them anew).
void KeptTraceStates::checkGenerations() {
  if (cellGeneration != dgCellGeneration || interfaceGeneration != dgInterfaceGeneration) clear();
}

void KeptTraceStates::beginCell(const DGCell *cell) {
  checkGenerations();
  // A cell seen before reuses its entry; the new stamp makes sides written in its earlier passes
  // stop matching unless they are written again in this one.
  auto [it, made] = cellIndex.try_emplace(cell, static_cast<int>(cells.size()));
  if (made) cells.emplace_back();
  current = it->second;
  CellEntry &e = cells[current];
  e.cell = cell;
  e.stamp = ++nextStamp;
  e.stood = false;
}

double *KeptTraceStates::sideStates(const DGBoundaryCell *face, bool left, const ptGaussInfo *rows, int K, int n,
                                    std::size_t sStride) {
  auto [it, made] = sideIndex[left ? 0 : 1].try_emplace(face, static_cast<int>(sides.size()));
  if (made) sides.emplace_back();
  SideEntry &s = sides[it->second];
  const std::size_t need = static_cast<std::size_t>(n) * sStride;
  // The area grows only when the need exceeds its room; resize may move states, so the returned
  // pointer is good only until the next sideStates call.
  if (s.room < need) {
    s.offset = states.size();
    s.room = need;
    states.resize(states.size() + need);
  }
  // Outside a cell's pass (or with no points) the entry never holds.
  s.cell = current < 0 || K <= 0 || n <= 0 ? -1 : current;
  // The stamp ties the side to this pass; e.g. a side written at stamp 7 no longer holds once the
  // cell's next beginCell sets 8.
  s.stamp = current < 0 ? 0 : cells[current].stamp;
  s.rows = rows;
  s.K = K;
  s.n = n;
  s.stride = sStride;
  return states.data() + s.offset;
}

void KeptTraceStates::endCell(const DGCell *cell, bool stood) {
  if (current < 0) return;
  CellEntry &e = cells[current];
  current = -1;
  // A pass that did not stand leaves stood false, so none of its sides are given.
  if (!stood) return;
  const int count = cell->nbFieldCount * cell->nbFcts;
  // A changed count takes a fresh area at the end of coefs; the old area is left unused.
  if (e.count != count) {
    e.coefOffset = coefs.size();
    e.count = count;
    coefs.resize(coefs.size() + count);
  }
  std::memcpy(coefs.data() + e.coefOffset, cell->coef0, count * sizeof(double));
  e.stood = true;
}

bool KeptTraceStates::take(const DGBoundaryCell *face, bool left, const DGCell *cell, double *U,
                           std::size_t stride) const {
  // Being const, take cannot clear on a changed generation; it only refuses.
  if (sides.empty() || cellGeneration != dgCellGeneration || interfaceGeneration != dgInterfaceGeneration)
    return false;
  const auto &index = sideIndex[left ? 0 : 1];
  const auto it = index.find(face);
  if (it == index.end()) return false;
  const SideEntry &s = sides[it->second];
  const int K = face->nbPtGauss(), n = cell->nbFieldCount;
  if (s.cell < 0 || s.rows != face->pointRows || s.K != K || s.n != n) return false;
  const CellEntry &e = cells[s.cell];
  if (!e.stood || e.stamp != s.stamp || e.count != n * cell->nbFcts) return false;
  if (e.cell != cell) return false;
  if (std::memcmp(coefs.data() + e.coefOffset, cell->coef0, e.count * sizeof(double)) != 0) return false;
  const double *from = states.data() + s.offset;
  const std::size_t fs = s.stride;
  // (The common field counts with their sizes known.)
  const auto copy = [&](auto N) {
    constexpr int kN = decltype(N)::value;
    // A kN of 0 means no count fixed at compile time, so the loop falls back to the run-time n.
    const int m = kN > 0 ? kN : n;
    for (int k = 0; k < K; ++k) {
      double *u = U + k * stride;
      // Transposes field-major storage into point-major output: with fs = 4, field 2 of point 1 is
      // read from from[9] and written to U[stride + 2].
      for (int f = 0; f < m; ++f) u[f] = from[f * fs + k];
    }
  };
  switch (n) {
  case 5: copy(std::integral_constant<int, 5>{}); break;
  case 4: copy(std::integral_constant<int, 4>{}); break;
  default: copy(std::integral_constant<int, 0>{}); break;
  }
  ++takenCount;
  return true;
}
