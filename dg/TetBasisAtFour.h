#ifndef DG_TETBASISATFOUR_H
#define DG_TETBASISATFOUR_H

// The first nf orthonormal tetrahedron functions (nf at most 165, orders up
// to 8) and their derivatives in u, v, w at four points (u[i], v[i], w[i]),
// point i's into values[i], du[i], dv[i], dw[i]: those of
// SHF::getTetAllOrthogonal at each point to the bit, made side by side.
void tetOrthogonalWithGradientsAtFour(int nf, const double* u, const double* v, const double* w,
                                      double* const* values, double* const* du, double* const* dv,
                                      double* const* dw);

// The values alone at eight points, point i's into values[i], those of
// SHF::getTetAllOrthogonal to the bit, where the processor has 512-bit
// lanes; false (nothing made) where it has not.
bool tetOrthogonalAtEight(int nf, const double* u, const double* v, const double* w, double* const* values);

// The values and derivatives at eight points as the four-point form gives
// them, where the processor has 512-bit lanes; false (nothing made) where it
// has not.
bool tetOrthogonalWithGradientsAtEight(int nf, const double* u, const double* v, const double* w,
                                       double* const* values, double* const* du, double* const* dv,
                                       double* const* dw);

#endif
