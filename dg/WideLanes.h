#ifndef DG_WIDELANES_H
#define DG_WIDELANES_H

// Whether this processor runs the 512-bit variants of the kernels that have
// them (asked once; the variants give the same bits as the others).
inline bool hasWide8Lanes() {
  static const bool has = __builtin_cpu_supports("avx512f");
  return has;
}

#endif
