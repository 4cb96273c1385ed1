#include "convert/convert_block.h"
#include "convert/convert_line.h"
#include "convert/fixed_columns.h"
#include "convert/numbers.h"
#include "convert/quote_lines.h"
#include "platform/simd/kernels.h"
#include "platform/text_file.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace prixfer {

namespace {

using namespace quote_lines;
using platform::File;

using platform::line_window;

// The scans read fixed windows from a line's start, within the bytes that
// the stream's cursor lets them read.
static_assert(numbers_at + line_scan_window <= line_window);
static_assert(date_at + date_read <= line_window);
static_assert(fixed_columns::numbers_at + platform::column_flip_size <= line_window);
static_assert(fixed_columns::span_end + platform::line_end_read <= line_window);

// The date field of the line before, by its bytes: the lines of a page
// mostly carry one date, which is then read once (bench/run.sh). read_date
// reads nothing but the field's bytes, so the same bytes give the same
// date. The date read and its texts are the loop's own locals.
struct LastDate {
    alignas(16) std::array<char, date_read> field{};
    std::size_t size = date_read; // more than any field: none yet

    // Whether the n bytes at f are the field before; f can be read for
    // date_read bytes.
    template <class Level>
    [[gnu::always_inline]] bool same(Level level, const char* f, std::size_t n) const {
        return n == size && platform::equal_prefix(level, f, field.data(), n);
    }
};
static_assert(date_width < date_read);

// By month and day: each date's two texts, printed once a block, on its
// first line (bench/run.sh).
using DateTexts = std::array<std::array<DateText, 32>, 13>;

// Both lines of a quote where they do not fit in their streams' rooms:
// built beside them and written through write_line, which writes the
// buffer out at the same points as the line path. Out of line, and the
// line's pieces passed by value, so that the loop keeps its pointers and
// the pieces in registers, where a reference would keep them in memory.
// False where the price file's stream has failed.
[[gnu::noinline]] bool put_lines_beside(platform::OutputRoom& prices, platform::OutputRoom& echoes,
                                        const char* text, SymbolWord symbol,
                                        std::size_t symbol_size, float close, PlainClose plain,
                                        QuoteDate d, const DateText* date_text, char quote) {
    std::array<char, echo_room> echo_local;
    std::array<char, output_room> price_local;
    const EchoLine e =
        put_echo(echo_local.data(), text, symbol_size, close, d, quote, date_text, &plain);
    char* end = put_output(platform::Scalar{}, price_local.data(), symbol, symbol_size, e, d, quote,
                           date_text, &plain);
    platform::put_line(prices,
                       {price_local.data(), static_cast<std::size_t>(end - price_local.data())});
    platform::put_line(echoes,
                       {echo_local.data(), static_cast<std::size_t>(e.end - echo_local.data())});
    return !platform::failed(*prices.f);
}

// Whether the line at p is in the columns learned, with a close that
// needs no general scan; then close or plain holds the close. The line's
// end is not looked for: a line that ends before the close's end holds a
// byte there that the columns do not take.
template <class Level>
[[gnu::always_inline]] inline bool in_columns(Level level, const fixed_columns::Columns& columns,
                                              const char* p, float& close, PlainClose& plain) {
    const std::size_t end = columns.close_end;
    if (end == 0 || fixed_columns::continues_real(p[end]))
        return false;
    const std::size_t start = fixed_columns::match_numbers(level, columns, p);
    return start != 0 && fixed_columns::read_close(columns, p, start, close, plain);
}

// The block path at one level: convert_block, built once for each level
// the build has (platform/simd/level.h), each copy with that level's
// find_line_end and masked scan.
template <class Level>
[[gnu::always_inline]] inline void convert_lines(File& in, File& out, File& std_out, char quote,
                                                 platform::Date date, long long& count) {
    platform::BlockLines lines = platform::block_lines(in);
    if (!platform::window_left(lines))
        return;
    platform::OutputRoom prices = platform::reserve(out);
    platform::OutputRoom echoes = platform::reserve(std_out);
    alignas(16) std::array<char, line_window> line;
    // Each text's sizes are 0 until it is printed (their initializers),
    // the texts themselves left as they are: clearing the whole table
    // costs more than a block's dates.
    DateTexts date_texts;
    LastDate last;
    fixed_columns::Columns columns;
    // What the loop reads and writes on every line, in locals rather than in
    // the structures that the calls out of line take: there they would stay
    // in memory through the loop.
    char* price_at = prices.at;
    char* echo_at = echoes.at;
    // The quotes whose lines both rooms surely hold, from the rooms' sizes
    // and the most bytes of either line: one count for both rooms, tested
    // once a line, and worked out anew where it runs out.
    auto lines_that_fit = [&] {
        return std::min(platform::lines_that_fit(price_at, prices.end, output_room),
                        platform::lines_that_fit(echo_at, echoes.end, echo_room));
    };
    std::size_t room_for = lines_that_fit();
    long long quotes = count;
    QuoteDate last_date;
    const DateText* last_text = nullptr;
    for (;;) {
        const char* p = lines.at;

        // A line in the columns of the line before is checked against them
        // at once (fixed_columns.h), and its end looked for only after the
        // close: the columns' check has seen the bytes from the numbers'
        // start to the close's end. Any other line is found by
        // next_clean_line; a plain one is then read where it stands, as the
        // masked scan reads it from the line buffer (bench/run.sh); any
        // other goes through the local window first, as read_line leaves
        // the line buffer. A quote that the columns did not take teaches
        // them anew.
        float close = 0;
        PlainClose plain;
        const char* text = p;
        // A clean line holds no NUL, and one read where it stands is longer
        // than the symbol's columns.
        Symbol symbol = take_clean_symbol(p);
        const bool in_place =
            platform::window_left(lines) && in_columns(Level{}, columns, p, close, plain);
        std::size_t k = in_place ? platform::clean_line_after<line_size>(
                                       Level{}, lines, fixed_columns::numbers_at, columns.close_end)
                                 : platform::no_clean_line;
        if (k == platform::no_clean_line) [[unlikely]] {
            k = platform::next_clean_line<line_size>(Level{}, lines);
            if (k == platform::no_clean_line)
                break;
            // A line the columns took, but not its end (a tab after the
            // close), keeps its close; any other is scanned, the columns
            // not asked again. The scans out of line take their results by
            // address: apart from the loop's, which then stay in registers.
            if (!in_place || k < columns.close_end) {
                float scanned = 0;
                PlainClose scanned_plain;
                if (k <= numbers_at || !scan_plain_line(Level{}, p + numbers_at, k - numbers_at,
                                                        scanned, scanned_plain)) {
                    platform::put_line_buffer(Level{}, line, p, k);
                    if (scan_line_numbers(Level{}, line.data() + numbers_at, scanned) !=
                        quote_numbers)
                        continue;
                    text = line.data();
                    symbol = take_symbol(text);
                }
                fixed_columns::learn_columns(p, k, columns);
                close = scanned;
                plain = scanned_plain;
            }
        }
        if (!count_quote(symbol, quotes))
            continue;
        const std::size_t field_size = date_field_size(clean_line_length(k));
        if (!last.same(Level{}, text + date_at, field_size)) [[unlikely]] {
            std::memcpy(last.field.data(), text + date_at, date_read);
            last.size = field_size;
            last_date = read_date(Level{}, text + date_at, field_size, date);
            last_text = nullptr;
            if (has_date_text(last_date)) {
                DateText& t = date_texts[static_cast<std::size_t>(last_date.month)]
                                        [static_cast<std::size_t>(last_date.day)];
                if (t.echo_size == 0)
                    print_date_text(t, last_date, quote);
                last_text = &t;
            }
        }
        // Both lines in their streams' rooms where both fit, one count for
        // both: the echo line first, as convert_line builds it, since the
        // output line takes the close's digits from there (but for a close
        // given as its text); the output line is written first, as
        // convert_line writes them.
        if (room_for != 0 || (room_for = lines_that_fit()) != 0) [[likely]] {
            --room_for;
            const EchoLine e =
                put_echo(echo_at, text, symbol.size, close, last_date, quote, last_text, &plain);
            price_at = put_output(Level{}, price_at, symbol.word, symbol.size, e, last_date, quote,
                                  last_text, &plain);
            price_at = platform::put_line_end(price_at);
            echo_at = platform::put_line_end(e.end);
        } else {
            prices.at = price_at;
            echoes.at = echo_at;
            const bool written = put_lines_beside(prices, echoes, text, symbol.word, symbol.size,
                                                  close, plain, last_date, last_text, quote);
            price_at = prices.at;
            echo_at = echoes.at;
            if (!written)
                break;
        }
    }
    prices.at = price_at;
    echoes.at = echo_at;
    count = quotes;
    platform::commit(prices);
    platform::commit(echoes);
    platform::take_lines(in, lines);
}

} // namespace

void convert_block(Conversion& c) {
    // Each level's copy of the loop is a function of its own, as the one
    // loop was before there were copies: inlined into convert_block, the
    // copies change how the compiler inlines the calls within them. Out of
    // line, each is also compiled for its level's processor, so that its
    // kernels and masked scan inline into it: the loop is inlined into
    // that function before the kernels are. The date goes by its address:
    // by value, the compiler splits it in two arguments, which moves the
    // loop's registers.
    platform::at_run_level([&](auto level) {
        platform::out_of_line<decltype(level)>(
            [](auto at, File* in, File* out, File* std_out, char quote, const platform::Date* date,
               long long* count) __attribute__((always_inline)) {
                convert_lines<decltype(at)>(*in, *out, *std_out, quote, *date, *count);
            },
            &c.in, &c.out, &c.std_out, c.quote, &c.date, &c.count);
    });
}

} // namespace prixfer
