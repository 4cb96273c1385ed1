#include "convert/numbers.h"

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
bool is_digit(char c) {
    return c >= '0' && c <= '9';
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
    // The common case of a price, without the general conversion.
    if (std::ptrdiff_t e10 = exponent - decimals;
        count <= 19 && exact_float(mantissa, static_cast<int>(e10), value)) {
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
// m below 2^24, so m * 1000 stays below 2^34.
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

} // namespace

// A mantissa and a power of ten that are both exact as floats give the
// correctly rounded value in one multiplication or division.
bool exact_float(std::uint64_t mantissa, int e10, float& value) {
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

char* print_close(char* out, float close) {
    // Blanks first, the number over them: the field of 10 is then filled
    // without a loop over the blanks left.
    std::memcpy(out, "                ", 16);
    char* p = out;
    std::uint64_t thousandths = 0;
    if (std::isnan(close) || std::isinf(close)) {
        std::memcpy(p, std::signbit(close) ? "-" : "+", 1);
        std::memcpy(p + 1, std::isnan(close) ? "NAN" : "INF", 3);
        p += 4;
    } else if (to_thousandths(close, thousandths)) {
        if (std::signbit(close))
            *p++ = '-';
        p = std::to_chars(p, p + 24, thousandths / 1000).ptr;
        auto fraction = static_cast<unsigned>(thousandths % 1000);
        p[0] = '.';
        p[1] = static_cast<char>('0' + fraction / 100);
        p[2] = static_cast<char>('0' + fraction / 10 % 10);
        p[3] = static_cast<char>('0' + fraction % 10);
        p += 4;
    } else {
        p = std::to_chars(out, out + 64, static_cast<double>(close), std::chars_format::fixed, 3)
                .ptr;
    }
    return std::max(p, out + 10);
}

char* print_2d(char* out, int n) {
    if (n >= 0 && n < 100) {
        out[0] = n < 10 ? ' ' : static_cast<char>('0' + n / 10);
        out[1] = static_cast<char>('0' + n % 10);
        return out + 2;
    }
    if (n >= 100 && n < 1000) { // a year from 2000 on
        out[0] = static_cast<char>('0' + n / 100);
        out[1] = static_cast<char>('0' + n / 10 % 10);
        out[2] = static_cast<char>('0' + n % 10);
        return out + 3;
    }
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
