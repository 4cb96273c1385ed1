#include "convert/convert_block.h"
#include "convert/convert_line.h"
#include "convert/numbers.h"
#include "convert/quote_lines.h"
#include "platform/simd/kernels.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace prixfer {

namespace {

using namespace quote;
using platform::File;

// The most characters before the line end of a line taken here: with its
// LF, read_line delivers it whole in its buffer of line_size.
constexpr std::size_t most_characters = line_size - 2;

static_assert(most_characters + 2 <= block_window);
static_assert(numbers_at + line_scan_window <= block_window);
static_assert(date_at + date_read <= block_window);

// The free room of a stream's buffer, filled without a call into the
// stream and counted as written by commit().
struct Room {
    File& f;
    char* begin = nullptr;
    char* at = nullptr;
    char* end = nullptr;

    explicit Room(File& stream) : f(stream) { refresh(); }
    void refresh() {
        std::span<char> room = platform::output_room(f);
        begin = at = room.data();
        end = room.data() + room.size();
    }
    bool has(std::size_t n) const { return static_cast<std::size_t>(end - at) >= n; }
    void commit() {
        platform::commit_output(f, static_cast<std::size_t>(at - begin));
        begin = at;
    }
    // A line through write_line, where the room is too small: what is put
    // so far goes first.
    void write_line(std::string_view text) {
        commit();
        platform::write_line(f, text);
        refresh();
    }
    void put_line_end() {
        at[0] = '\r';
        at[1] = '\n';
        at += 2;
    }
};

// The date of the line before, by the bytes of its date field: the lines
// of a page mostly carry one date, which is then read once (bench/run.sh).
// read_date reads nothing but the field's bytes, so the same bytes give
// the same date.
struct LastDate {
    alignas(16) std::array<char, date_read> field{};
    std::size_t size = date_read; // more than any field: none yet
    QuoteDate date;
    const DateText* text = nullptr;

    // Whether the n bytes at f are the field before; f can be read for
    // date_read bytes.
    template <class Level>
    bool same(Level level, const char* f, std::size_t n) const {
        return n == size && platform::equal_prefix(level, f, field.data(), n);
    }
};
static_assert(date_width < date_read);

// The block path at one level: convert_block, built once for each level
// the build has (platform/simd/level.h), each copy with that level's
// find_line_end and masked scan.
template <class Level>
[[gnu::always_inline]] inline void convert_lines(File& in, File& out, File& std_out, char quote,
                                                 platform::Date date, long long& count) {
    const std::string_view block = platform::input_block(in);
    if (block.size() < block_window)
        return;
    Room prices(out);
    Room echoes(std_out);
    alignas(16) std::array<char, block_window> line;
    // By month and day.
    std::array<std::array<DateText, 32>, 13> date_texts{};
    LastDate last;
    std::size_t taken = 0;
    while (block.size() - taken >= block_window) {
        const char* p = block.data() + taken;
        const std::size_t k = platform::find_line_end<block_window>(Level{}, p);
        std::size_t used = 0;
        if (k <= most_characters && p[k] == '\n')
            used = k + 1;
        else if (k <= most_characters && p[k] == '\r' && p[k + 1] == '\n')
            used = k + 2;
        else
            break;
        taken += used;

        // A plain line is read where it stands, as the masked scan reads it
        // from the line buffer (bench/run.sh); any other goes through the
        // local window first.
        float close = 0;
        PlainClose plain;
        const char* text = p;
        if (k <= numbers_at ||
            !scan_plain_line(Level{}, p + numbers_at, k - numbers_at, close, plain)) {
            platform::put_line_buffer(Level{}, line, p, k);
            if (scan_line_numbers(Level{}, line.data() + numbers_at, close) < 4)
                continue;
            text = line.data();
        }
        const SymbolWord symbol = symbol_word(text);
        const std::size_t symbol_size = symbol_length(symbol);
        if (symbol_size == 0)
            continue;
        ++count;
        const std::size_t field_size = date_field_size(k + 1);
        if (!last.same(Level{}, text + date_at, field_size)) {
            std::memcpy(last.field.data(), text + date_at, date_read);
            last.size = field_size;
            last.date = read_date(Level{}, text + date_at, field_size, date);
            last.text = nullptr;
            // Each date's texts are printed once a block, on its first
            // line (bench/run.sh).
            if (const QuoteDate& d = last.date; has_date_text(d)) {
                DateText& t =
                    date_texts[static_cast<std::size_t>(d.month)][static_cast<std::size_t>(d.day)];
                if (t.echo_size == 0)
                    print_date_text(t, d, quote);
                last.text = &t;
            }
        }
        const QuoteDate& d = last.date;
        const DateText* date_text = last.text;

        // The echo line first, as convert_line builds it: the output line
        // takes the close's digits from there; but the output line is
        // written first, as convert_line writes them.
        std::array<char, echo_room> echo_local;
        const bool echo_in_place = echoes.has(echo_room + 2);
        char* echo = echo_in_place ? echoes.at : echo_local.data();
        const EchoLine e = put_echo(echo, text, symbol_size, close, d, quote, date_text, &plain);
        if (prices.has(output_room + 2)) {
            prices.at = put_output(prices.at, symbol, symbol_size, e, d, quote, date_text);
            prices.put_line_end();
        } else {
            std::array<char, output_room> price;
            char* end = put_output(price.data(), symbol, symbol_size, e, d, quote, date_text);
            prices.write_line({price.data(), static_cast<std::size_t>(end - price.data())});
        }
        if (echo_in_place) {
            echoes.at = e.end;
            echoes.put_line_end();
        } else {
            echoes.write_line({echo, static_cast<std::size_t>(e.end - echo)});
        }
        if (platform::failed(out))
            break;
    }
    prices.commit();
    echoes.commit();
    platform::consume_input(in, taken);
}

// Each level's copy of the loop is a function of its own, as the one loop
// was before there were copies: inlined into convert_block, the copies
// change how the compiler inlines the calls within them.
template <class Level>
[[gnu::noinline]] void convert_lines_at(Level, File& in, File& out, File& std_out, char quote,
                                        platform::Date date, long long& count) {
    convert_lines<Level>(in, out, std_out, quote, date, count);
}

#if PRIXFER_SIMD_AVX512
// The copy for AVX-512 is compiled for that processor, so that its
// kernels and masked scan inline into it.
[[gnu::noinline]] PRIXFER_AVX512_TARGET void convert_lines_at(platform::Avx512, File& in, File& out,
                                                              File& std_out, char quote,
                                                              platform::Date date,
                                                              long long& count) {
    convert_lines<platform::Avx512>(in, out, std_out, quote, date, count);
}
#endif

} // namespace

void convert_block(File& in, File& out, File& std_out, char quote, platform::Date date,
                   long long& count) {
    platform::at_run_level(
        [&](auto level) { convert_lines_at(level, in, out, std_out, quote, date, count); });
}

} // namespace prixfer
