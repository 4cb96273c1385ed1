#include "platform/simd/kernels.h"
#include "platform/simd/level.h"
#include "platform/simd_levels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace prixfer::platform {

// A level by its name in the tests' names.
void PrintTo(Level level, std::ostream* out) {
    *out << level_name(level);
}

namespace {

// The vector level that the code runs is the one the build asked for with
// PRIXFER_SIMD; asked for none, auto where g++ or clang target x86-64 off
// Windows, else SSE2 exactly where the compiler targets it. So a build
// meant to run the scalar twins cannot run the vector code unseen, nor the
// other way round.
TEST(SimdLevel, IsTheOneTheBuildAskedFor) {
    std::string asked = PRIXFER_SIMD_ASKED;
    if (asked.empty())
#if defined(__x86_64__) && defined(__GNUC__) && !defined(_WIN32)
        asked = "auto";
#elif defined(__SSE2__)
        asked = "sse2";
#else
        asked = "scalar";
#endif
    EXPECT_EQ(simd_level, asked);
    // What runs: a fixed level runs as asked; auto runs the AVX-512 copy
    // exactly where the processor has what it is compiled for.
    std::string runs = asked;
#if defined(__x86_64__) && defined(__GNUC__)
    if (asked == "auto")
        runs = __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
                       __builtin_cpu_supports("bmi2")
                   ? "avx512"
                   : "sse2";
#endif
    EXPECT_EQ(level_name(widest_level()), runs);
    // Unless the environment forces a level (PRIXFER_SIMD_LEVEL).
    EXPECT_EQ(run_level(), level_named(std::getenv("PRIXFER_SIMD_LEVEL"), widest_level()));
}

// The override of the tests' and the benchmarks' builds takes a level by
// its name, and only one that the processor runs; anything else leaves the
// widest.
TEST(SimdLevel, OverrideTakesOnlyALevelTheProcessorRuns) {
    struct Case {
        const char* value;
        Level widest;
        Level taken;
    };
    const Case cases[] = {
        {nullptr, Level::sse2, Level::sse2},       {"scalar", Level::sse2, Level::scalar},
        {"sse2", Level::avx512, Level::sse2},      {"avx512", Level::avx512, Level::avx512},
        {"avx512", Level::sse2, Level::sse2},      {"sse2", Level::scalar, Level::scalar},
        {"", Level::avx512, Level::avx512},        {"SSE2", Level::sse2, Level::sse2},
        {"scalar ", Level::avx512, Level::avx512}, {"auto", Level::sse2, Level::sse2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(level_named(c.value, c.widest), c.taken)
            << (c.value != nullptr ? c.value : "(none)") << " on " << level_name(c.widest);
}

// The widest level is a pure function of the processor's features: a
// level is taken only where every feature it needs is there, so that a
// processor without AVX-512BW, or without BMI2, never runs the AVX-512
// kernels (it would die of an illegal instruction).
TEST(SimdLevel, TakesALevelOnlyWithEveryFeatureItNeeds) {
    const Features all{.sse2 = true,
                       .avx512f = true,
                       .avx512bw = true,
                       .avx512vl = true,
                       .bmi = true,
                       .bmi2 = true};
    const Level below_avx512 = sse2_built ? Level::sse2 : Level::scalar;
    EXPECT_EQ(widest_level_for(all), avx512_built ? Level::avx512 : below_avx512);
    EXPECT_EQ(widest_level_for({}), Level::scalar);
    EXPECT_EQ(widest_level_for({.sse2 = true}), below_avx512);
    EXPECT_EQ(widest_level_for(
                  {.avx512f = true, .avx512bw = true, .avx512vl = true, .bmi = true, .bmi2 = true}),
              Level::scalar);
    // Each feature of AVX-512's missing alone: AVX-512F without BW, BW
    // without BMI2, and so on.
    for (bool Features::*feature : {&Features::avx512f, &Features::avx512bw, &Features::avx512vl,
                                    &Features::bmi, &Features::bmi2}) {
        Features f = all;
        f.*feature = false;
        EXPECT_EQ(widest_level_for(f), below_avx512);
    }
    // Only AVX-512F, or only BMI2, beside SSE2.
    EXPECT_EQ(widest_level_for({.sse2 = true, .avx512f = true}), below_avx512);
    EXPECT_EQ(widest_level_for({.sse2 = true, .bmi2 = true}), below_avx512);
    // The processor here: its own features give its own level.
    EXPECT_EQ(widest_level_for(processor_features()), widest_level());
}

// A level asked for by name is refused, with the reason, where it names no
// level or one that does not run where widest is the widest.
TEST(SimdLevel, RefusesALevelThatNamesNoneOrDoesNotRun) {
    EXPECT_EQ(level_refused(nullptr, Level::scalar), nullptr);
    EXPECT_EQ(level_refused("scalar", Level::scalar), nullptr);
    EXPECT_EQ(level_refused(level_name(widest_level()), widest_level()), nullptr);
    for (const char* value : {"", "SSE2", "auto", "scalar ", "avx2"})
        EXPECT_NE(level_refused(value, Level::avx512), nullptr) << value;
    if (sse2_built) {
        EXPECT_EQ(level_refused("sse2", Level::avx512), nullptr);
        EXPECT_NE(level_refused("sse2", Level::scalar), nullptr);
    }
    EXPECT_NE(level_refused("avx512", Level::sse2), nullptr);
}

// A name that names no level is refused with the names of all of them.
TEST(SimdLevel, RefusesANameWithTheNamesOfEveryLevel) {
    const char* why = level_refused("avx2", Level::avx512);
    ASSERT_NE(why, nullptr);
    for (const LevelRow& row : level_rows)
        EXPECT_NE(std::strstr(why, row.name), nullptr) << why << " lacks " << row.name;
}

// The dispatch runs the copy of the level that runs, where the build has
// it; with a narrower widest copy (Widest), that copy in place of any
// wider level; and the tag's row is the level's row.
TEST(SimdLevel, DispatchRunsTheCopyOfTheLevelThatRuns) {
    auto copy = [](auto tag) { return decltype(tag)::row.level; };
    auto name = [](auto tag) { return decltype(tag)::row.name; };
    const Level below_avx512 = sse2_built ? Level::sse2 : Level::scalar;
    for (Level level : test::levels_here()) {
        SCOPED_TRACE(level_name(level));
        test::AtLevel at(level);
        EXPECT_EQ(at_run_level(copy), level);
        EXPECT_STREQ(at_run_level(name), level_name(level));
        EXPECT_EQ(at_run_level<Avx512>(copy), level);
        EXPECT_EQ(at_run_level<Sse2>(copy), std::min(level, below_avx512));
        EXPECT_EQ(at_run_level<Scalar>(copy), Level::scalar);
        // The arguments arrive as they were passed.
        EXPECT_EQ(
            at_run_level([](auto, int a, const char* b) { return a + (b[0] == 'x'); }, 41, "x"),
            42);
    }
}

// Run by ctest with PRIXFER_SIMD_LEVEL=scalar (tests/CMakeLists.txt): the
// level chosen at the start is the one the environment names; one that
// cannot run here skips, with the reason.
TEST(SimdLevel, RunsTheLevelTheEnvironmentNames) {
    const char* value = std::getenv("PRIXFER_SIMD_LEVEL");
    if (value == nullptr)
        GTEST_SKIP() << "PRIXFER_SIMD_LEVEL is not set";
    if (const char* why = test::requested_level_refused())
        GTEST_SKIP() << "PRIXFER_SIMD_LEVEL=" << value << " " << why;
    EXPECT_STREQ(level_name(run_level()), value);
    EXPECT_STREQ(level_name(chosen_level()), value);
}

// The scalar kernels' answers, where there is none: the byte classes of the
// masked number scan.
[[maybe_unused]] ByteClasses classes_of(const char* text) {
    ByteClasses c;
    for (std::size_t i = 0; i < byte_classes_read; ++i) {
        const char b = text[i];
        const std::uint64_t bit = std::uint64_t{1} << i;
        if (b == ' ' || (b >= '\t' && b <= '\r'))
            c.space |= bit;
        if ((b >= '0' && b <= '9') || b == '.')
            c.number |= bit;
        if (b == '.')
            c.point |= bit;
    }
    return c;
}

// Each level's kernels give the scalar kernels' answers on random bytes
// rich in the bytes they look for. Skipped, with a line, for a level that
// this build or this processor lacks.
class Kernels : public testing::TestWithParam<Level> {};

TEST_P(Kernels, AnswerAsTheScalarOnes) {
    const Level level = GetParam();
    if (!row_of(level).built)
        GTEST_SKIP() << "this build lacks the " << level_name(level) << " level";
    if (level > widest_level())
        GTEST_SKIP() << "this processor lacks the " << level_name(level)
                     << " level (AVX-512BW, AVX-512VL, BMI2): its kernels are not run here";
    test::AtLevel at(level);
    std::mt19937_64 random(23);
    const char alphabet[] = "\n\r\0\x1a/ \t\v\f.0123456789aZ\x80\xff\x1f!";
    alignas(16) std::array<char, 256> a;
    alignas(16) std::array<char, 256> b;
    for (int round = 0; round < 20000; ++round) {
        for (char& c : a)
            c = alphabet[random() % (sizeof alphabet - 1)];
        // Mostly runs of plain bytes, so that the hits fall anywhere.
        for (std::size_t i = 0; i < a.size(); ++i)
            if (random() % 4 != 0)
                a[i] = 'x';
        b = a;
        const std::size_t n = random() % 130;
        const std::size_t short_n = random() % short_field_read;
        if (random() % 2 == 0)
            b[random() % short_field_read] ^= 1;
        SCOPED_TRACE("round " + std::to_string(round));
        at_run_level([&](auto tag) {
            ASSERT_EQ(find_special(tag, a.data(), n), find_special(Scalar{}, a.data(), n));
            ASSERT_EQ(find_line_end<128>(tag, a.data()), find_line_end<128>(Scalar{}, a.data()));
            // The control characters, against each byte's own test: the
            // scalar level's words too, whose borrows must not reach back.
            std::size_t first_control = 64;
            for (std::size_t i = 64; i-- > 0;)
                if (static_cast<unsigned char>(a[i]) < 32)
                    first_control = i;
            ASSERT_EQ(find_control<64>(tag, a.data()), first_control);
            bool control = false;
            for (std::size_t i = 0; i < n; ++i)
                control = control || static_cast<unsigned char>(a[i]) < 32;
            ASSERT_EQ(has_control(tag, a.data(), n), control) << n;
            // The symbol's blanks taken out, against a loop over its bytes.
            std::array<char, 8> symbol;
            for (char& c : symbol)
                c = " A Bz"[random() % 5];
            const std::size_t symbol_size = 1 + random() % 8;
            std::uint64_t word;
            std::memcpy(&word, symbol.data(), sizeof word);
            std::string letters;
            for (std::size_t i = 0; i < symbol_size; ++i)
                if (symbol[i] != ' ')
                    letters += symbol[i];
            std::array<char, 8> put;
            char* end = put_without_blanks(tag, put.data(), word, symbol_size);
            ASSERT_EQ(std::string(put.data(), static_cast<std::size_t>(end - put.data())), letters)
                << std::string(symbol.data(), symbol_size);
            ASSERT_EQ(find_slash(tag, a.data(), short_n), find_slash(Scalar{}, a.data(), short_n));
            ASSERT_EQ(equal_prefix(tag, a.data(), b.data(), short_n),
                      equal_prefix(Scalar{}, a.data(), b.data(), short_n));
            const std::size_t size = 16 + random() % 113;
            const std::size_t k = random() % size;
            std::array<char, 128> got;
            std::array<char, 128> want;
            got.fill('?');
            want.fill('?');
            put_line_buffer(tag, {got.data(), size}, a.data(), k);
            put_line_buffer(Scalar{}, {want.data(), size}, a.data(), k);
            ASSERT_EQ(got, want) << size << " " << k;
            // The column classes, against each byte's own test: the
            // flips put the point's flip, or any byte, here and there.
            std::array<char, column_flip_size> flip{};
            for (std::size_t i = 0; i < column_read; ++i)
                if (random() % 8 == 0)
                    flip[i] = random() % 2 == 0 ? static_cast<char>('.' ^ ' ')
                                                : static_cast<char>(random());
            const char* text = a.data() + n % 64;
            const std::size_t columns = 1 + random() % column_read;
            const ColumnClasses cc = column_classes(tag, text, flip.data(), columns);
            const std::uint64_t read = (std::uint64_t{1} << columns) - 1;
            std::uint64_t blank = 0;
            std::uint64_t digit = 0;
            for (std::size_t i = 0; i < columns; ++i) {
                const char v = static_cast<char>(text[i] ^ flip[i]);
                blank |= std::uint64_t{v == ' '} << i;
                digit |= std::uint64_t{v >= '0' && v <= '9'} << i;
            }
            ASSERT_EQ(cc.blank & read, blank);
            ASSERT_EQ(cc.digit & read, digit);
            if constexpr (decltype(tag)::row.byte_classes) {
                const ByteClasses c = byte_classes(tag, a.data() + n % 64);
                const ByteClasses w = classes_of(a.data() + n % 64);
                ASSERT_EQ(c.space, w.space);
                ASSERT_EQ(c.number, w.number);
                ASSERT_EQ(c.point, w.point);
            }
        });
        if (HasFatalFailure())
            return;
    }
}

// Every level of the table, built here or not.
std::vector<Level> every_level() {
    std::vector<Level> levels;
    for (const LevelRow& row : level_rows)
        levels.push_back(row.level);
    return levels;
}

INSTANTIATE_TEST_SUITE_P(EachLevel, Kernels, testing::ValuesIn(every_level()),
                         [](const testing::TestParamInfo<Level>& param) {
                             return std::string(level_name(param.param));
                         });

} // namespace
} // namespace prixfer::platform
