// The levels of the vector code: which ones this build compiles, which one
// runs, and the one dispatch from the level that runs to the code built
// for it. The kernels of each level are in kernels.h beside this file;
// nothing else in the program tests a vector macro.
//
// The build chooses with the CMake option PRIXFER_SIMD, which arrives here
// as PRIXFER_SIMD_WANT_<LEVEL>, and decides only which levels are built:
//   scalar  the scalar level only;
//   sse2    the scalar and the SSE2 levels (the compiler must target SSE2);
//   auto    those and the AVX-512BW level, which runs where the processor
//           has it (x86-64 with g++ or clang, not Windows);
//   empty   the default: auto where it can be built, else sse2 where the
//           compiler targets SSE2, else scalar.
// The AVX-512 level's own code is compiled for that processor by function
// attributes (PRIXFER_AVX512_TARGET), so that the rest of the program, and
// the build's flags, stay those of any x86-64. That level runs the SSE2
// kernels where it has none of its own (Avx512 derives from Sse2).
//
// The level that runs is chosen once, at the first call of run_level: the
// widest level built that the processor runs. Each entry point of the
// conversion and of the text streams asks it once a call (at_run_level),
// and runs that level's copy, in which every kernel is that level's: so
// the scalar level runs none of the vector kernels.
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

#if PRIXFER_SIMD_AVX512
// A function compiled for the AVX-512 level: the 64-byte compares that
// give a mask register (AVX-512BW), and BMI2's shifts and bit fields,
// which every such processor has. Empty where that level is not built, so
// that the declarations of its functions stand in every build; none is
// then defined or called.
#define PRIXFER_AVX512_TARGET __attribute__((target("avx512f,avx512bw,avx512vl,bmi,bmi2")))
#else
#define PRIXFER_AVX512_TARGET
#endif

#include <type_traits>

namespace prixfer::platform {

// The levels built, as the option names them.
inline constexpr bool sse2_built = PRIXFER_SIMD_SSE2;
inline constexpr bool avx512_built = PRIXFER_SIMD_AVX512;

// The level this build was asked for, as the option names it.
inline constexpr const char* simd_level = avx512_built ? "auto" : sse2_built ? "sse2" : "scalar";

// The levels, as tags for the code built once for each: the kernels are
// overloads on them, the code above the kernels templates on them.
struct Scalar {};
struct Sse2 {};
struct Avx512 : Sse2 {}; // with SSE2's kernels where it has none of its own

// The levels that run, in the order of their width.
enum class Level { scalar, sse2, avx512 };

// What a processor has of the features the levels need.
struct Features {
    bool sse2 = false;
    bool avx512f = false;
    bool avx512bw = false;
    bool avx512vl = false;
    bool bmi = false;
    bool bmi2 = false;
};

// Whether have holds every feature of need.
constexpr bool meets(const Features& have, const Features& need) {
    return (have.sse2 || !need.sse2) && (have.avx512f || !need.avx512f) &&
           (have.avx512bw || !need.avx512bw) && (have.avx512vl || !need.avx512vl) &&
           (have.bmi || !need.bmi) && (have.bmi2 || !need.bmi2);
}

// The levels, one row each, narrowest first: the name that the override and
// the tests give it, the features the processor needs for its kernels, and
// whether this build has it; its kernels are those of its tag (Scalar, Sse2,
// Avx512), which at_run_level below takes in the same order.
struct LevelRow {
    Level level;
    const char* name;
    Features needs;
    bool built;
};
inline constexpr LevelRow level_rows[] = {
    {Level::scalar, "scalar", {}, true},
    {Level::sse2, "sse2", {.sse2 = true}, sse2_built},
    {Level::avx512,
     "avx512",
     {.sse2 = true, .avx512f = true, .avx512bw = true, .avx512vl = true, .bmi = true, .bmi2 = true},
     avx512_built},
};

// The widest level of this build that a processor with those features
// runs: a pure function of the feature bits, tested over given bits.
constexpr Level widest_level_for(const Features& have) {
    Level widest = Level::scalar;
    for (const LevelRow& row : level_rows)
        if (row.built && meets(have, row.needs))
            widest = row.level;
    return widest;
}

// The features of the processor that runs, read with cpuid where the build
// has a level that needs it (an emulator's /proc/cpuinfo can be the host's).
Features processor_features();

// The widest level of this build that the processor runs.
Level widest_level();

// The level chosen at the start: widest_level, or, in the builds of the
// tests and the benchmarks, a narrower one that the environment names
// (PRIXFER_SIMD_LEVEL, CONTRIBUTING.md).
Level chosen_level();

// The level that runs: chosen_level, set as the program starts, before
// main. A test may set another that the processor runs, to run the same
// cases through each. A variable, not a function's static: the line path
// asks it twice a line.
extern Level running_level;
inline Level& run_level() {
    return running_level;
}

// The row of the level of that name, or null.
const LevelRow* level_row(const char* name);

// The level that an override names, for run_level: the level of that name
// where widest runs it; widest for no value, or a value that names no
// level widest runs.
Level level_named(const char* value, Level widest);

// Why a level asked for by name cannot run where widest is the widest
// level: a line to print, or null where it runs. The benchmark program
// stops on it, and the tests skip, so that no figure and no test is taken
// at a level that did not run.
const char* level_refused(const char* value, Level widest);

// The name of a level, as the table names it.
constexpr const char* level_name(Level level) {
    for (const LevelRow& row : level_rows)
        if (row.level == level)
            return row.name;
    return "";
}

// f at the level Tag, called out of line.
template <class Tag, class F, class... Args>
[[gnu::noinline]] decltype(auto) out_of_line(F f, Args... args) {
    return f(Tag{}, args...);
}

// The one dispatch: f(tag, args...) with the tag of the level that runs,
// where the build has that level; code with no kernels of its own for a
// wider level names the widest it has (Widest), which then runs in its
// place. f takes its arguments as they are passed, by value (a reference
// as a pointer would be), not by a capture, which keeps a span's size a
// constant where the caller's is. The copy of the level that most
// processors run, SSE2 where the build has it, is inlined where
// at_run_level is called; the others are called out of line, so that the
// caller stays as it was with one copy (micro_bench, bench/run.sh).
template <class Widest = Avx512, class F, class... Args>
[[gnu::always_inline]] inline decltype(auto) at_run_level(F f, Args... args) {
    const Level level = run_level();
    if constexpr (avx512_built && std::is_same_v<Widest, Avx512>)
        if (level == Level::avx512)
            return out_of_line<Avx512>(f, args...);
    if constexpr (sse2_built && !std::is_same_v<Widest, Scalar>) {
        if (level != Level::scalar)
            return f(Sse2{}, args...);
        return out_of_line<Scalar>(f, args...);
    }
    return f(Scalar{}, args...);
}

} // namespace prixfer::platform
