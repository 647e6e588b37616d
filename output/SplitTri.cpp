/*
 * Walks the sub-triangles of one triangle once, in a single pass. nextPositions steps through the
 * grid positions (pairIndex), using inPair to mark the second half of a down-then-up pair. The two
 * nextTri overloads turn those positions into points (gridNode) or node numbers (nodeIndex).
 */
#include "SplitTri.h"

using KORA::mPoint;

splitTri::splitTri(int n, const mPoint &P1, const mPoint &P2, const mPoint &P3)
    : n(n), P1(P1), P2(P2), P3(P3), inPair(0), pairIndex(0), nbCalls(0) {}

mPoint splitTri::node(double fi, double fj) const {
  mPoint p;
  for (int k = 0; k < 3; ++k) p[k] = P2[k] + (P1[k] - P2[k]) * fi + (P3[k] - P1[k]) * fj;
  return p;
}

mPoint splitTri::gridNode(int i, int j) const {
  const double dn = static_cast<double>(n);
  return node(i / dn, j / dn);
}

bool splitTri::nextPositions(int (&ij)[3][2]) {
  // nbCalls stops growing at nbTri, so later calls keep returning false and the counter never
  // overflows.
  const int m = nbCalls;
  if (m < nbTri()) ++nbCalls;
  if (m >= nbTri()) return false;

  // Row i and position j of the current grid position.
  int i = 0;
  // Finds the row by adding up row lengths. For pairIndex 4, rows 0 and 1 are passed (first
  // becomes 3), giving (i, j) = (2, 1).
  int first = 0;  // index of the row's first position, i(i+1)/2
  while (first + i + 1 <= pairIndex) {
    first += i + 1;
    ++i;
  }
  const int j = pairIndex - first;

  // A position below the diagonal is used twice, first for its down triangle and then its up one.
  // A diagonal position is used only once, for its up triangle.
  if (j == i || inPair == 1) {
    inPair = 0;
    ++pairIndex;
  } else {
    inPair = 1;
  }

  ij[0][0] = i;
  ij[0][1] = j;
  if (inPair == 0) {  // up sub-triangle U(i, j)
    ij[1][0] = i + 1;
    ij[1][1] = j;
  } else {  // down sub-triangle D(i, j)
    ij[1][0] = i;
    ij[1][1] = j + 1;
  }
  ij[2][0] = i + 1;
  ij[2][1] = j + 1;
  return true;
}

bool splitTri::nextTri(mPoint &a, mPoint &b, mPoint &c) {
  int ij[3][2];
  if (!nextPositions(ij)) return false;
  a = gridNode(ij[0][0], ij[0][1]);
  b = gridNode(ij[1][0], ij[1][1]);
  c = gridNode(ij[2][0], ij[2][1]);
  return true;
}

bool splitTri::nextTri(int &a, int &b, int &c) {
  int ij[3][2];
  if (!nextPositions(ij)) return false;
  a = nodeIndex(ij[0][0], ij[0][1]);
  b = nodeIndex(ij[1][0], ij[1][1]);
  c = nodeIndex(ij[2][0], ij[2][1]);
  return true;
}
