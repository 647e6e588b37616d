#ifndef DG_DGCELLSCRATCH_H
#define DG_DGCELLSCRATCH_H

// Per-thread scratch buffers of the DG cells, grown on demand and reused, so
// that evaluations and updates allocate nothing in the steady state. A buffer
// is valid until the next call for the same buffer; callers that may re-enter
// (a projection evaluating a field made of other cells) use their own.

#include <vector>

#include "mVector.h"

namespace dgdetail {

// Number of fields of the run's law, refused with a text exception (naming
// `who`) when there is no law or the count is outside 1 to 256.
int lawFieldCount(const char *who);

// Basis values of an evaluation (at least n entries).
std::vector<double> &phiScratch(int n);
// Basis values of a projection (at least n entries).
std::vector<double> &projectionPhiScratch(int n);
// Basis gradients of an evaluation (at least n entries).
std::vector<KORA::mVector> &gradScratch(int n);
// Coefficient increments of an update (at least n entries).
double *valueScratch(int n);
// The inverse of the n x n matrix a (row after row, overwritten by its
// factors) into y (row after row): the same numbers invmat gives, with the
// columns of the identity solved in blocks.
void invertRows(double *a, double *y, int n);
// The inverse y of the symmetric positive definite n x n matrix a (rows;
// its lower triangle is read) by its Cholesky factor L: y = L^-T L^-1, about
// a third of the operations of a general inversion, and y(i, j) == y(j, i)
// to the bit. False (y not made) when a pivot is not positive or not
// finite.
bool symmetricInverse(const double *const *a, double *const *y, int n);
// The diagonal of the inverse of the n x n matrix a (rows) when its
// diagonal entries lie in [2^-900, 2^900] and every entry off the diagonal
// is at most 2^-30 of the smallest of them: d[i] = 1 / a(i, i), the same
// bits as the diagonal of invertRows' inverse, whose entries off the
// diagonal are then below 1.1 * 2^-30 of its largest. False (d not made)
// for any other matrix (n from 1 to 1024).
bool nearDiagonalInverse(const double *const *a, int n, double *d);

// A dense matrix (allocateMatrix) released when it goes out of scope.
struct OwnedMatrix {
  double **m;
  OwnedMatrix(int rows, int cols);
  ~OwnedMatrix();
  OwnedMatrix(const OwnedMatrix &) = delete;
  OwnedMatrix &operator=(const OwnedMatrix &) = delete;
};

}  // namespace dgdetail

#endif
