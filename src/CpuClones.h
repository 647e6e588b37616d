// Versions of a function for wider vector units, picked when the program
// loads by what the processor has.
#ifndef DG_CPU_CLONES_H
#define DG_CPU_CLONES_H

// g++ makes a version per target and a resolver. clang (14) makes a single
// function of a namespace's function, compiled for the first target: a
// processor without that unit stops on an illegal instruction. clang builds
// take the plain version alone (every version gives the same bits).
#if defined(__clang__) || !defined(__x86_64__)
#define DG_CLONES_AVX512_AVX
#define DG_CLONES_AVX
#define DG_CLONES_AVX2
#else
#define DG_CLONES_AVX512_AVX __attribute__((target_clones("avx512f", "avx", "default")))
#define DG_CLONES_AVX __attribute__((target_clones("avx", "default")))
#define DG_CLONES_AVX2 __attribute__((target_clones("avx2", "default")))
#endif

#endif
