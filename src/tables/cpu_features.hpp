// The C library's run-time CPU features, for the kernels that choose an
// instruction set when they run: TARNLOW_CPU_FEATURES is defined where
// glibc's <sys/platform/x86.h> serves (x86-64 with glibc), and its
// CPU_FEATURE_ACTIVE() then tells what the processor and the system allow.
// TARNLOW_X86_KERNELS is defined where the x86 vector kernels are compiled:
// every file of such kernels tests it, and its probe answers false without.
//
// A build with TARNLOW_PORTABLE (the CMake option of that name) has neither:
// every probe is false and the portable kernels count everything, as on a
// processor without vector units, so that CI can prove those paths on any
// machine.
#ifndef TARNLOW_TABLES_CPU_FEATURES_HPP
#define TARNLOW_TABLES_CPU_FEATURES_HPP

#include <cstddef>  // a C library header first: it defines __GLIBC__

#if !defined(TARNLOW_PORTABLE) && defined(__x86_64__) && defined(__GLIBC__) && \
    __has_include(<sys/platform/x86.h>)
#define TARNLOW_CPU_FEATURES 1
// The C library's header is C: its inline functions return _Bool, which
// clang's C++ does not know (g++ takes it as an extension).
#if defined(__clang__)
#define _Bool bool
#include <sys/platform/x86.h>
#undef _Bool
#else
#include <sys/platform/x86.h>
#endif
#endif

#if defined(TARNLOW_CPU_FEATURES) && (defined(__GNUC__) || defined(__clang__))
#define TARNLOW_X86_KERNELS 1
#include <immintrin.h>
#define TARNLOW_TARGET_AVX2 __attribute__((target("avx2")))
#endif

#endif
