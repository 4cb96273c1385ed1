// The block path's fast road for lines in the columns of the lines before
// them: a capture prints its numbers right-aligned in fields of fixed
// width, so once one line has shown where its four numbers end and where
// their points stand (learn_columns), the lines after it are checked against
// those columns all at once instead of being tokenized (match_columns). A
// line that does not match goes the general way, the same bytes; a quote
// among those teaches the columns anew. Nothing here is taken from one
// file's layout: the columns are the line's own.
#pragma once

#include "convert/numbers.h"
#include "platform/simd/kernels.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace prixfer::fixed_columns {

// The numbers begin in column 10, and the columns checked at once reach
// over the column_read bytes from there (platform/simd/kernels.h): numbers
// that end past them go the general way.
constexpr std::size_t numbers_at = 9;
constexpr std::size_t span_end = numbers_at + platform::column_read;

// Where a line's four numbers end and where the reals' points stand, as
// the masks that check a line against them: bit i for the byte at
// numbers_at + i.
struct Columns {
    std::size_t close_end = 0;   // 0: none learned
    std::size_t close_point = 0; // the close's point, or close_end
    std::size_t close_decimals = 0;
    ClosePad close_pad = close_pads[3]; // where close_decimals is at most 3
    std::uint64_t span = 0;             // the bytes before close_end
    std::uint64_t blanks = 0;           // the byte after each number but the close
    std::uint64_t digits = 0;           // each number's last byte, and the byte before each point
    std::uint64_t points = 0;           // where the points stand
    // Of those, worked out once for the check of every line:
    std::uint64_t must_blank = 0; // the points (read as blanks) and the blanks
    std::uint64_t may_blank = 0;  // the span but the points
    std::uint64_t inside = 0;     // the span but the points and the blanks
    // '.' ^ ' ' where a point stands, so that the point reads as a blank
    // there and anything else as no blank: the blank test is one of
    // equality, so a point is told exactly. (A flip onto a digit would
    // let nine other bytes through: '&' ^ ('.' ^ '0') is '8'.)
    alignas(64) std::array<char, platform::column_flip_size> flip{};
};

// Whether c may continue a real after its digits: then the close does not
// end there, and the line goes the general way.
// One load from a table, where the four compares cost a line more.
inline constexpr auto continuing_real = [] {
    std::array<bool, 256> t{};
    for (unsigned c = '0'; c <= '9'; ++c)
        t[c] = true;
    t['.'] = t['e'] = t['E'] = true;
    return t;
}();
inline bool continues_real(char c) {
    return continuing_real[static_cast<unsigned char>(c)];
}

// The columns of a line of k characters (its line end at text[k]) whose
// four numbers are plain, each of digits, the reals with at most one point
// that has a digit before and after it, separated by blanks; false, and
// columns untouched, for any other.
inline bool learn_columns(const char* text, std::size_t k, Columns& columns) {
    std::size_t ends[4];
    std::size_t points[4];
    std::size_t i = numbers_at;
    for (std::size_t f = 0; f < 4; ++f) {
        if (f > 0 && (i >= k || text[i] != ' '))
            return false;
        while (i < k && text[i] == ' ')
            ++i;
        const std::size_t start = i;
        std::size_t point = 0;
        for (; i < k; ++i) {
            if (is_digit(text[i]))
                continue;
            if (text[i] != '.' || f == 0 || point != 0 || i == start)
                break;
            point = i;
        }
        if (i == start || !is_digit(text[i - 1]))
            return false;
        ends[f] = i;
        points[f] = point;
    }
    if (ends[3] > span_end || ends[3] > k || continues_real(text[ends[3]]))
        return false;
    Columns c;
    auto bit = [](std::size_t at) { return std::uint64_t{1} << (at - numbers_at); };
    c.close_end = ends[3];
    c.close_point = points[3] != 0 ? points[3] : ends[3];
    c.close_decimals = points[3] != 0 ? ends[3] - points[3] - 1 : 0;
    if (c.close_decimals <= 3)
        c.close_pad = close_pads[c.close_decimals];
    c.span = bit(ends[3]) - 1;
    for (std::size_t f = 0; f < 4; ++f) {
        c.digits |= bit(ends[f] - 1);
        if (points[f] != 0) {
            c.flip[points[f] - numbers_at] = '.' ^ ' ';
            c.points |= bit(points[f]);
            c.digits |= bit(points[f] - 1);
        }
        if (f < 3)
            c.blanks |= bit(ends[f]);
    }
    c.must_blank = c.points | c.blanks;
    c.may_blank = c.span & ~c.points;
    c.inside = c.may_blank & ~c.blanks;
    columns = c;
    return true;
}

// Whether the bytes from numbers_at to the close's end are the columns'
// four numbers: blanks, then digits with the point where the columns have
// it, up to each number's end, and nothing else; answers where the close
// begins, or 0. A few mask terms check all four numbers at once, from the
// column classes of the level's kernel (eight bytes a step in plain 64-bit
// words at the scalar level, one 64-byte step at AVX-512), without a loop
// over the characters. The bytes after the close are not looked at.
template <class Level>
[[gnu::always_inline]] inline std::size_t match_numbers(Level level, const Columns& c,
                                                        const char* text) {
    const platform::ColumnClasses b =
        platform::column_classes(level, text + numbers_at, c.flip.data(), c.close_end - numbers_at);
    // A point where the columns put one (flipped, it reads as a blank), and
    // a blank after each number; nothing but blanks and digits; each
    // number's last byte and the byte before each point a digit; and no
    // blank after a digit but at a number's end, so that each field holds
    // one number that ends at its end (a point read as a digit of its
    // number there).
    const std::uint64_t bad = (c.must_blank & ~b.blank) | (c.span & ~(b.blank | b.digit)) |
                              (c.digits & ~b.digit) |
                              (b.blank & c.inside & (b.digit | c.points) << 1);
    if (bad != 0)
        return 0;
    // The close begins after the last blank before its end (there is one:
    // the blank after the number before it).
    return numbers_at + static_cast<std::size_t>(64 - std::countl_zero(b.blank & c.may_blank));
}

// The close of a matched line, whose digits begin at text[start]: a close
// of at most three decimals below plain_thousandths_below, written without
// a zero before its first digit but its last there, prints back as its
// own digits padded to three decimals (the sweep of every such text
// against the float's printing, tests/sweep), so it is copied as text and
// needs no float at all; one with a zero before it is given in
// thousandths; any other goes through the float, from Clinger's fast
// path. False, plain and close untouched, where none of those holds: the
// line then goes the general way.
inline bool read_close(const Columns& c, const char* text, std::size_t start, float& close,
                       PlainClose& plain) {
    const std::size_t whole = c.close_point - start;
    const std::size_t decimals = c.close_decimals;
    const char* digits = text + start;
    if (decimals <= 3 && (whole == 1 || digits[0] != '0') &&
        (whole <= 4 || (whole == 5 && std::memcmp(digits, "16384", 5) < 0))) {
        plain.text = digits;
        plain.text_size = c.close_end - start;
        plain.pad = c.close_pad;
        return true;
    }
    if (whole > 8 || decimals > 8)
        return false;
    auto value = [](const char* p, std::size_t n) {
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < n; ++i)
            v = v * 10 + static_cast<unsigned>(p[i] - '0');
        return v;
    };
    static constexpr std::uint64_t scale[] = {1,      10,      100,      1000,     10000,
                                              100000, 1000000, 10000000, 100000000};
    const std::uint64_t whole_value = value(digits, whole);
    const std::uint64_t fraction = value(text + c.close_point + 1, decimals);
    if (decimals <= 3 && whole_value < plain_thousandths_below) {
        plain.thousandths =
            static_cast<std::int32_t>(whole_value * 1000 + fraction * scale[3 - decimals]);
        return true;
    }
    return clinger_fast_path(whole_value * scale[decimals] + fraction, -static_cast<int>(decimals),
                             close);
}

} // namespace prixfer::fixed_columns
