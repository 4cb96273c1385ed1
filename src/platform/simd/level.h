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
// attributes (PRIXFER_AVX512_TARGET): its kernels, its out_of_line below,
// which holds its copy of each template above the kernels, and the two
// entry points of the masked number scan (convert/numbers.h), which its
// copy of the block loop calls; so that the rest of the program, and the
// build's flags, stay those of any x86-64. That level runs the SSE2
// kernels where it has none of its own (Avx512 derives from Sse2).
//
// The levels are one table: each level's tag carries its row (its name,
// the processor's features it needs, whether it is built, what its kernels
// give), and the one list of the tags, Levels, gives the rows (level_rows)
// to the choice at the start, the override and the tests, and the tags to
// the dispatch (at_run_level).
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

#include <array>
#include <cstddef>

namespace prixfer::platform {

// The levels built, as the option names them.
inline constexpr bool sse2_built = PRIXFER_SIMD_SSE2;
inline constexpr bool avx512_built = PRIXFER_SIMD_AVX512;

// The level this build was asked for, as the option names it.
inline constexpr const char* simd_level = avx512_built ? "auto" : sse2_built ? "sse2" : "scalar";

// The levels that run, in the order of their width: the place of each
// level's tag in Levels below.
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

// What a level is: its row of the table of levels.
struct LevelRow {
    Level level;
    const char* name; // as the override and the tests give it
    Features needs;   // what the processor needs for its kernels
    bool built;       // whether this build has it
    // Whether its kernels give the byte classes of the masked number scan
    // (ByteClasses, kernels.h): the vector levels, where they are built.
    bool byte_classes;
    // Whether its code is compiled for its processor by a function
    // attribute (out_of_line below) rather than by the build's own flags.
    bool own_target;
};

// The levels, as tags for the code built once for each: the kernels are
// overloads on them, the code above the kernels templates on them. Each
// tag carries its row.
struct Scalar {
    static constexpr LevelRow row{.level = Level::scalar,
                                  .name = "scalar",
                                  .needs = {},
                                  .built = true,
                                  .byte_classes = false,
                                  .own_target = false};
};
struct Sse2 {
    static constexpr LevelRow row{.level = Level::sse2,
                                  .name = "sse2",
                                  .needs = {.sse2 = true},
                                  .built = sse2_built,
                                  .byte_classes = sse2_built,
                                  .own_target = false};
};
// With SSE2's kernels where it has none of its own.
struct Avx512 : Sse2 {
    static constexpr LevelRow row{.level = Level::avx512,
                                  .name = "avx512",
                                  .needs = {.sse2 = true,
                                            .avx512f = true,
                                            .avx512bw = true,
                                            .avx512vl = true,
                                            .bmi = true,
                                            .bmi2 = true},
                                  .built = avx512_built,
                                  .byte_classes = avx512_built,
                                  .own_target = true};
};

template <class... Tags>
struct LevelList {};

// The one list of the levels, narrowest first: the table of their rows
// (level_rows), the choice at the start, the override, the dispatch and
// the tests all follow it. A level is one tag here, with its row, its
// value of Level and its kernels (and, with its own target, its
// out_of_line below).
using Levels = LevelList<Scalar, Sse2, Avx512>;

template <class... Tags>
constexpr std::array<LevelRow, sizeof...(Tags)> rows_of(LevelList<Tags...>) {
    return {Tags::row...};
}

// The rows of the levels, in the order of Levels.
inline constexpr auto level_rows = rows_of(Levels{});

// Each row's level is its place in the list, the scalar level first and
// always built, so that a wider level is a greater Level.
constexpr bool rows_in_order() {
    for (std::size_t i = 0; i < level_rows.size(); ++i)
        if (level_rows[i].level != static_cast<Level>(i))
            return false;
    return level_rows[0].built && !level_rows[0].own_target;
}
static_assert(rows_in_order());

// The tag at place I of a list of levels.
template <std::size_t I, class List>
struct TagAt;
template <std::size_t I, class First, class... Rest>
struct TagAt<I, LevelList<First, Rest...>> : TagAt<I - 1, LevelList<Rest...>> {};
template <class First, class... Rest>
struct TagAt<0, LevelList<First, Rest...>> {
    using type = First;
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

// The row of a level.
constexpr const LevelRow& row_of(Level level) {
    return level_rows[static_cast<std::size_t>(level)];
}

// The name of a level, as the table names it.
constexpr const char* level_name(Level level) {
    return row_of(level).name;
}

// f(Tag{}, args...) in a function of its own, compiled for the processor
// of the level Tag.
template <class Tag>
struct OutOfLine {
    static_assert(!Tag::row.own_target, "a level with a target of its own needs its OutOfLine");
    template <class F, class... Args>
    [[gnu::noinline]] static decltype(auto) call(F f, Args... args) {
        return f(Tag{}, args...);
    }
};
// Compiled for the AVX-512 level's processor: f, and the always-inline
// templates it calls, are compiled for it, with its kernels inlined. f
// has to be inlined here before the kernels are: a lambda marked always
// inline, or one small enough that the compiler inlines it first.
template <>
struct OutOfLine<Avx512> {
    template <class F, class... Args>
    [[gnu::noinline, gnu::flatten]] PRIXFER_AVX512_TARGET static decltype(auto) call(F f,
                                                                                     Args... args) {
        return f(Avx512{}, args...);
    }
};

template <class Tag, class F, class... Args>
[[gnu::always_inline]] inline decltype(auto) out_of_line(F f, Args... args) {
    return OutOfLine<Tag>::call(f, args...);
}

namespace dispatch {

// Whether at_run_level<Widest> has a copy for Tag: built, and no wider
// than Widest.
template <class Tag, class Widest>
constexpr bool has_copy = (Tag::row.built && Tag::row.level <= Widest::row.level);

// The level whose copy at_run_level<Widest> inlines: the widest it has a
// copy for that the build's own flags compile.
template <class Widest>
constexpr Level inlined_level() {
    Level inlined = Level::scalar;
    for (const LevelRow& row : level_rows)
        if (row.built && row.level <= Widest::row.level && !row.own_target)
            inlined = row.level;
    return inlined;
}

// The copy for Tag: in place, or out of line.
template <class Tag, class Widest, class F, class... Args>
[[gnu::always_inline]] inline decltype(auto) copy_for(F f, Args... args) {
    if constexpr (Tag::row.level == inlined_level<Widest>())
        return f(Tag{}, args...);
    else
        return out_of_line<Tag>(f, args...);
}

// The copy for the widest level at place I or below that level runs,
// where there is one, the widest first.
template <class Widest, std::size_t I, class F, class... Args>
[[gnu::always_inline]] inline decltype(auto) from(Level level, F f, Args... args) {
    using Tag = typename TagAt<I, Levels>::type;
    if constexpr (!has_copy<Tag, Widest>) {
        return from<Widest, I - 1>(level, f, args...);
    } else if constexpr (I == 0) {
        return copy_for<Tag, Widest>(f, args...);
    } else {
        if (level >= Tag::row.level)
            return copy_for<Tag, Widest>(f, args...);
        return from<Widest, I - 1>(level, f, args...);
    }
}

} // namespace dispatch

// The one dispatch: f(tag, args...) with the tag of the level that runs,
// where the build has that level; code with no kernels of its own for a
// wider level names the widest it has (Widest), which then runs in its
// place. f takes its arguments as they are passed, by value (a reference
// as a pointer would be), not by a capture, which keeps a span's size a
// constant where the caller's is. The copy of the level that most
// processors run, the widest that the build's own flags compile (SSE2
// where the build has it), is inlined where at_run_level is called; the
// others are called out of line, so that the caller stays as it was with
// one copy (micro_bench, bench/run.sh).
template <class Widest = Avx512, class F, class... Args>
[[gnu::always_inline]] inline decltype(auto) at_run_level(F f, Args... args) {
    return dispatch::from<Widest, level_rows.size() - 1>(run_level(), f, args...);
}

} // namespace prixfer::platform
