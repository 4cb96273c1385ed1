#include "platform/simd.h"

#include <gtest/gtest.h>

#include <string>

namespace prixfer::platform {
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
    EXPECT_EQ(run_level(), widest_level());
}

} // namespace
} // namespace prixfer::platform
