#ifndef DG_PORTABLE_MATH_H
#define DG_PORTABLE_MATH_H

// Functions whose results are the same bits on every processor. The C
// library picks its exp, pow, ... by processor (with and without fused
// multiply-add), and those differ in the last bit for some arguments: a
// law's own data made with them (the discrete velocities' weights, their
// Maxwellians) would then differ from machine to machine. These use only
// sums, products, quotients and square roots, each rounded once, in
// double-double arithmetic: the result is the exact value correctly rounded
// but for arguments astronomically close to a rounding boundary, and always
// the same.
namespace portable {

// e^x; 0 below -745.2 and +inf above 709.79 (as exp), NaN for NaN.
double exp(double x);

// x^(3/2) for x >= 0 (NaN below 0).
double powThreeHalves(double x);

}  // namespace portable

#endif
