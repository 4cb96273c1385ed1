#include "convert/numbers.h"
#include "platform/simd/level.h"
#include "platform/simd_levels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace prixfer {
namespace {

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

std::string printed(float close) {
    std::array<char, 64> out{};
    char* end = print_close(out.data(), close);
    return std::string(out.data(), end);
}

// What the C library prints; glibc prints the exact value, ties to even.
std::string reference(float close) {
    std::array<char, 64> out{};
    int n = std::snprintf(out.data(), out.size(), "%-10.3f", static_cast<double>(close));
    return std::string(out.data(), static_cast<std::size_t>(n));
}

struct ScanCase {
    const char* text;
    int count;
    float close; // looked at only when count is 4
};

TEST(ScanNumbers, ReadsAnIntegerThenThreeReals) {
    const ScanCase cases[] = {
        {"    125  102.125  100.500  101.250", 4, 101.25f},
        {"125 102.125 100.500 101.250          IBM", 4, 101.25f}, // a word after
        {"1 2 3 4 5 6", 4, 4.0f},
        {"", 0, 0},
        {"   \n", 0, 0},
        {"Vol  High  Low  Close", 0, 0},
        {"1", 1, 0},
        {"1 2", 2, 0},
        {"1 2 3", 3, 0},
        {"1 2 3\n", 3, 0},
        {"\t1\v2\f3\r4\n", 4, 4.0f}, // every kind of white space
        {"+1 -2 +3 -4", 4, -4.0f},
        {"-0 0 0 -0", 4, -0.0f},
        {"99999999999999999999 2 3 4", 4, 4.0f}, // the integer is not used
        // The integer: a sign needs digits, and a point ends it.
        {"+ 1 2 3", 0, 0},
        {"- 1 2 3", 0, 0},
        {"1.5 2 3", 4, 3.0f}, // 1, then .5
        {"1e5 2 3 4", 1, 0},
        {"$12.50 2 3 4", 0, 0}, // only + and - sign it
        // Numbers that follow each other at once.
        {"1 1.2.3.4", 4, 0.4f},
        {"1 2 3-4", 4, -4.0f},
        {"1 2 3 1..5", 4, 1.0f},
        {"1 2 3 5.", 4, 5.0f},
        {"1 2 3 .5", 4, 0.5f},
        {"1 2 3 4.e1", 4, 40.0f},
        {"1 2 3 0x10", 4, 0.0f}, // no hexadecimal: 0, then x
        // Texts that cannot begin a real end the scan.
        {"1 2 3 .", 3, 0},
        {"1 2 3 -", 3, 0},
        {"1 2 3 +.", 3, 0},
        {"1 2 3 --5", 3, 0},
        {"1 2 3 - 5", 3, 0},
        {"1 2 3 .e1", 3, 0},
        {"125 1,234.50 1,200.00 1,230.00", 2, 0}, // the comma ends it
        // The exponent needs digits.
        {"1 2 3 1e", 3, 0},
        {"1 2 3 1e+", 3, 0},
        {"1 2 3 1E-", 3, 0},
        {"1 2 3 1e2", 4, 100.0f},
        {"1 2 3 1E+2", 4, 100.0f},
        {"1 2 3 25e-2x", 4, 0.25f},
        {"1 2 3 0.814xxxx", 4, 0.814f}, // only e and E begin an exponent
        // Infinity and not-a-number: capitals, after a sign.
        {"1 2 3 +INF", 4, inf},
        {"1 2 3 -INF", 4, -inf},
        {"1 2 3 +NAN", 4, nan},
        {"1 2 3 -NAN", 4, -nan},
        {"1 2 3 +INFINITY", 4, inf}, // INF, then a word
        {"1 +INF -NAN 7", 4, 7.0f},
        {"1 2 3 +INF2E+0003", 4, inf},   // the word is three letters,
        {"1 2 +INF2E+0003", 4, 2000.0f}, // then a number follows at once
        {"1 2 3 INF", 3, 0},
        {"1 2 3 NAN", 3, 0},
        {"1 2 3 inf", 3, 0},
        {"1 2 3 +inf", 3, 0},
        {"1 2 3 -nan", 3, 0},
        {"1 2 3 +IN", 3, 0},
        {"125 102.125 100.500 +NA", 3, 0}, // all three letters of NAN
        // Far out of range: infinity or zero, with the sign kept.
        {"1 2 3 1e39", 4, inf},
        {"1 2 3 -1e39", 4, -inf},
        {"1 2 3 1e99999999999", 4, inf},
        {"1 2 3 0.0000000000000000000000000000000000000000000001e90", 4, inf},
        {"1 2 3 1e-60", 4, 0.0f},
        {"1 2 3 -1e-60", 4, -0.0f},
        {"1 2 3 -1e-99999999999", 4, -0.0f},
        {"1 2 3 100000000000000000000000000000000000000000000000000000000000e-120", 4, 0.0f},
        {"1 2 3 0e99999", 4, 0.0f},
        // Out of range through the digits alone, without an exponent.
        {"1 2 3 111111111111111111111111111111111111111110.875", 4, inf},
        {"1 2 3 -111111111111111111111111111111111111111110.875", 4, -inf},
        {"1 2 3 0.00000000000000000000000000000000000000000000000000001", 4, 0.0f},
        // Leading zeros outweigh a positive exponent: 1e-57 times 1e5.
        {"1 2 3 0.000000000000000000000000000000000000000000000000000000001e5", 4, 0.0f},
        // Around the limits of the masked scan of a plain line, which hands
        // the rest to the general one.
        {"1 .5 .5 .5", 4, 0.5f},
        {"1 . 2 3", 1, 0},
        {"1 2 3 .", 3, 0},
        {"1 2. 3. 4.", 4, 4.0f},
        {"1 2 3 12345678.87654321", 4, 12345678.87654321f}, // 8 digits each side
        {"1 2 3 123456789.5", 4, 123456789.5f},             // 9 before the point
        {"1 2 3 1.123456789", 4, 1.123456789f},             // 9 after it
        {"1 2 3 16777216", 4, 16777216.0f},                 // 2^24
        {"1 2 3 16777217", 4, 16777216.0f},                 // a tie, to even
        {"1 2 3 0.00000001", 4, 0.00000001f},
        {"1 2 3 4E", 3, 0},
        {"1 2 3 4.5e1", 4, 45.0f},
        {"1 2 3 4.5E-1", 4, 0.45f},
        {"12.5 2 3 4", 4, 3.0f},  // a point in the integer: 12, then .5
        {"1 2.5.5 3 4", 4, 3.0f}, // two points: 2.5, then .5
        {"1 2 3 4.5.5", 4, 4.5f},
        {"1 2e1 3 4", 4, 4.0f},
        {"1 2 3e1 4", 4, 4.0f},
        {"1 2 3+4", 4, 4.0f},
        {"1 2 3 4-", 4, 4.0f},
        {"1x 2 3 4", 1, 0},
        {"1 2x 3 4", 2, 0},
        {"1 2 3x 4", 3, 0},
        {"1 2 3 4x", 4, 4.0f},
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(std::string("text \"") + c.text + "\"");
        // The general scan, and the one that may read the 64 bytes of a line
        // buffer past the text, with the numbers from the buffer's tenth byte.
        std::array<char, 120> line{};
        std::memcpy(line.data() + 9, c.text, std::strlen(c.text));
        for (int wide = 0; wide < 2; ++wide) {
            SCOPED_TRACE(wide != 0 ? "scan_line_numbers" : "scan_numbers");
            float close = 0;
            EXPECT_EQ(wide != 0 ? scan_line_numbers(line.data() + 9, close)
                                : scan_numbers(c.text, close),
                      c.count);
            if (c.count < 4)
                continue;
            if (std::isnan(c.close)) {
                EXPECT_TRUE(std::isnan(close));
                EXPECT_EQ(std::signbit(close), std::signbit(c.close));
            } else {
                EXPECT_EQ(close, c.close);
                EXPECT_EQ(std::signbit(close), std::signbit(c.close));
            }
        }
    }
}

// Plain lines at every place in the line buffer: the masked scan takes
// those within its 64 bytes and leaves the others to the general scan,
// with the same result, at each vector level.
void agrees_with_scan_numbers_across_its_window() {
    // A close with a point and one without: the masked scan finds the end
    // of its digits either way, up to the last byte of its window.
    for (const std::string numbers :
         {"1 2 3 4.5", "125 102.125 100.500 101.250", "7 .5 .5 .5", "1 2 3 5", "1 2 3 12345678"}) {
        // Up to the line's last byte, which stays the NUL that ends it.
        for (std::size_t blanks = 0; blanks + numbers.size() < 110; ++blanks) {
            SCOPED_TRACE(numbers + " after " + std::to_string(blanks) + " blanks");
            std::array<char, 120> line{};
            std::memset(line.data() + 9, ' ', blanks);
            std::memcpy(line.data() + 9 + blanks, numbers.data(), numbers.size());
            for (char after : {'\0', ' ', 'e', '\n'}) {
                line[9 + blanks + numbers.size()] = after;
                float wide = 0;
                float plain = 0;
                ASSERT_EQ(scan_line_numbers(line.data() + 9, wide),
                          scan_numbers(line.data() + 9, plain));
                ASSERT_EQ(std::bit_cast<std::uint32_t>(wide), std::bit_cast<std::uint32_t>(plain));
            }
        }
    }
    // Random texts of the characters that matter to the scan.
    std::mt19937_64 random(2027);
    const char alphabet[] = " \t\n0123456789012345678901234567890123456789....+-eEIx";
    for (int i = 0; i < 200000; ++i) {
        std::array<char, 120> line{};
        std::size_t size = random() % 80;
        for (std::size_t k = 0; k < size; ++k)
            line[9 + k] = alphabet[random() % (sizeof alphabet - 1)];
        float wide = 0;
        float plain = 0;
        ASSERT_EQ(scan_line_numbers(line.data() + 9, wide), scan_numbers(line.data() + 9, plain))
            << line.data() + 9;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(wide), std::bit_cast<std::uint32_t>(plain))
            << line.data() + 9;
    }
}

TEST(ScanLineNumbers, AgreesWithScanNumbersAcrossItsWindow) {
    for (platform::Level level : test::levels_here()) {
        SCOPED_TRACE(platform::level_name(level));
        test::AtLevel at(level);
        agrees_with_scan_numbers_across_its_window();
        if (HasFatalFailure())
            return;
    }
}

std::string printed_thousandths(std::uint64_t thousandths) {
    std::array<char, 64> out;
    return {out.data(), print_thousandths(out.data(), thousandths)};
}

std::string printed_close_number(float close) {
    std::array<char, 64> out;
    return {out.data(), print_close_number(out.data(), close)};
}

// Below the bound, the float nearest to a number of thousandths prints as
// that number: every one of them, 16,384,000 in all.
TEST(PrintThousandths, PrintsAsTheNearestFloatPrints) {
    const std::uint64_t bound = plain_thousandths_below * 1000;
    for (std::uint64_t m = 0; m < bound; ++m) {
        float close = 0;
        ASSERT_TRUE(clinger_fast_path(m, -3, close));
        ASSERT_EQ(printed_thousandths(m), printed_close_number(close)) << m;
    }
}

// The masked scan on a line where it stands, followed by the bytes of
// another line: it reads what the line buffer would hold (the line, a LF,
// NULs), so that digits, points or an exponent after the line end change
// nothing. Where it answers, it answers as the scan of the line buffer.
void reads_the_line_as_the_line_buffer_holds_it(platform::Level level) {
    // Plain lines, which the masked scan takes, and lines short of a
    // number, which the digits of the next line must not complete.
    struct Numbers {
        std::string_view text;
        bool plain;
    };
    const Numbers numbers_list[] = {
        {"1 2 3 4.5", true},       {"125 102.125 100.500 101.250", true},
        {"7 .5 .5 .5", true},      {"1 2 3 5", true},
        {"1 2 3 12345678", true},  {"1 2 3 007.125", true},
        {"1 2 3 0.125", true},     {"1 2 3 .125", true},
        {"1 2 3 16383.999", true}, {"1 2 3 16384.001", true},
        {"1 2 3", false},          {"1 2 3 ", false},
        {"1 2 ", false},           {"1 2 3 4.5e1", false},
        {"1x 2 3 4", false},
    };
    std::mt19937_64 random(2028);
    const char alphabet[] = " \t0123456789012345678901234567890123456789....+-eEIx";
    for (int i = 0; i < 100000; ++i) {
        std::string text;
        bool plain = false;
        if (i % 2 == 0) {
            const Numbers& n = numbers_list[random() % std::size(numbers_list)];
            text.assign(random() % 50, ' ');
            text += n.text;
            plain = n.plain && text.size() < line_scan_window;
        } else {
            for (std::size_t n = random() % 70; n > 0; --n)
                text += alphabet[random() % (sizeof alphabet - 1)];
        }
        const std::size_t size = std::min<std::size_t>(text.size(), 110);
        // The line buffer from column 10, and the same line in a block,
        // ended by a CR or a LF and followed by digits, points and blanks.
        std::array<char, 120> line{};
        std::memcpy(line.data(), text.data(), size);
        line[size] = '\n';
        std::array<char, 120> block;
        for (char& c : block)
            c = "5.5 51"[random() % 6];
        std::memcpy(block.data(), text.data(), size);
        block[size] = random() % 2 == 0 ? '\r' : '\n';
        SCOPED_TRACE("line \"" + text + "\"");
        float in_place = 0;
        PlainClose given;
        float buffered = 0;
        const int count = scan_line_numbers(line.data(), buffered);
        const bool taken = platform::at_run_level(
            [&](auto tag) { return scan_plain_line(tag, block.data(), size, in_place, given); });
        if (taken) {
            ASSERT_EQ(count, 4);
            if (given.text != nullptr) {
                ASSERT_EQ(std::string(given.text, given.text_size), printed_close_number(buffered));
            } else if (given.thousandths >= 0) {
                ASSERT_EQ(printed_thousandths(static_cast<std::uint64_t>(given.thousandths)),
                          printed_close_number(buffered));
            } else {
                ASSERT_EQ(std::bit_cast<std::uint32_t>(in_place),
                          std::bit_cast<std::uint32_t>(buffered));
            }
        } else if (plain && level != platform::Level::scalar) {
            FAIL() << "a plain line left to the general scan";
        }
    }
}

TEST(ScanPlainLine, ReadsTheLineAsTheLineBufferHoldsIt) {
    for (platform::Level level : test::levels_here()) {
        SCOPED_TRACE(platform::level_name(level));
        test::AtLevel at(level);
        reads_the_line_as_the_line_buffer_holds_it(level);
        if (HasFatalFailure())
            return;
    }
}

TEST(ClingerFastPath, TakesOnlyMantissasAndPowersExactAsFloats) {
    struct Case {
        std::uint64_t mantissa;
        int e10;
        bool taken;
        float value;
    };
    const Case cases[] = {
        {101250, -3, true, 101.25f},
        {1, 10, true, 1e10f},
        {1, -10, true, 1e-10f},
        {16777216, 0, true, 16777216.0f},
        {16777217, 0, false, 0},
        {1, 11, false, 0},
        {1, -11, false, 0},
        {0, 0, true, 0.0f},
        {12345678, -8, true, 0.12345678f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mantissa) + "e" + std::to_string(c.e10));
        float value = -1;
        EXPECT_EQ(clinger_fast_path(c.mantissa, c.e10, value), c.taken);
        EXPECT_EQ(value, c.taken ? c.value : -1.0f);
    }
}

struct CloseCase {
    const char* written; // as the close stands in a line
    const char* printed;
};

TEST(PrintClose, PrintsTheClosesOfQuoteLines) {
    const CloseCase cases[] = {
        {"101.25", "101.250   "},
        {"12.345", "12.345    "},
        {"5", "5.000     "},
        {".5", "0.500     "},
        {"1e2", "100.000   "},
        {"0", "0.000     "},
        {"1.0625", "1.062     "},    // a tie goes to the even digit
        {"1.1875", "1.188     "},    // and so up here
        {"0.0025", "0.002     "},    // its 4-byte value lies just below the tie
        {"16384.001", "16384.002 "}, // its 4-byte value is 16384 + 1/512
        {"-12.345", "-12.345   "},
        {"-0.0004", "-0.000    "},
        {"-0", "-0.000    "},
        {"-1e-60", "-0.000    "},
        {"123456.5", "123456.500"},        // fills the field exactly
        {"1234567.5", "1234567.500"},      // a longer text is printed whole
        {"-1234567.5", "-1234567.500"},    //
        {"1e17", "99999998430674944.000"}, // the exact value of the 4-byte real
        {"1e39", "+INF      "},
        {"+INF", "+INF      "},
        {"-INF", "-INF      "},
        {"+NAN", "+NAN      "},
        {"-NAN", "-NAN      "},
    };
    for (const CloseCase& c : cases) {
        SCOPED_TRACE(std::string("close ") + c.written);
        float close = 0;
        ASSERT_EQ(scan_numbers((std::string("1 2 3 ") + c.written).c_str(), close), 4);
        EXPECT_EQ(printed(close), c.printed);
    }
}

TEST(PrintClose, RoundsEveryTieToEven) {
    // Every odd multiple of 1/16 up to 131072, then a sample of the rest up
    // to 2^20, past which a float has no 1/16 bit.
    for (std::int32_t k = 1; k < (1 << 24); k += k < (1 << 21) ? 2 : 2 * 61) {
        float close = static_cast<float>(k) / 16.0f;
        ASSERT_EQ(printed(close), reference(close)) << k << "/16";
        if (k % 7 == 1) {
            ASSERT_EQ(printed(-close), reference(-close)) << "-" << k << "/16";
        }
    }
}

TEST(PrintClose, PrintsTheExactValueOfAnyCloseBelow1e18) {
    std::mt19937 random(20240615);
    std::uniform_int_distribution<std::uint32_t> bits;
    int checked = 0;
    while (checked < 2'000'000) {
        // Half of all bit patterns, half with the exponents of prices.
        std::uint32_t b = bits(random);
        if (checked % 2 == 1)
            b = (b & 0x807FFFFFu) | ((100u + b % 90u) << 23);
        float close = 0;
        std::memcpy(&close, &b, sizeof close);
        if (!std::isfinite(close) || std::fabs(close) >= 1e18f)
            continue;
        ASSERT_EQ(printed(close), reference(close)) << "bits " << std::hex << b;
        ++checked;
    }
}

TEST(Print2d, RightAlignsInTwoColumns) {
    const std::pair<int, const char*> cases[] = {
        {3, " 3"},  {0, " 0"},    {9, " 9"},  {10, "10"},   {15, "15"},
        {99, "99"}, {124, "124"}, {-1, "-1"}, {-10, "-10"},
    };
    for (const auto& [n, text] : cases) {
        std::array<char, 16> out{};
        char* end = print_2d(out.data(), n);
        EXPECT_EQ(std::string(out.data(), end), text) << n;
    }
}

// Every number printf's "%2d" prints the same way, across the table's
// bounds at 0, 100 and 1000 and out to both ends of int.
TEST(Print2d, PrintsAsPrintfDoes) {
    std::vector<int> numbers = {std::numeric_limits<int>::min(), std::numeric_limits<int>::max(),
                                -1000000, 1000000};
    for (int n = -2000; n <= 20000; ++n)
        numbers.push_back(n);
    for (int n : numbers) {
        std::array<char, 16> out{};
        char want[16];
        std::snprintf(want, sizeof want, "%2d", n);
        char* end = print_2d(out.data(), n);
        ASSERT_EQ(std::string(out.data(), end), want) << n;
    }
}

struct ValueCase {
    const char* text;
    int size;
    int value;
};

TEST(TwoDigitValue, ReadsLikeAtoiWithinSize) {
    const ValueCase cases[] = {
        {" 3", 2, 3},    {"03", 2, 3},  {"3 ", 2, 3}, {"12", 2, 12}, {"-1", 2, -1},
        {"+7", 2, 7},    {"\t5", 2, 5}, {"ab", 2, 0}, {"3a", 2, 3},  {"a3", 2, 0},
        {"- ", 2, 0},    {"  ", 2, 0},  {"", 0, 0},   {"7", 1, 7},   {"12", 1, 1},
        {"1234", 2, 12}, {"  5", 2, 0}, {"5", 0, 0},  {"-5", 1, 0},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(std::string("text \"") + c.text + "\" size " + std::to_string(c.size));
        EXPECT_EQ(two_digit_value(c.text, c.size), c.value);
    }
}

// The scan converts most prices with one float division and prints every
// close below 2^53 by integer arithmetic; both must give exactly what the
// library's general conversions give.
TEST(FastPaths, AgreeWithTheLibraryConversions) {
    std::mt19937_64 random(2026);
    for (int i = 0; i < 300000; ++i) {
        // Digits with a point somewhere, and sometimes an exponent: most
        // fall in the fast range, some just outside it.
        int digits = 1 + static_cast<int>(random() % 10);
        std::string number;
        for (int d = 0; d < digits; ++d)
            number += static_cast<char>('0' + random() % 10);
        if (random() % 4 != 0)
            number.insert(
                number.begin() + static_cast<std::ptrdiff_t>(random() % (number.size() + 1)), '.');
        if (random() % 5 == 0) {
            number += 'e';
            number += std::to_string(static_cast<int>(random() % 25) - 12);
        }
        if (random() % 3 == 0)
            number.insert(number.begin(), '-');
        std::string line = "1 2 3 " + number;
        float close = 0;
        ASSERT_EQ(scan_numbers(line.c_str(), close), 4) << line;
        float expected = 0;
        auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), expected);
        ASSERT_EQ(ec, std::errc()) << number;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(close), std::bit_cast<std::uint32_t>(expected))
            << number;

        std::array<char, 64> wide{};
        char* wide_end = std::to_chars(wide.data(), wide.data() + wide.size(),
                                       static_cast<double>(close), std::chars_format::fixed, 3)
                             .ptr;
        std::string library(wide.data(), wide_end);
        library.resize(std::max<std::size_t>(library.size(), 10), ' ');
        ASSERT_EQ(printed(close), library) << number;
    }
}

} // namespace
} // namespace prixfer
