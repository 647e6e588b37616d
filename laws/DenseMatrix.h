#ifndef DG_DENSE_MATRIX_H
#define DG_DENSE_MATRIX_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <vector>

// Dense matrix routines for small systems (element mass matrices, recovery
// fits, the discrete-velocity matrices).
//
// A matrix is an array of row pointers into one contiguous block of
// rows x columns doubles, indexed from 0: row i starts at M[0] + i * columns.
// The offset vectors of the same family (vector, free_vector, nrerror) are
// declared in OffsetVector.h, kept apart so that this header can be included
// next to 'using namespace std'.

// New rows x cols matrix (entries not initialised). Negative sizes are refused
// with a text exception (const char*).
double** allocateMatrix(int rows, int cols);
// Frees a matrix made by allocateMatrix; null is ignored.
void freeMatrix(double** M);

// The steps of ludcmp and lubksb on any rows (double** or a local array),
// with the size known at compile time when NB > 0 (else n): one source of
// the arithmetic, so that callers with their own room get the same bits.
// luDecompose returns the parity; vv is room for n values.
template <int NB, class Rows>
double luDecompose(Rows&& a, int nRun, int* indx, double* vv)
{
  const int n = NB ? NB : nRun;
  double d = 1.0;
  if (n <= 0) return d;
  for (int i = 0; i < n; ++i) {
    double big = 0.0;
    for (int j = 0; j < n; ++j) big = std::max(big, std::fabs(a[i][j]));
    if (big == 0.0) {
      std::printf("Singular matrix in routine LUDCMP");
      big = 1e-12;
    }
    vv[i] = 1.0 / big;
  }
  // Column j above the diagonal, once final, also side by side (the
  // run-time size): the sums below read it there instead of row by row.
  thread_local std::vector<double> columnRoom;
  double* column = nullptr;
  if constexpr (NB == 0) {
    if (columnRoom.size() < static_cast<std::size_t>(n)) columnRoom.resize(static_cast<std::size_t>(n));
    column = columnRoom.data();
  }
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < j; ++i) {
      double sum = a[i][j];
      if constexpr (NB == 0) {
        for (int k = 0; k < i; ++k) sum -= a[i][k] * column[k];
        column[i] = sum;
      } else {
        for (int k = 0; k < i; ++k) sum -= a[i][k] * a[k][j];
      }
      a[i][j] = sum;
    }
    double big = 0.0;
    int imax = j; // stays j if no candidate compares (NaN entries)
    int i0 = j;
    if constexpr (NB == 0) {
      // Four rows at a time: their sums are independent and each takes
      // the same steps as alone; the pivot search then goes row by row.
      for (; i0 + 4 <= n; i0 += 4) {
        double s[4] = {a[i0][j], a[i0 + 1][j], a[i0 + 2][j], a[i0 + 3][j]};
        for (int k = 0; k < j; ++k) {
          const double akj = column[k];
          for (int t = 0; t < 4; ++t) s[t] -= a[i0 + t][k] * akj;
        }
        for (int t = 0; t < 4; ++t) {
          a[i0 + t][j] = s[t];
          const double dum = vv[i0 + t] * std::fabs(s[t]);
          if (dum >= big) {
            big = dum;
            imax = i0 + t;
          }
        }
      }
    }
    for (int i = i0; i < n; ++i) {
      double sum = a[i][j];
      if constexpr (NB == 0) {
        for (int k = 0; k < j; ++k) sum -= a[i][k] * column[k];
      } else {
        for (int k = 0; k < j; ++k) sum -= a[i][k] * a[k][j];
      }
      a[i][j] = sum;
      const double dum = vv[i] * std::fabs(sum);
      if (dum >= big) { // ties go to the later row
        big = dum;
        imax = i;
      }
    }
    if (imax != j) {
      std::swap_ranges(a[imax], a[imax] + n, a[j]);
      d = -d;
      vv[imax] = vv[j];
    }
    indx[j] = imax;
    if (a[j][j] == 0.0) a[j][j] = 1e-20;
    if (j != n - 1) {
      const double dum = 1.0 / a[j][j];
      for (int i = j + 1; i < n; ++i) a[i][j] *= dum;
    }
  }
  return d;
}

template <int NB, class Rows>
void luSolve(const Rows& a, int nRun, const int* indx, double* b)
{
  const int n = NB ? NB : nRun;
  int ii = -1;
  for (int i = 0; i < n; ++i) {
    const int ip = indx[i];
    double sum = b[ip];
    b[ip] = b[i];
    if (ii >= 0) {
      for (int j = ii; j < i; ++j) sum -= a[i][j] * b[j];
    } else if (sum != 0.0) {
      ii = i;
    }
    b[i] = sum;
  }
  for (int i = n - 1; i >= 0; --i) {
    double sum = b[i];
    for (int j = i + 1; j < n; ++j) sum -= a[i][j] * b[j];
    b[i] = sum / a[i][i];
  }
}

// LU decomposition of the n x n matrix a in place (Crout, implicit partial
// pivoting). indx[j] is the row swapped with row j at step j, d the parity
// (+1 or -1). A row of zeros prints "Singular matrix in routine LUDCMP" on
// standard output and the decomposition goes on; a zero pivot becomes 1e-20.
void ludcmp(double** a, int n, int* indx, double* d);
// Solves A x = b with the factors of ludcmp; b is overwritten by x.
void lubksb(double** a, int n, const int* indx, double* b);
// Inverse of the n x n matrix a into y; a is replaced by its LU factors.
void invmat(double** a, double** y, int n);
// Least-squares solution x (n values) of min |A x - b| for A of m rows and n
// columns: LU when m == n, normal equations otherwise. A and b are left
// unchanged, so one A serves several right-hand sides. Returns true.
bool leastSquares(double** A, const double* b, double* x, int m, int n);
// Solves A x = b (n x n) by LU; A is replaced by its factors.
void direct_solver(double** A, const double* b, double* x, int n);

#endif
