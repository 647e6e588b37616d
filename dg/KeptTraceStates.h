// The states of cells' sides at their faces' points, kept by a pass that
// sums them from the cells' coefficients after an update (the physical
// limiter) so that the next residual's face states copy them in place of
// the same sums again. Both take each value as the sum over the basis terms
// in order from zero of coefficient times basis value, so the copy has the
// bits the residual would have made.
//
// A side's states are given only while all of these hold: the cells and
// interface cells were neither made, destroyed nor checked since
// (dgCellGeneration, dgInterfaceGeneration), the face reads the same rows,
// and the cell's coefficients are, bit for bit, those the states came from
// (a copy is compared). One thread.

#pragma once

#include <cstddef>
#include <unordered_map>
#include <vector>

class DGBoundaryCell;
class DGCell;
struct ptGaussInfo;

class KeptTraceStates {
public:
  // The keeper of the run (one per process).
  static KeptTraceStates &instance();

  // The basis sizes whose states are kept: the tetrahedra's of orders 7 and
  // 8, whose sums run over 120 and 165 functions at every point and whose
  // tables of basis values outgrow the processor's second-level cache. (At
  // lower orders, writing the states out and reading them back costs what
  // the sums from the cached tables do, or more.)
  static constexpr bool keepsBasis(int nb) { return nb == 120 || nb == 165; }

  // A pass over `cell` starts: the sides it keeps from now on belong to this
  // pass, and none holds until endCell says the pass stood.
  void beginCell(const DGCell *cell);
  // Room for the states of the n fields of the cell's side of `face` (left
  // or right) at the face's K points, which the caller writes at once:
  // field f of point k at [f sStride + k] (sStride >= K). `rows`: the face's
  // point rows the values are summed from.
  double *sideStates(const DGBoundaryCell *face, bool left, const ptGaussInfo *rows, int K, int n,
                     std::size_t sStride);
  // The pass over the cell ends. stood: its coefficients are now those the
  // states written since beginCell came from (nothing changed them after).
  void endCell(const DGCell *cell, bool stood);

  // The kept states of the side of `face` whose cell is `cell` into
  // states[k * stride + f] for its nbFieldCount fields at the face's points;
  // false (nothing written) when none hold.
  bool take(const DGBoundaryCell *face, bool left, const DGCell *cell, double *states, std::size_t stride) const;

  // Drops everything (tests; also when the cells or faces change).
  void clear();

  // Sides given by take since the start (tests).
  std::size_t taken() const { return takenCount; }

private:
  struct CellEntry {
    const DGCell *cell = nullptr;
    std::size_t coefOffset = 0;  // into coefs
    int count = 0;               // coefficients kept (fields x functions)
    unsigned long stamp = 0;     // of the last pass begun
    bool stood = false;
  };
  struct SideEntry {
    int cell = -1;  // into cells
    unsigned long stamp = 0;
    const ptGaussInfo *rows = nullptr;
    int K = 0, n = 0;
    std::size_t stride = 0;
    std::size_t offset = 0;  // into states: field f of point k at offset + f stride + k
    std::size_t room = 0;
  };
  void checkGenerations();

  std::unordered_map<const DGCell *, int> cellIndex;
  std::unordered_map<const DGBoundaryCell *, int> sideIndex[2];
  std::vector<CellEntry> cells;
  std::vector<SideEntry> sides;
  std::vector<double> coefs;
  std::vector<double> states;
  unsigned long cellGeneration = 0, interfaceGeneration = 0;
  unsigned long nextStamp = 0;
  int current = -1;  // the cell of the pass going on
  mutable std::size_t takenCount = 0;
};
