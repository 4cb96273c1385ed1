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

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace prixfer::fixed_columns {

// The numbers begin in column 10, and the columns checked at once reach
// over span_words words of 8 bytes from there: numbers that end past them
// go the general way.
constexpr std::size_t numbers_at = 9;
constexpr std::size_t span_words = 6;
constexpr std::size_t span_end = numbers_at + 8 * span_words;
static_assert(span_end < platform::byte_classes_read + numbers_at);

// --- bytes as 64-bit words (SWAR), in memory order on either byte order --

constexpr std::uint64_t ones = 0x0101010101010101;
constexpr std::uint64_t high = 0x8080808080808080;
constexpr std::uint64_t low7 = ~high;
constexpr bool little = std::endian::native == std::endian::little;

inline std::uint64_t load8(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// Bit 7 of each byte that is c, exactly: no borrow runs between bytes.
inline std::uint64_t bytes_equal(std::uint64_t w, unsigned char c) {
    const std::uint64_t x = w ^ (ones * c);
    return ~(((x & low7) + low7) | x) & high;
}

// Bit 7 of each byte that is a digit, exactly.
inline std::uint64_t bytes_digit(std::uint64_t w) {
    const std::uint64_t t = w & low7;
    const std::uint64_t at_least_0 = t + ones * (0x80 - '0');
    const std::uint64_t past_9 = t + ones * (0x7f - '9');
    return at_least_0 & ~past_9 & ~w & high;
}

// Bit 7 of byte i of a word (i in memory order).
constexpr std::uint64_t byte_bit(std::size_t i) {
    return std::uint64_t{0x80} << (little ? 8 * i : 8 * (7 - i));
}

// Each byte's flag moved onto the byte after it in memory, the last byte
// of the word before coming in first.
inline std::uint64_t from_previous(std::uint64_t flags, std::uint64_t before) {
    return little ? flags << 8 | before >> 56 : flags >> 8 | before << 56;
}

// The index in memory of the last flagged byte of a word; flags not 0.
inline std::size_t last_flagged(std::uint64_t flags) {
    return little ? static_cast<std::size_t>(63 - std::countl_zero(flags)) / 8
                  : 7 - static_cast<std::size_t>(std::countr_zero(flags)) / 8;
}

// --- the columns -------------------------------------------------------

// Where a line's four numbers end and where the reals' points stand, as
// the masks that check a line against them: one set of words for the
// scalar level (bit 7 of byte i of word w for byte numbers_at + 8w + i),
// one mask for the vector levels (bit i for byte numbers_at + i).
struct Columns {
    std::size_t close_end = 0;             // 0: none learned
    std::size_t close_point = 0;           // the close's point, or close_end
    std::size_t words = 0;                 // of the words below, those that hold numbers
    std::uint64_t span[span_words] = {};   // the bytes before close_end
    std::uint64_t points[span_words] = {}; // '.' ^ '0' where a point stands
    std::uint64_t blanks[span_words] = {}; // the byte after each number but the close
    std::uint64_t digits[span_words] =
        {}; // each number's last byte, and the byte before each point
    std::uint64_t span_bits = 0, point_bits = 0, blank_bits = 0, digit_bits = 0;
};

inline void mark(std::uint64_t (&words)[span_words], std::uint64_t& bits, std::size_t at) {
    const std::size_t i = at - numbers_at;
    words[i / 8] |= byte_bit(i % 8);
    bits |= std::uint64_t{1} << i;
}

// Whether c may continue a real after its digits: then the close does not
// end there, and the line goes the general way.
inline bool continues_real(char c) {
    return is_digit(c) || c == '.' || c == 'e' || c == 'E';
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
    c.close_end = ends[3];
    c.close_point = points[3] != 0 ? points[3] : ends[3];
    c.words = (ends[3] - numbers_at + 7) / 8;
    for (std::size_t at = numbers_at; at < ends[3]; ++at)
        mark(c.span, c.span_bits, at);
    for (std::size_t f = 0; f < 4; ++f) {
        mark(c.digits, c.digit_bits, ends[f] - 1);
        if (points[f] != 0) {
            const std::size_t b = points[f] - numbers_at;
            c.points[b / 8] |= std::uint64_t{'.' ^ '0'} << (little ? 8 * (b % 8) : 8 * (7 - b % 8));
            c.point_bits |= std::uint64_t{1} << b;
            mark(c.digits, c.digit_bits, points[f] - 1);
        }
        if (f < 3)
            mark(c.blanks, c.blank_bits, ends[f]);
    }
    columns = c;
    return true;
}

// Whether the bytes from numbers_at to the close's end are the columns'
// four numbers: blanks, then digits with the point where the columns have
// it, up to each number's end, and nothing else; answers where the close
// begins, or 0. The scalar level checks eight bytes a step in plain
// 64-bit words (SWAR); the vector levels check the byte classes of the
// whole span at once. The bytes after the close are not looked at.
template <class Level>
[[gnu::always_inline]] inline std::size_t match_numbers(Level level, const Columns& c,
                                                        const char* text) {
    if constexpr (std::is_same_v<Level, platform::Scalar>) {
        (void)level;
        std::uint64_t bad = 0;
        std::uint64_t before = 0; // the digits of the word before
        for (std::size_t w = 0; w < c.words; ++w) {
            // Each point where the columns put one is made a digit, and
            // anything else there no digit and no blank.
            const std::uint64_t x = load8(text + numbers_at + 8 * w) ^ c.points[w];
            const std::uint64_t blank = bytes_equal(x, ' ');
            const std::uint64_t digit = bytes_digit(x);
            // Nothing but blanks and digits; each number's last byte and
            // the byte before each point a digit; a blank after each
            // number, and no blank after a digit anywhere else, so that
            // each field holds one number that ends at its end.
            bad |= c.span[w] & ~(blank | digit);
            bad |= (c.blanks[w] & ~blank) | (c.digits[w] & ~digit);
            bad |= blank & c.span[w] & from_previous(digit, before) & ~c.blanks[w];
            before = digit;
        }
        if (bad != 0)
            return 0;
        // The close begins after the last blank before its end, within
        // its last 8 bytes, or the 8 before them for a longer close.
        const std::uint64_t blanks = bytes_equal(load8(text + c.close_end - 8), ' ');
        if (blanks != 0)
            return c.close_end - 8 + last_flagged(blanks) + 1;
        const std::uint64_t before_blanks = bytes_equal(load8(text + c.close_end - 16), ' ');
        return before_blanks != 0 ? c.close_end - 16 + last_flagged(before_blanks) + 1 : 0;
    } else {
        // The classes of the whole span, in one step at AVX-512; white
        // space of any kind stands for the blanks, as the scan reads it.
        const platform::ByteClasses b = platform::byte_classes(level, text + numbers_at);
        const std::uint64_t space = b.space & c.span_bits;
        const std::uint64_t nonblank = c.span_bits & ~b.space;
        const std::uint64_t digit = b.number & ~b.point;
        const std::uint64_t bad = (nonblank & ~b.number) |
                                  ((b.point & c.span_bits) ^ c.point_bits) |
                                  (c.blank_bits & ~b.space) | (c.digit_bits & ~digit) |
                                  (space & nonblank << 1 & ~c.blank_bits);
        if (bad != 0)
            return 0;
        return numbers_at + static_cast<std::size_t>(64 - std::countl_zero(space));
    }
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
    const std::size_t decimals = c.close_point < c.close_end ? c.close_end - c.close_point - 1 : 0;
    const char* digits = text + start;
    if (decimals <= 3 && (whole == 1 || digits[0] != '0') &&
        (whole <= 4 || (whole == 5 && std::memcmp(digits, "16384", 5) < 0))) {
        plain.text = digits;
        plain.text_size = c.close_end - start;
        plain.decimals = static_cast<std::uint8_t>(decimals);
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
