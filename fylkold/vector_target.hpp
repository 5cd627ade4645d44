// Compiling a kernel twice in one unit, for the baseline and for AVX2 with
// FMA, the caller choosing between them at run time (best_vector_isa): no
// compiler flag for the whole unit, so the library runs on any x86-64.
// FYLK_VECTOR_X86 is defined where the second instruction set exists; the
// functions between FYLK_AVX2_BEGIN and FYLK_AVX2_END are compiled for it
// (gcc and clang spell the pragmas differently).
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#define FYLK_VECTOR_X86 1
#if defined(__clang__)
#define FYLK_AVX2_BEGIN \
  _Pragma("clang attribute push(__attribute__((target(\"avx2,fma\"))), apply_to = function)")
#define FYLK_AVX2_END _Pragma("clang attribute pop")
#else
#define FYLK_AVX2_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2,fma\")")
#define FYLK_AVX2_END _Pragma("GCC pop_options")
#endif
#endif
