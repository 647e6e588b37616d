/*
 * Implements the dense-matrix routines declared in DenseMatrix.h. A matrix is row pointers into
 * one contiguous block. ludcmp and lubksb wrap the header's luDecompose and luSolve at run-time
 * size, and invmat, leastSquares and direct_solver are built on them. vector and free_vector
 * manage offset-indexed arrays.
 */
#include "DenseMatrix.h"
#include "OffsetVector.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <vector>

double** allocateMatrix(int rows, int cols)
{
  // Zero rows or columns are allowed: new double[0] still yields a pointer that delete[] accepts,
  // and there is always one row pointer to hold it.
  if (rows < 0 || cols < 0) throw "allocateMatrix: negative matrix size";
  const std::size_t r = static_cast<std::size_t>(rows), c = static_cast<std::size_t>(cols);
  // At least one row pointer, so that freeMatrix always finds the block.
  double** M = new double*[std::max<std::size_t>(r, 1)];
  double* block = new double[r * c];
  M[0] = block;
  for (std::size_t i = 1; i < r; ++i) M[i] = block + i * c;
  return M;
}

void freeMatrix(double** M)
{
  if (!M) return;
  // Only M[0] owns doubles; every other row pointer aims into that same block, so one delete[]
  // frees all entries.
  delete[] M[0];
  delete[] M;
}

void ludcmp(double** a, int n, int* indx, double* d)
{
  // An empty system has parity +1 and writes nothing to indx.
  if (n <= 0) {
    *d = 1.0;
    return;
  }
  // vv holds the implicit-pivoting scale of each row; luDecompose<0> takes its size from n at run
  // time.
  std::vector<double> vv(static_cast<std::size_t>(n));
  *d = luDecompose<0>(a, n, indx, vv.data());
}

void lubksb(double** a, int n, const int* indx, double* b)
{
  luSolve<0>(a, n, indx, b);
}

void invmat(double** a, double** y, int n)
{
  // a is overwritten by its LU factors. Each pass solves A y_j = e_j for column j of the identity
  // and stores the result as column j of y.
  if (n <= 0) return;
  std::vector<double> col(static_cast<std::size_t>(n));
  std::vector<int> indx(static_cast<std::size_t>(n));
  double d;
  ludcmp(a, n, indx.data(), &d);
  for (int j = 0; j < n; ++j) {
    std::fill(col.begin(), col.end(), 0.0);
    col[j] = 1.0;
    lubksb(a, n, indx.data(), col.data());
    for (int i = 0; i < n; ++i) y[i][j] = col[i];
  }
}

bool leastSquares(double** A, const double* b, double* x, int m, int n)
{
  // n <= 0 returns true without touching x.
  if (n <= 0) return true;
  double** N = allocateMatrix(n, n);
  std::vector<int> indx(static_cast<std::size_t>(n));
  double d;
  if (m == n) {
    // Square system: decompose a copy so that A serves the next right-hand side.
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) N[i][j] = A[i][j];
    for (int i = 0; i < n; ++i) x[i] = b[i];
  } else {
    // Normal equations A^T A x = A^T b.
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        double s = 0.0;
        for (int k = 0; k < m; ++k) s += A[k][i] * A[k][j];
        N[i][j] = s;
      }
      double r = 0.0;
      for (int k = 0; k < m; ++k) r += A[k][i] * b[k];
      x[i] = r;
    }
  }
  // x goes in holding the right-hand side and comes out holding the solution. Only the scratch
  // copy N is factored.
  ludcmp(N, n, indx.data(), &d);
  lubksb(N, n, indx.data(), x);
  freeMatrix(N);
  return true;
}

void direct_solver(double** A, const double* b, double* x, int n)
{
  if (n <= 0) return;
  std::vector<int> indx(static_cast<std::size_t>(n));
  double d;
  // b is copied into x because lubksb solves in place; A itself is factored in place.
  for (int i = 0; i < n; ++i) x[i] = b[i];
  ludcmp(A, n, indx.data(), &d);
  lubksb(A, n, indx.data(), x);
}

void nrerror(const char* text)
{
  // Prints to standard error and ends the process with status 1.
  std::fprintf(stderr, "error\n");
  std::fprintf(stderr, "%s\n", text);
  std::exit(1);
}

// The block spans min(nl, 0) .. max(nh, 0), so that v itself always points
// inside it and v[nl] .. v[nh] are valid without pointer arithmetic outside
// the allocation.
double* vector(int nl, int nh)
{
  if (nh < nl) nrerror("allocation failure in vector()");
  // For nl = 1, nh = 3, lo is 0 and hi is 3, giving 4 doubles, and block itself is returned. For
  // nl = -2, nh = -1, lo is -2 and hi is 0, giving 3 doubles, and block + 2 is returned.
  const long lo = std::min(nl, 0), hi = std::max(nh, 0);
  double* block = static_cast<double*>(std::malloc(static_cast<std::size_t>(hi - lo + 1) * sizeof(double)));
  if (!block) nrerror("allocation failure in vector()");
  return block - lo;
}

void free_vector(double* v, int nl, int)
{
  if (!v) return;
  // Adding min(nl, 0) undoes the offset of vector() and recovers the block start; nh is not
  // needed.
  std::free(v + std::min(nl, 0));
}
