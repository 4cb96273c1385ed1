#include "convert/convert_line.h"
#include "convert/numbers.h"
#include "util/remove_all_text.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace prixfer {

namespace {

constexpr std::size_t numbers_at = 9;   // the numbers begin in column 10
constexpr std::size_t date_at = 60;     // the date field begins in column 61
constexpr std::size_t date_width = 31;  // and runs to column 91
constexpr std::size_t symbol_width = 8; // columns 1 to 8

struct QuoteDate {
    int month = -1;
    int day = 0;
    int year = 0;

    bool valid() const { return month > 0 && day > 0 && year > 0; }
};

// Month and day stand around the first slash of the date field; the year
// is this year's, or last year's for a month still to come.
QuoteDate read_date(const char* field, std::size_t size, platform::Date today) {
    QuoteDate d;
    const char* slash = static_cast<const char*>(std::memchr(field, '/', size));
    if (slash == nullptr)
        return d;
    auto before = static_cast<int>(std::min<std::ptrdiff_t>(slash - field, 2));
    auto after = static_cast<int>(std::min<std::ptrdiff_t>(field + size - slash - 1, 2));
    d.month = two_digit_value(slash - before, before);
    d.day = two_digit_value(slash + 1, after);
    d.year = today.year - 1900;
    if (today.month < d.month)
        --d.year;
    return d;
}

char* put(char* p, const char* text, std::size_t n) {
    std::memcpy(p, text, n);
    return p + n;
}

char* put_date(char* p, char quote, const QuoteDate& d) {
    *p++ = quote;
    p = print_2d(p, d.month);
    *p++ = '/';
    p = print_2d(p, d.day);
    *p++ = '/';
    p = print_2d(p, d.year);
    *p++ = quote;
    return p;
}

} // namespace

void convert_line(std::span<char, line_size> line, platform::File& out, platform::File& con,
                  char quote, platform::Date date, long long& count) {
    line.back() = '\0';
    char* text = line.data();
    std::size_t length = std::strlen(text);
    // The numbers are read from column 10 whatever the first nine columns
    // hold. After a line of fewer than ten characters the buffer holds only
    // NULs there, as read_line leaves it, so there is nothing to scan.
    float close = 0;
    if (scan_numbers(text + numbers_at, close) < 4)
        return;

    auto symbol_size = static_cast<std::size_t>(std::find(text, text + symbol_width, '\0') - text);
    if (symbol_size == 0)
        return;
    ++count;

    std::size_t field_size = length > 65 ? std::min(length - date_at, date_width) : 0;
    QuoteDate d = read_date(text + date_at, field_size, date);

    // The echo line first, while the symbol is still in the line buffer.
    // The close and the date are printed straight into each line: that is
    // cheaper than copying them from a buffer that was just written.
    std::array<char, 128> echo;
    std::memcpy(echo.data(), text, symbol_width);
    char* e = echo.data() + symbol_size;
    e = put(e, d.valid() ? " closed at " : " quoted at ", 11);
    e = print_close(e, close);
    if (d.valid()) {
        e = put(e, " on ", 4);
        e = put_date(e, quote, d);
    }
    *e++ = '\n';

    // The output line goes into the line buffer; at most 70 bytes are needed.
    char* p = text;
    *p++ = quote;
    std::memcpy(p, echo.data(), symbol_width);
    p += symbol_size;
    *p++ = quote;
    *p++ = ',';
    p = print_close(p, close);
    if (d.valid()) {
        *p++ = ',';
        p = put_date(p, quote, d);
    }
    *p++ = '\n';
    *p = '\0';
    remove_all_text(" ", text);
    platform::write(out, text);

    platform::write(con, {echo.data(), static_cast<std::size_t>(e - echo.data())});
}

} // namespace prixfer
