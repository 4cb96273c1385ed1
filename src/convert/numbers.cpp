#include "convert/numbers.h"
#include "platform/simd/kernels.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace prixfer {

namespace {

// Whether float arithmetic rounds each operation to float, as the fast
// paths below need.
constexpr bool exact_float_math = FLT_EVAL_METHOD == 0;
constexpr float powers_of_ten[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                   1e6f, 1e7f, 1e8f, 1e9f, 1e10f};

constexpr std::uint64_t space_bits =
    1ull << ' ' | 1ull << '\t' | 1ull << '\n' | 1ull << '\v' | 1ull << '\f' | 1ull << '\r';

bool is_space(char c) {
    auto u = static_cast<unsigned char>(c);
    return u <= ' ' && (space_bits >> u & 1) != 0;
}

const char* skip_space(const char* p) {
    while (is_space(*p))
        ++p;
    return p;
}

// An optional sign and digits; the end of the integer, or null.
const char* scan_integer(const char* p) {
    if (*p == '+' || *p == '-')
        ++p;
    if (!is_digit(*p))
        return nullptr;
    while (is_digit(*p))
        ++p;
    return p;
}

// The power of ten of the leading digit of a mantissa, plus the exponent:
// enough to tell an overflow from an underflow, which lie far apart.
long magnitude(const char* digits, const char* end, long exponent) {
    long int_digits = 0;
    for (const char* p = digits; p < end && is_digit(*p); ++p)
        ++int_digits;
    long place = int_digits - 1;
    for (const char* p = digits; p < end; ++p) {
        if (*p == '.')
            continue;
        if (*p != '0')
            return place + exponent;
        --place;
    }
    return 0;
}

// One real: a sign, then +INF/-INF/+NAN/-NAN, or digits with at most one
// point and an optional exponent that has digits. The end, or null.
// Only the close's value is used: the other reals are checked, not converted.
template <bool Convert>
const char* scan_real(const char* p, float& value) {
    const char* start = p;
    bool negative = *p == '-';
    bool sign = negative || *p == '+';
    if (sign)
        ++p;
    if (sign && (std::strncmp(p, "INF", 3) == 0 || std::strncmp(p, "NAN", 3) == 0)) {
        float v = *p == 'I' ? std::numeric_limits<float>::infinity()
                            : std::numeric_limits<float>::quiet_NaN();
        value = std::copysign(v, negative ? -1.0f : 1.0f);
        return p + 3;
    }
    const char* digits = p;
    std::uint64_t mantissa = 0; // exact while count is 19 or less
    while (is_digit(*p))
        mantissa = mantissa * 10 + static_cast<unsigned>(*p++ - '0');
    std::ptrdiff_t count = p - digits;
    std::ptrdiff_t decimals = 0;
    if (*p == '.') {
        const char* fraction = ++p;
        while (is_digit(*p))
            mantissa = mantissa * 10 + static_cast<unsigned>(*p++ - '0');
        decimals = p - fraction;
        count += decimals;
    }
    if (count == 0)
        return nullptr;
    const char* mantissa_end = p;
    long exponent = 0;
    if (*p == 'e' || *p == 'E') {
        const char* e = p + 1;
        bool minus = *e == '-';
        if (*e == '+' || *e == '-')
            ++e;
        if (!is_digit(*e))
            return nullptr;
        for (; is_digit(*e); ++e)
            if (exponent < 1000000)
                exponent = exponent * 10 + (*e - '0');
        if (minus)
            exponent = -exponent;
        p = e;
    }
    if constexpr (!Convert)
        return p;
    // The common case of a price, without the general conversion
    // (micro_bench scan_quote_numbers, bench/run.sh).
    if (std::ptrdiff_t e10 = exponent - decimals;
        count <= 19 && clinger_fast_path(mantissa, static_cast<int>(e10), value)) {
        if (negative)
            value = -value;
        return p;
    }
    // from_chars takes a minus but no plus.
    const char* first = negative ? start : digits;
    auto [end, ec] = std::from_chars(first, p, value);
    if (ec == std::errc::result_out_of_range) {
        float v = magnitude(digits, mantissa_end, exponent) > 0
                      ? std::numeric_limits<float>::infinity()
                      : 0.0f;
        value = std::copysign(v, negative ? -1.0f : 1.0f);
    } else if (ec != std::errc() || end != p) {
        return nullptr; // cannot happen for text that passed the checks above
    }
    return p;
}

// The magnitude of a finite close times 1000, rounded to the nearest with
// ties to even, worked out exactly from the float's bits; false when it
// would not fit, for the general printer to take. A float is m * 2^e with
// m below 2^24, so m * 1000 stays below 2^34. Printing from it spares
// to_chars of the double (micro_bench print_closes).
bool to_thousandths(float close, std::uint64_t& result) {
    auto bits = std::bit_cast<std::uint32_t>(close);
    auto biased = static_cast<int>(bits >> 23 & 0xff);
    std::uint64_t m = bits & 0x7fffff;
    int e = -149; // subnormal
    if (biased != 0) {
        m |= 1u << 23;
        e = biased - 150;
    }
    std::uint64_t x = m * 1000;
    if (e >= 0) {
        if (e > 29)
            return false;
        result = x << e;
        return true;
    }
    int shift = -e;
    if (shift > 34) { // x < 2^34 is below half of one unit
        result = 0;
        return true;
    }
    std::uint64_t q = x >> shift;
    std::uint64_t r = x & ((std::uint64_t{1} << shift) - 1);
    std::uint64_t half = std::uint64_t{1} << (shift - 1);
    if (r > half || (r == half && (q & 1) != 0))
        ++q;
    result = q;
    return true;
}

// The masked scan below is a template on the vector level, for one copy
// at each level whose kernels give the byte classes (platform/simd/
// kernels.h); only those classes differ between the copies.

// The classes of a line of size characters at text, which ends there in
// a CR or a LF: the scan below reads them as it reads the line buffer,
// with a LF and then NULs past the line, so that the text may go on with
// the next line.
template <class Level>
[[gnu::always_inline]] inline platform::ByteClasses classify(const char* text, std::size_t size) {
    // Found by the tag's namespace: only the levels that have them declare
    // the byte classes.
    platform::ByteClasses c = byte_classes(Level{}, text);
    // The line's end, a CR or a LF, is white space as the LF is. Past it,
    // only the digits need masking: a token that starts there has none
    // and fails the scan, as it does on the NULs of the line buffer, and
    // the other classes count only up to the close's end.
    if (size < line_scan_window)
        c.number &= (std::uint64_t{1} << size) - 1;
    return c;
}

// The two helpers below serve only the masked scan, which a build with no
// level that has the byte classes (PRIXFER_SIMD=scalar) never instantiates.

// Bits from..to-1 of a mask; to is at most 63.
[[maybe_unused]] std::uint64_t bit_range(unsigned from, unsigned to) {
    return (std::uint64_t{1} << to) - (std::uint64_t{1} << from);
}

// The value of the n digits at p, n from 0 to 8, eight bytes read, by SWAR
// digit parsing (eight digits at a time in one 64-bit word): the digits are
// lined up at the top of the word, with zeros before them, and added in
// pairs, fours and eights. See D. Lemire, "SWAR explained: parsing eight
// digits" (2022).
[[maybe_unused]] std::uint64_t swar_digits_value(const char* p, unsigned n) {
    if (n == 0)
        return 0;
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    w = (w - 0x3030303030303030) << (8 * (8 - n)); // the first digit in the lowest byte
    w = (w * 10 + (w >> 8)) & 0x00ff00ff00ff00ff;
    w = (w * 100 + (w >> 16)) & 0x0000ffff0000ffff;
    return (w * 10000 + (w >> 32)) & 0xffffffff;
}

// The line's four numbers when each is plain (digits, and for the reals at
// most one point), they stand apart by white space, and the close, of at
// most eight digits on either side of its point, ends without an exponent;
// false for anything else, which scan_numbers then reads by the general
// rules. The masks give every token's bounds at once, with no loop over
// the characters (micro_bench scan_line_buffers, against the general scan
// in scan_quote_numbers).
// The bytes read are those of text's line of size characters, as
// classify takes them. With plain, a close of at most three decimals
// below plain_thousandths_below is given there instead of in close.
template <class Level>
[[gnu::always_inline]] inline bool scan_plain_numbers(const char* text, std::size_t size,
                                                      float& close, PlainClose* plain) {
    const platform::ByteClasses c = classify<Level>(text, size);
    const std::uint64_t not_space = ~c.space;
    // A bit for the first byte of every token; start[k] is that of the
    // line's k-th number, the close being start[3].
    std::uint64_t starts = not_space & ~(not_space << 1);
    unsigned start[4];
    for (unsigned& first : start) {
        first = static_cast<unsigned>(std::countr_zero(starts));
        starts &= starts - 1;
    }
    if (start[3] >= line_scan_window)
        return false;
    const auto end = static_cast<unsigned>(std::countr_zero(~c.number & ~bit_range(0, start[3])));
    // Past the line, which ends in white space, no byte is a number: end
    // is within the line or at its end.
    if (end >= line_scan_window || text[end] == 'e' || text[end] == 'E')
        return false;
    // Up to the close's end, every byte is white space, a digit or a point;
    // the integer has no point, and each real at most one and a digit. A
    // bit left in not_plain marks a byte or a number that breaks the rule.
    const std::uint64_t digits = c.number & ~c.point;
    std::uint64_t not_plain = not_space & ~c.number & bit_range(0, end);
    not_plain |= c.point & bit_range(0, start[1]);
    for (unsigned k = 1; k < 4; ++k) {
        std::uint64_t token = bit_range(start[k], k < 3 ? start[k + 1] : end);
        std::uint64_t points = c.point & token;
        not_plain |= points & (points - 1);
        not_plain |= (digits & token) == 0 ? 1 : 0;
    }
    if (not_plain != 0)
        return false;
    const std::uint64_t point = c.point & bit_range(start[3], end);
    const auto at = point != 0 ? static_cast<unsigned>(std::countr_zero(point)) : end;
    const unsigned whole = at - start[3];
    const unsigned decimals = point != 0 ? end - at - 1 : 0;
    if (whole > 8 || decimals > 8)
        return false;
    static constexpr std::uint64_t scale[] = {1,      10,      100,      1000,     10000,
                                              100000, 1000000, 10000000, 100000000};
    // The usual close prints as it stands, and needs no digits' value.
    if (plain != nullptr && decimals == 3 && whole != 0 && whole <= 4 &&
        (whole == 1 || text[start[3]] != '0')) {
        plain->text = text + start[3];
        plain->text_size = end - start[3];
        return true;
    }
    const std::uint64_t whole_value = swar_digits_value(text + start[3], whole);
    const std::uint64_t fraction = swar_digits_value(text + at + 1, decimals);
    if (plain != nullptr && decimals <= 3 && whole_value < plain_thousandths_below) {
        plain->thousandths =
            static_cast<std::int32_t>(whole_value * 1000 + fraction * scale[3 - decimals]);
        return true;
    }
    return clinger_fast_path(whole_value * scale[decimals] + fraction, -static_cast<int>(decimals),
                             close);
}

// The scans of each vector level, as numbers.h declares them; a level
// without the byte classes takes every line to scan_numbers.
template <class Level>
[[gnu::always_inline]] inline int scan_line_numbers_at(const char* text, float& close) {
    if constexpr (Level::row.byte_classes)
        if (scan_plain_numbers<Level>(text, line_scan_window, close, nullptr))
            return 4;
    return scan_numbers(text, close);
}

template <class Level>
[[gnu::always_inline]] inline bool scan_plain_line_at(const char* text, std::size_t size,
                                                      float& close, PlainClose& plain) {
    plain = PlainClose{};
    if constexpr (Level::row.byte_classes)
        return scan_plain_numbers<Level>(text, size, close, &plain);
    else
        return false;
}

} // namespace

// Clinger's fast path: a mantissa and a power of ten that are both exact as
// floats give the correctly rounded value in one multiplication or
// division. See W. D. Clinger, "How to Read Floating Point Numbers
// Accurately" (PLDI 1990).
bool clinger_fast_path(std::uint64_t mantissa, int e10, float& value) {
    if (!exact_float_math || mantissa > (1u << 24) || e10 < -10 || e10 > 10)
        return false;
    auto m = static_cast<float>(mantissa);
    value = e10 < 0 ? m / powers_of_ten[-e10] : m * powers_of_ten[e10];
    return true;
}

int scan_numbers(const char* text, float& close) {
    const char* p = scan_integer(skip_space(text));
    if (p == nullptr)
        return 0;
    float unused = 0;
    if ((p = scan_real<false>(skip_space(p), unused)) == nullptr)
        return 1;
    if ((p = scan_real<false>(skip_space(p), unused)) == nullptr)
        return 2;
    if (scan_real<true>(skip_space(p), close) == nullptr)
        return 3;
    return 4;
}

int scan_line_numbers(const char* text, float& close) {
    return platform::at_run_level(
        [](auto level, const char* from, float* value) {
            return scan_line_numbers(level, from, *value);
        },
        text, &close);
}

// Each vector level's entry points; those of a level with a target of its
// own (platform/simd/level.h) are compiled for its processor, so that its
// kernels inline into them, and they into that level's block loop.
int scan_line_numbers(platform::Sse2, const char* text, float& close) {
    return scan_line_numbers_at<platform::Sse2>(text, close);
}

bool scan_plain_line(platform::Sse2, const char* text, std::size_t size, float& close,
                     PlainClose& plain) {
    return scan_plain_line_at<platform::Sse2>(text, size, close, plain);
}

PRIXFER_AVX512_TARGET int scan_line_numbers(platform::Avx512, const char* text, float& close) {
    return scan_line_numbers_at<platform::Avx512>(text, close);
}

PRIXFER_AVX512_TARGET bool scan_plain_line(platform::Avx512, const char* text, std::size_t size,
                                           float& close, PlainClose& plain) {
    return scan_plain_line_at<platform::Avx512>(text, size, close, plain);
}

char* print_close(char* out, float close) {
    return pad_close(out, print_close_number(out, close));
}

char* pad_close(char* out, char* end) {
    // Ten blanks in one copy: the field is then filled without a loop over
    // the blanks left.
    std::memcpy(end, "          ", 10);
    return std::max(end, out + 10);
}

char* print_thousandths(char* out, std::uint64_t thousandths) {
    std::uint64_t whole = thousandths / 1000;
    auto fraction = static_cast<std::uint32_t>(thousandths - whole * 1000);
    char* p = std::to_chars(out, out + 24, whole).ptr;
    // fraction / 100 and fraction / 10 by multiplication, exact below 1000.
    std::uint32_t hundreds = fraction * 41 >> 12;
    std::uint32_t tens = fraction * 205 >> 11;
    p[0] = '.';
    p[1] = static_cast<char>('0' + hundreds);
    p[2] = static_cast<char>('0' + tens - hundreds * 10);
    p[3] = static_cast<char>('0' + fraction - tens * 10);
    return p + 4;
}

char* print_close_number(char* out, float close) {
    char* p = out;
    std::uint64_t thousandths = 0;
    if (std::isnan(close) || std::isinf(close)) {
        std::memcpy(p, std::signbit(close) ? "-" : "+", 1);
        std::memcpy(p + 1, std::isnan(close) ? "NAN" : "INF", 3);
        p += 4;
    } else if (to_thousandths(close, thousandths)) {
        if (std::signbit(close))
            *p++ = '-';
        p = print_thousandths(p, thousandths);
    } else {
        p = std::to_chars(out, out + close_print_room, static_cast<double>(close),
                          std::chars_format::fixed, 3)
                .ptr;
    }
    return p;
}

char* print_2d_wide(char* out, int n) {
    char digits[16];
    char* end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    if (end - digits < 2)
        *out++ = ' ';
    std::memcpy(out, digits, static_cast<std::size_t>(end - digits));
    return out + (end - digits);
}

int two_digit_value(const char* text, int size) {
    int i = 0;
    while (i < size && is_space(text[i]))
        ++i;
    bool negative = i < size && text[i] == '-';
    if (i < size && (text[i] == '+' || text[i] == '-'))
        ++i;
    int value = 0;
    for (; i < size && is_digit(text[i]); ++i)
        value = value * 10 + (text[i] - '0');
    return negative ? -value : value;
}

} // namespace prixfer
