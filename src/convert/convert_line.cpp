#include "convert/convert_line.h"
#include "convert/numbers.h"
#include "convert/quote_lines.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace prixfer {

using namespace quote_lines;

namespace {

// convert_line at one vector level (platform/simd/level.h).
template <class Level>
void convert_line_at(Level level, std::span<char, line_size> line, platform::File& out,
                     platform::File& std_out, char quote, platform::Date date, long long& count) {
    line.back() = '\0';
    char* text = line.data();
    // The numbers are read from column 10 whatever the first nine columns
    // hold. After a line of fewer than ten characters the buffer holds only
    // NULs there, as read_line leaves it, so there is nothing to scan.
    static_assert(numbers_at + line_scan_window <= line_size);
    float close = 0;
    if (scan_line_numbers(level, text + numbers_at, close) != quote_numbers)
        return;

    const Symbol symbol = take_symbol(text);
    if (!count_quote(symbol, count))
        return;

    const QuoteDate d = line_date(level, text, buffer_line_length(text), date);

    // The echo line, then the output line into the line buffer; the
    // output line takes the close's digits from the echo line.
    std::array<char, echo_room> echo;
    // The output line goes into the line buffer, with a LF and a NUL after it.
    static_assert(output_room + 2 <= line_size);
    const EchoLine e = put_echo(echo.data(), text, symbol.size, close, d, quote);
    // The symbol's blanks taken out by the scalar kernel: the wider
    // levels' are compiled only into the block path (simd/kernels.h).
    char* p = put_output(platform::Scalar{}, text, symbol.word, symbol.size, e, d, quote);
    // Neither line holds a LF before its end: a LF ends the line as read,
    // so a quote has none among its first nine characters.
    platform::write_line(out, {text, static_cast<std::size_t>(p - text)});
    *p++ = '\n';
    *p = '\0';
    platform::write_line(std_out, {echo.data(), static_cast<std::size_t>(e.end - echo.data())});
}

} // namespace

void convert_line(std::span<char, line_size> line, Conversion& c) {
    platform::at_run_level(
        [](auto level, std::span<char, line_size> text, platform::File* to, platform::File* echo,
           char q, platform::Date today,
           long long* n) { convert_line_at(level, text, *to, *echo, q, today, *n); },
        line, &c.out, &c.std_out, c.quote, c.date, &c.count);
}

} // namespace prixfer
