// The level of the vector code, decided here once for the whole program.
// Every vector block tests PRIXFER_SIMD_SSE2 or PRIXFER_SIMD_AVX512, never
// the compiler's own macros, and each has a scalar twin that gives the
// same results; a build can therefore run the scalar code on any machine,
// x86-64 included.
//
// The build chooses with the CMake option PRIXFER_SIMD, which arrives here
// as PRIXFER_SIMD_WANT_<LEVEL>:
//   scalar  the scalar twins only;
//   sse2    the SSE2 blocks (the compiler must target SSE2);
//   auto    the SSE2 blocks, and beside them a copy of the block path and
//           of the masked number scan for AVX-512BW, which runs where the
//           processor has it (x86-64 with g++ or clang, not Windows);
//   empty   the default: auto where it can be built, else sse2 where the
//           compiler targets SSE2, else scalar.
// The AVX-512 copy is compiled for that processor by function attributes
// (PRIXFER_AVX512_TARGET), so that the rest of the program, and the build's
// flags, stay those of any x86-64; the copy is chosen at run time, once
// (run_level).
//
// Windows is left out of auto: GCC there cannot align the stack beyond
// 16 bytes, which the wide registers' spills may need.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(_WIN32)
#define PRIXFER_SIMD_CAN_CHOOSE 1
#else
#define PRIXFER_SIMD_CAN_CHOOSE 0
#endif

#if defined(PRIXFER_SIMD_WANT_SCALAR)
#define PRIXFER_SIMD_SSE2 0
#define PRIXFER_SIMD_AVX512 0
#elif defined(PRIXFER_SIMD_WANT_SSE2)
#if !defined(__SSE2__)
#error "PRIXFER_SIMD=sse2, but the compiler does not target SSE2"
#endif
#define PRIXFER_SIMD_SSE2 1
#define PRIXFER_SIMD_AVX512 0
#elif defined(PRIXFER_SIMD_WANT_AUTO)
#if !PRIXFER_SIMD_CAN_CHOOSE
#error "PRIXFER_SIMD=auto needs g++ or clang targeting x86-64, not for Windows"
#endif
#define PRIXFER_SIMD_SSE2 1
#define PRIXFER_SIMD_AVX512 1
#elif PRIXFER_SIMD_CAN_CHOOSE
#define PRIXFER_SIMD_SSE2 1
#define PRIXFER_SIMD_AVX512 1
#elif defined(__SSE2__)
#define PRIXFER_SIMD_SSE2 1
#define PRIXFER_SIMD_AVX512 0
#else
#define PRIXFER_SIMD_SSE2 0
#define PRIXFER_SIMD_AVX512 0
#endif

#if PRIXFER_SIMD_SSE2
#include <emmintrin.h>
#endif
#if PRIXFER_SIMD_AVX512
#include <immintrin.h>
// A function compiled for the AVX-512 copy: the 64-byte compares that
// give a mask register (AVX-512BW), and BMI2's shifts and bit fields,
// which every such processor has.
#define PRIXFER_AVX512_TARGET __attribute__((target("avx512f,avx512bw,avx512vl,bmi,bmi2")))
#endif

namespace prixfer::platform {

// The level this build was asked for, as the option names it.
inline constexpr const char* simd_level = PRIXFER_SIMD_AVX512 ? "auto"
                                          : PRIXFER_SIMD_SSE2 ? "sse2"
                                                              : "scalar";

// The levels of the vector code, as tags for the code built once for
// each: the masked scan and the block path are templates on them.
struct Scalar {};
struct Sse2 {};
struct Avx512 {};

// The levels that run, in the order of their width.
enum class Level { scalar, sse2, avx512 };

// The widest level of this build that the processor runs.
inline Level widest_level() {
#if PRIXFER_SIMD_AVX512
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("bmi") &&
        __builtin_cpu_supports("bmi2"))
        return Level::avx512;
#endif
    return PRIXFER_SIMD_SSE2 ? Level::sse2 : Level::scalar;
}

// The level that the block path and the masked scan run: widest_level,
// chosen at the first call. A test may set a narrower one that the build
// has, to run the same cases through each.
inline Level& run_level() {
    static Level level = widest_level();
    return level;
}

// The name of a level, as simd_level names the build's.
inline const char* level_name(Level level) {
    return level == Level::avx512 ? "avx512" : level == Level::sse2 ? "sse2" : "scalar";
}

} // namespace prixfer::platform
