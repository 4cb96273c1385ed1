// The line conversion on the lines of random input files, read by the
// text-mode rules, with a random system date. For each line: the count
// rises by one exactly when an output line is written, and then an echo
// line is printed too; a skipped line writes and prints nothing and leaves
// the line buffer as it was. An output line holds no blank, no CR and one
// LF, at its end; the line buffer holds it afterwards; and the echo line,
// its blanks removed, carries the same symbol, close and date. Above all,
// the output line is byte for byte the line formatted the plain way, with
// the blanks of its fields, and then passed through remove_all_text.
#include "convert/convert_line.h"
#include "convert/numbers.h"
#include "fuzz_support.h"
#include "util/remove_all_text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

using prixfer::platform::File;

std::string without_blanks(std::string_view s) {
    std::string out;
    for (char c : s)
        if (c != ' ')
            out += c;
    return out;
}

// A close as printed: -?digits.ddd, or a sign and INF or NAN.
bool is_close(std::string_view c) {
    if (c == "+INF" || c == "-INF" || c == "+NAN" || c == "-NAN")
        return true;
    if (!c.empty() && c[0] == '-')
        c.remove_prefix(1);
    std::size_t point = c.find('.');
    if (point == 0 || point == std::string_view::npos || c.size() - point != 4)
        return false;
    for (std::size_t i = 0; i < c.size(); ++i)
        if (i != point && (c[i] < '0' || c[i] > '9'))
            return false;
    return true;
}

// A date as printed once its blanks are gone: "m/d/y", each a number
// above 0 without leading zero; the year is the system year less 1900, or
// one less for a month still to come.
bool is_date(std::string_view d, prixfer::platform::Date today) {
    int v[3] = {0, 0, 0};
    int part = 0;
    bool digit_seen = false;
    for (char c : d) {
        if (c == '/' && part < 2 && digit_seen) {
            ++part;
            digit_seen = false;
        } else if (c >= '0' && c <= '9' && !(c == '0' && !digit_seen) && v[part] < 100000) {
            v[part] = v[part] * 10 + (c - '0');
            digit_seen = true;
        } else {
            return false;
        }
    }
    int year = today.year - 1900 - (today.month < v[0] ? 1 : 0);
    return part == 2 && digit_seen && v[0] < 100 && v[1] < 100 && v[2] == year;
}

// The plain form: the general scan, the month and day read with
// two_digit_value, the fields printed with their blanks ("%-10.3f" by
// print_close, which its own fuzz target holds to printf, "%2d" by printf),
// then every blank cut out by remove_all_text. Empty for a skipped line.
std::string plain_output_line(const char* line, char quote, prixfer::platform::Date today) {
    float close = 0;
    if (prixfer::scan_numbers(line + 9, close) < 4 || line[0] == '\0')
        return {};
    char text[256];
    char* p = text;
    *p++ = quote;
    std::size_t symbol = ::strnlen(line, 8);
    std::memcpy(p, line, symbol);
    p += symbol;
    *p++ = quote;
    *p++ = ',';
    p = prixfer::print_close(p, close);
    std::size_t length = std::strlen(line);
    if (length > 65) {
        const char* field = line + 60;
        std::size_t size = std::min<std::size_t>(length - 60, 31);
        if (const char* slash = static_cast<const char*>(std::memchr(field, '/', size))) {
            int before = static_cast<int>(std::min<std::ptrdiff_t>(slash - field, 2));
            int after = static_cast<int>(std::min<std::ptrdiff_t>(field + size - slash - 1, 2));
            int month = prixfer::two_digit_value(slash - before, before);
            int day = prixfer::two_digit_value(slash + 1, after);
            int year = today.year - 1900 - (today.month < month ? 1 : 0);
            if (month > 0 && day > 0 && year > 0) {
                // printf itself, not the program's print_2d.
                p += std::snprintf(p, 40, ",%c%2d/%2d/%2d%c", quote, month, day, year, quote);
            }
        }
    }
    *p++ = '\n';
    *p = '\0';
    prixfer::remove_all_text(" ", text);
    return text;
}

void check_quote(std::string_view line, const std::string& out, const std::string& echo,
                 const char* buffer, prixfer::platform::Date today) {
    auto where = [&] {
        return "line " + fuzz::shown(line) + "\noutput " + fuzz::shown(out) + "\necho " +
               fuzz::shown(echo);
    };
    FUZZ_CHECK(out.size() >= 2 && out.compare(out.size() - 2, 2, "\r\n") == 0,
               "the output line ends with CR LF", where());
    const std::string text = out.substr(0, out.size() - 2);
    FUZZ_CHECK(text.find_first_of(" \r\n") == std::string::npos,
               "the output line holds no blank and no other line end", where());
    FUZZ_CHECK(std::strlen(buffer) == text.size() + 1 &&
                   std::memcmp(buffer, text.data(), text.size()) == 0 &&
                   buffer[text.size()] == '\n',
               "the line buffer holds the output line", where());

    FUZZ_CHECK(echo.size() >= 2 && echo.find_first_of("\r\n") == echo.size() - 2 &&
                   echo.compare(echo.size() - 2, 2, "\r\n") == 0,
               "the echo line is one line", where());
    const std::string symbol(line.data(), ::strnlen(line.data(), 8));
    const bool dated = echo.compare(0, symbol.size() + 11, symbol + " closed at ") == 0;
    const bool undated = echo.compare(0, symbol.size() + 11, symbol + " quoted at ") == 0;
    FUZZ_CHECK(dated || undated, "the echo line begins with the symbol and its verb", where());

    const std::string rest = without_blanks(echo.substr(symbol.size() + 11));
    std::string close = rest.substr(0, rest.size() - 2);
    std::string date;
    if (dated) {
        std::size_t on = rest.find("on\"");
        FUZZ_CHECK(on != std::string::npos && rest.size() >= on + 6 && rest[rest.size() - 3] == '"',
                   "a dated echo line ends with on and the date in quotes", where());
        close = rest.substr(0, on);
        date = rest.substr(on + 3, rest.size() - 3 - (on + 3));
        FUZZ_CHECK(is_date(date, today), "the date is month, day and year", where());
    }
    FUZZ_CHECK(is_close(close), "the close has three decimals", where());
    // Built in steps: g++ 12 mistakes the one expression for an overlapping
    // copy in a plain release build.
    std::string expected = "\"";
    expected += without_blanks(symbol);
    expected += "\",";
    expected += close;
    if (dated) {
        expected += ",\"";
        expected += date;
        expected += '"';
    }
    FUZZ_CHECK(text == expected, "the output line agrees with the echo line",
               where() + "\nexpected " + fuzz::shown(expected));
}

} // namespace

// The input: two bytes of the system year, one of its month, then the file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3)
        return 0;
    const prixfer::platform::Date today{static_cast<std::uint16_t>(data[0] | data[1] << 8),
                                        static_cast<std::uint8_t>(data[2] % 12 + 1)};
    static const fuzz::MemFile out_file;
    static const fuzz::MemFile echo_file;
    static const auto out = std::make_unique<File>();
    static const auto std_out = std::make_unique<File>();
    // Exactly the program's buffer, so that a byte written past it is caught.
    static const std::unique_ptr<char[]> buffer(new char[prixfer::line_size]);
    std::span<char, prixfer::line_size> line(buffer.get(), prixfer::line_size);

    std::string_view bytes(reinterpret_cast<const char*>(data) + 3, size - 3);
    static fuzz::Lines lines;
    fuzz::reference_lines(bytes, prixfer::line_size - 1, lines);
    fuzz::check(prixfer::platform::open_write(*out, out_file.path_to_write()), "the output opens");
    fuzz::check(prixfer::platform::open_write(*std_out, echo_file.path_to_write()),
                "the echo stream opens");
    std::size_t out_size = 0;
    std::size_t echo_size = 0;
    long long count = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view read = lines[i];
        std::memset(line.data(), 0, line.size());
        std::memcpy(line.data(), read.data(), read.size());
        const std::string before(line.data(), line.size());
        const long long was = count;
        // The quote character is a blank now and then, which remove_all_text
        // takes out of the plain form too.
        const char quote = data[2] >= 250 ? ' ' : '"';
        const std::string plain = plain_output_line(line.data(), quote, today);
        prixfer::Conversion c{*out, *out, *std_out, quote, today, count}; // in: not read
        prixfer::convert_line(line, c);
        count = c.count;
        fuzz::check(prixfer::platform::flush(*out) && prixfer::platform::flush(*std_out),
                    "both streams are written");
        const std::string written = out_file.get(out_size);
        const std::string echoed = echo_file.get(echo_size);
        out_size += written.size();
        echo_size += echoed.size();
        auto where = [&] { return "line " + fuzz::shown(read); };
        FUZZ_CHECK(count == was || count == was + 1, "the count rises by 0 or 1", where());
        FUZZ_CHECK(written == (plain.empty() ? plain : plain.substr(0, plain.size() - 1) + "\r\n"),
                   "the output line is the plain form's, byte for byte",
                   where() + "\noutput " + fuzz::shown(written) + "\nplain " + fuzz::shown(plain));
        if (count == was) {
            FUZZ_CHECK(written.empty() && echoed.empty(), "a skipped line writes nothing",
                       where() + "\noutput " + fuzz::shown(written) + "\necho " +
                           fuzz::shown(echoed));
            FUZZ_CHECK(before == std::string(line.data(), line.size()),
                       "a skipped line leaves the buffer as it was", where());
        } else if (quote == '"') {
            check_quote(read, written, echoed, line.data(), today);
        }
    }
    fuzz::check(prixfer::platform::close(*out) && prixfer::platform::close(*std_out),
                "both streams close");
    return 0;
}
