// The close copied as text (convert/fixed_columns.h): every close that the
// block path's columns may copy as written, of 0 to 3 decimals, from 0 to
// 16999 before the point (past 16384, where the copy must give way), as
// the echo line prints it, against the same line's close read by the
// general scan and printed from its float. Each close stands in a line of
// its own columns, learned from the line itself, and is checked at the
// scalar level and, where the processor runs it, at SSE2 (the AVX-512
// level checks the same masks, of other byte classes).
#include "convert/convert_line.h"
#include "convert/fixed_columns.h"
#include "convert/quote_lines.h"
#include "sweep.h"

#include <array>
#include <charconv>
#include <cstring>
#include <string_view>

namespace {

using namespace prixfer;

constexpr std::uint64_t wholes = 17000;
constexpr int decimal_counts = 4;

// The echo line of the close text at a level, through the columns, or an
// empty view where the columns do not take the line.
template <class Level>
std::string_view columns_echo(Level level, const char* line, std::size_t k, char* echo) {
    fixed_columns::Columns c;
    if (!fixed_columns::learn_columns(line, k, c))
        return {};
    const std::size_t start = fixed_columns::match_numbers(level, c, line);
    float close = 0;
    PlainClose plain;
    if (start == 0 || !fixed_columns::read_close(c, line, start, close, plain))
        return {};
    const quote_lines::EchoLine e =
        quote_lines::put_echo(echo, line, 1, close, quote_lines::QuoteDate{}, '"', nullptr, &plain);
    return {echo, static_cast<std::size_t>(e.end - echo)};
}

} // namespace

int main(int argc, char** argv) {
    unsigned threads = sweep::thread_count(argc, argv);
    std::printf("closes as text, 0 to %llu with 0 to 3 decimals, on %u threads\n",
                static_cast<unsigned long long>(wholes - 1), threads);
    std::fflush(stdout);
    auto start = std::chrono::steady_clock::now();
    sweep::Reporter reporter;
    std::atomic<std::uint64_t> taken{0};
    std::uint64_t failed = 0;
    std::uint64_t levels = 0;
    for (platform::Level level : {platform::Level::scalar, platform::Level::sse2}) {
        if (level > platform::widest_level())
            continue;
        platform::run_level() = level;
        ++levels;
        failed +=
            sweep::run_chunks(wholes, 64, threads, [&](std::uint64_t first, std::uint64_t last) {
                std::uint64_t bad = 0;
                std::uint64_t took = 0;
                for (std::uint64_t whole = first; whole < last; ++whole)
                    for (int decimals = 0; decimals < decimal_counts; ++decimals) {
                        int fractions = 1;
                        for (int i = 0; i < decimals; ++i)
                            fractions *= 10;
                        for (int fraction = 0; fraction < fractions; ++fraction) {
                            // The line, in a window of 128 bytes as the block
                            // path reads it: "X        1 2 3 <close>" and its LF.
                            alignas(16) std::array<char, 128> line{};
                            std::memcpy(line.data(), "X        1 2 3 ", 15);
                            char* p = std::to_chars(line.data() + 15, line.data() + 40, whole).ptr;
                            if (decimals > 0) {
                                *p++ = '.';
                                for (int i = decimals - 1, f = fraction; i >= 0; --i, f /= 10)
                                    p[i] = static_cast<char>('0' + f % 10);
                                p += decimals;
                            }
                            const std::string_view text(
                                line.data() + 15, static_cast<std::size_t>(p - line.data() - 15));
                            const auto k = static_cast<std::size_t>(p - line.data());
                            *p = '\n';

                            float close = 0;
                            std::array<char, quote_lines::echo_room> reference{};
                            if (scan_numbers(line.data() + 9, close) != 4) {
                                ++bad;
                                reporter.fail("%.*s: no quote\n", static_cast<int>(text.size()),
                                              text.data());
                                continue;
                            }
                            const quote_lines::EchoLine e =
                                quote_lines::put_echo(reference.data(), line.data(), 1, close,
                                                      quote_lines::QuoteDate{}, '"');
                            const std::string_view expected(
                                reference.data(),
                                static_cast<std::size_t>(e.end - reference.data()));

                            std::array<char, quote_lines::echo_room> echo{};
                            const std::string_view got =
                                platform::at_run_level<platform::Sse2>([&](auto at) {
                                    return columns_echo(at, line.data(), k, echo.data());
                                });
                            took += !got.empty();
                            // Below 16384 with at most three decimals, the columns
                            // take every close; what they take prints as the float.
                            const bool differ =
                                (!got.empty() && got != expected) || (got.empty() && whole < 16384);
                            if (differ) {
                                ++bad;
                                reporter.fail("%.*s: \"%.*s\", expected \"%.*s\"\n",
                                              static_cast<int>(text.size()), text.data(),
                                              static_cast<int>(got.size()), got.data(),
                                              static_cast<int>(expected.size()), expected.data());
                            }
                        }
                    }
                taken += took;
                return bad;
            });
    }
    std::printf("%llu of %llu differ (%llu taken by the columns, over the levels); %.1f s\n",
                static_cast<unsigned long long>(failed),
                static_cast<unsigned long long>(wholes * 1111 * levels),
                static_cast<unsigned long long>(taken.load()), sweep::seconds_since(start));
    return failed == 0 ? 0 : 1;
}
