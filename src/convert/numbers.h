// Reading the numbers of a quote line and printing its fields.
#pragma once

#include "platform/simd/kernels.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace prixfer {

// A decimal digit, 0 to 9, whatever the locale.
inline bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Scans an integer and three reals from text, each after optional white
// space, as "%d %f %f %f" would. Answers how many values were read, 0 to 4;
// close receives the third real when there are four.
int scan_numbers(const char* text, float& close);

// The bytes from text on that scan_line_numbers may read, whatever stands
// in them: the numbers of a line buffer, from its tenth byte on, as the
// byte classes of the masked scan take them.
constexpr std::size_t line_scan_window = 64;
static_assert(line_scan_window == platform::byte_classes_read);

// The same result as scan_numbers, for text that can be read for
// line_scan_window bytes. At a vector level (platform/simd/level.h), a
// line of plain numbers is scanned by its byte classes, 16 bytes a step,
// or all 64 in one with AVX-512; anything else, and every line at the
// scalar level, goes to scan_numbers. The first runs the level that runs
// (platform's run_level), the others the level they name.
int scan_line_numbers(const char* text, float& close);
inline int scan_line_numbers(platform::Scalar, const char* text, float& close) {
    return scan_numbers(text, close);
}
int scan_line_numbers(platform::Sse2, const char* text, float& close);
PRIXFER_AVX512_TARGET int scan_line_numbers(platform::Avx512, const char* text, float& close);

// The masked scan of scan_line_numbers on a line where it stands in a
// larger text, without a line buffer, at one vector level: the line has
// size characters from text on and ends there in a CR or a LF, and the
// bytes after them are read as the line buffer would hold them, a LF and
// then NULs, whatever the text holds there; text can be read for
// line_scan_window bytes. True where scan_line_numbers answers 4 by the
// masked scan; false where it would go to scan_numbers, and for every line
// at the scalar level. When true, a close of at most three decimals below
// plain_thousandths_below is given in plain's thousandths, which
// print_thousandths prints as print_close_number prints the close's float
// (see below), and close is left as it is; any other close is given in
// close, and thousandths is -1. Where that close has three decimals, at
// most four digits before the point and no zero before its first digit
// but its last there, it prints as it stands: plain gives its text
// instead, which can be read for 16 bytes from there, and thousandths is
// -1.
// What pads a close's text of 0 to 3 decimals to three: ".000" after a
// whole number, zeros after fewer decimals; four bytes for one fixed copy.
struct ClosePad {
    std::array<char, 4> bytes;
    std::uint8_t size;
};
inline constexpr ClosePad close_pads[4] = {
    {{'.', '0', '0', '0'}, 4}, {{'0', '0'}, 2}, {{'0'}, 1}, {{}, 0}};

struct PlainClose {
    std::int32_t thousandths = -1; // the close in thousandths, or -1
    const char* text = nullptr;    // or where it prints as it stands
    std::size_t text_size = 0;     // up to 9 bytes
    ClosePad pad = close_pads[3];  // after the text, for three decimals
};
inline bool scan_plain_line(platform::Scalar, const char*, std::size_t, float&, PlainClose& plain) {
    plain = PlainClose{};
    return false;
}
bool scan_plain_line(platform::Sse2, const char* text, std::size_t size, float& close,
                     PlainClose& plain);
PRIXFER_AVX512_TARGET bool scan_plain_line(platform::Avx512, const char* text, std::size_t size,
                                           float& close, PlainClose& plain);

// Below 2^14 a float's unit in the last place is at most 2^-10, so the
// float nearest to a number of thousandths is less than half a thousandth
// from it, and rounds back to it when printed with three decimals: the
// scan can hand the digits over without the float (bench/run.sh).
constexpr std::uint64_t plain_thousandths_below = 16384;

// A number of thousandths as print_close_number prints a close of that
// value that is not negative. Needs 24 bytes; answers the end of what it
// wrote.
char* print_thousandths(char* out, std::uint64_t thousandths);

// Clinger's fast path: the correctly rounded float of mantissa * 10^e10
// when both are exact as floats (mantissa at most 2^24, e10 from -10 to 10,
// float math exact); false, value untouched, otherwise.
bool clinger_fast_path(std::uint64_t mantissa, int e10, float& value);

// The bytes that print_close and print_close_number may write into, and
// the most they print of a number: a sign, the 39 digits of the largest
// float and three decimals.
constexpr std::size_t close_print_room = 64;
constexpr std::size_t longest_close = 1 + (std::numeric_limits<float>::max_exponent10 + 1) + 4;
static_assert(longest_close + 10 <= close_print_room); // with pad_close's blanks

// Prints close as "%-10.3f" would, from its exact value with ties to even;
// infinity and not-a-number as +INF, -INF, +NAN, -NAN. Needs
// close_print_room bytes; answers the end of what it wrote.
char* print_close(char* out, float close);

// The number that print_close prints, without the blanks that fill its
// field. Needs close_print_room bytes; answers the end of what it wrote.
char* print_close_number(char* out, float close);

// Fills the field of 10 of a close number printed from out to end with
// blanks after it, as print_close does; 10 bytes from end must be free.
// Answers the field's end.
char* pad_close(char* out, char* end);

// print_2d for numbers below 0 or from 1000 on.
char* print_2d_wide(char* out, int n);

// 00 to 99, for print_2d.
inline constexpr auto digit_pairs = [] {
    std::array<std::array<char, 2>, 100> t{};
    for (std::size_t n = 0; n < t.size(); ++n)
        t[n] = {static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10)};
    return t;
}();

// Prints n right-aligned in a field of 2, as "%2d" would; answers the end
// of what it wrote, at most 11 bytes. Inline, from a table: a dated quote
// prints six such numbers (micro_bench convert_lines).
inline char* print_2d(char* out, int n) {
    if (n >= 0 && n < 100) {
        const auto& pair = digit_pairs[static_cast<std::size_t>(n)];
        out[0] = n < 10 ? ' ' : pair[0];
        out[1] = pair[1];
        return out + 2;
    }
    if (n >= 100 && n < 1000) { // a year from 2000 on
        out[0] = static_cast<char>('0' + n / 100);
        std::memcpy(out + 1, digit_pairs[static_cast<std::size_t>(n % 100)].data(), 2);
        return out + 3;
    }
    return print_2d_wide(out, n);
}

// The number at the head of a short text, as atoi reads it: white space,
// an optional sign, digits; 0 without digits. Reads at most size bytes.
int two_digit_value(const char* text, int size);

} // namespace prixfer
