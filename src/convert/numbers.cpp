#include "convert/numbers.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace prixfer {

namespace {

bool is_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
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
    int count = 0;
    bool point = false;
    for (;; ++p) {
        if (is_digit(*p))
            ++count;
        else if (*p == '.' && !point)
            point = true;
        else
            break;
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

} // namespace

int scan_numbers(const char* text, float& close) {
    const char* p = scan_integer(skip_space(text));
    if (p == nullptr)
        return 0;
    for (int stored = 1; stored < 4; ++stored) {
        float value = 0;
        p = scan_real(skip_space(p), value);
        if (p == nullptr)
            return stored;
        if (stored == 3)
            close = value;
    }
    return 4;
}

char* print_close(char* out, float close) {
    char* p = out;
    if (std::isnan(close) || std::isinf(close)) {
        std::memcpy(p, std::signbit(close) ? "-" : "+", 1);
        std::memcpy(p + 1, std::isnan(close) ? "NAN" : "INF", 3);
        p += 4;
    } else {
        p = std::to_chars(out, out + 64, static_cast<double>(close), std::chars_format::fixed, 3)
                .ptr;
    }
    while (p - out < 10)
        *p++ = ' ';
    return p;
}

char* print_2d(char* out, int n) {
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
