// Every float bit pattern through print_close, against the C library's
// printf("%-10.3f") of the same value as a double, which is exact: the
// whole text, the padding to 10 columns included. Infinity and
// not-a-number take print_close's own forms, a sign and INF or NAN.
#include "convert/numbers.h"
#include "sweep.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>

namespace {

std::size_t reference(float close, char* out) {
    if (std::isnan(close) || std::isinf(close)) {
        std::memcpy(out, std::signbit(close) ? "-" : "+", 1);
        std::memcpy(out + 1, std::isnan(close) ? "NAN       " : "INF       ", 9);
        return 10;
    }
    return static_cast<std::size_t>(std::snprintf(out, 64, "%-10.3f", static_cast<double>(close)));
}

} // namespace

int main(int argc, char** argv) {
    unsigned threads = sweep::thread_count(argc, argv);
    std::printf("print_close over all 2^32 float bit patterns on %u threads\n", threads);
    std::fflush(stdout);
    auto start = std::chrono::steady_clock::now();
    sweep::Reporter reporter;
    std::uint64_t failed = sweep::run_chunks(
        std::uint64_t{1} << 32, std::uint64_t{1} << 20, threads,
        [&](std::uint64_t first, std::uint64_t last) {
            std::uint64_t bad = 0;
            std::array<char, 64> got{};
            std::array<char, 64> want{};
            for (std::uint64_t b = first; b < last; ++b) {
                auto close = std::bit_cast<float>(static_cast<std::uint32_t>(b));
                auto n =
                    static_cast<std::size_t>(prixfer::print_close(got.data(), close) - got.data());
                std::size_t m = reference(close, want.data());
                if (n != m || std::memcmp(got.data(), want.data(), n) != 0) {
                    ++bad;
                    reporter.fail("bits %08llx: printed \"%.*s\", expected \"%.*s\"\n",
                                  static_cast<unsigned long long>(b), static_cast<int>(n),
                                  got.data(), static_cast<int>(m), want.data());
                }
            }
            return bad;
        });
    std::printf("%llu of 4294967296 differ; %.1f s\n", static_cast<unsigned long long>(failed),
                sweep::seconds_since(start));
    return failed == 0 ? 0 : 1;
}
