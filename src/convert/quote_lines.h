// The pieces of a quote's two lines, shared by the line path
// (convert_line.cpp) and the block path (convert_block.cpp), so that both
// read the same columns and print the same bytes: the column rules, the
// date rule, the symbol and the two lines' assembly.
#pragma once

#include "convert/numbers.h"
#include "platform/platform.h"
#include "platform/simd/kernels.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace prixfer::quote_lines {

constexpr std::size_t numbers_at = 9;   // the numbers begin in column 10
constexpr std::size_t date_at = 60;     // the date field begins in column 61
constexpr std::size_t date_width = 31;  // and runs to column 91
constexpr std::size_t symbol_width = 8; // columns 1 to 8
// A line has a date field when it reaches past column 65, its LF counted.
constexpr std::size_t shortest_dated_line = 66;

struct QuoteDate {
    int month = -1;
    int day = 0;
    int year = 0;

    bool valid() const { return month > 0 && day > 0 && year > 0; }
};

// The month or the day: two digits, or a blank and a digit, are read here;
// any other text as two_digit_value reads it.
inline int date_number(const char* text, int size) {
    if (size == 2 && is_digit(text[1]) && (is_digit(text[0]) || text[0] == ' '))
        return (text[0] == ' ' ? 0 : (text[0] - '0') * 10) + (text[1] - '0');
    return two_digit_value(text, size);
}

// The bytes from the date field's start that the slash search and the
// date compare read (platform/simd/kernels.h): within the line buffer and
// within the block path's window.
constexpr std::size_t date_read = platform::short_field_read;
static_assert(date_width < date_read && date_at + date_read <= line_size);

// Month and day stand around the first slash of the date field; the year
// is this year's, or last year's for a month still to come. field can be
// read for date_read bytes.
template <class Level>
inline QuoteDate read_date(Level level, const char* field, std::size_t size, platform::Date today) {
    QuoteDate d;
    const char* slash = platform::find_slash(level, field, size);
    if (slash == nullptr)
        return d;
    auto before = static_cast<int>(std::min<std::ptrdiff_t>(slash - field, 2));
    auto after = static_cast<int>(std::min<std::ptrdiff_t>(field + size - slash - 1, 2));
    d.month = date_number(slash - before, before);
    d.day = date_number(slash + 1, after);
    d.year = today.year - 1900;
    if (today.month < d.month)
        --d.year;
    return d;
}

inline char* put(char* p, const char* text, std::size_t n) {
    std::memcpy(p, text, n);
    return p + n;
}

// A number above 0 as "%d" prints it: print_2d without the blank before a
// single digit.
inline char* put_number(char* p, int n) {
    if (n < 10) {
        *p = static_cast<char>('0' + n);
        return p + 1;
    }
    return print_2d(p, n);
}

inline char* put_date(char* p, char quote, const QuoteDate& d) {
    *p++ = quote;
    p = print_2d(p, d.month);
    *p++ = '/';
    p = print_2d(p, d.day);
    *p++ = '/';
    p = print_2d(p, d.year);
    *p++ = quote;
    return p;
}

// The pieces of the output line are put without the blanks that
// remove_all_text would take out of them; so is a blank quote character.
inline char* put_quote(char* p, char quote) {
    *p = quote;
    return p + (quote != ' ');
}

// The symbol's eight columns as one word, each byte looked at by bit tricks
// instead of a loop that branches on every byte: symbols of random length
// make such loops mispredict (bench/run.sh, whose symbols are of 1 to 8
// letters).
struct SymbolWord {
    std::uint64_t w;
};

inline SymbolWord symbol_word(const char* text) {
    SymbolWord s;
    std::memcpy(&s.w, text, sizeof s.w);
    return s;
}

// The length of the symbol: up to a NUL, at most eight.
inline std::size_t symbol_length(SymbolWord s) {
    return platform::swar::first_flagged(platform::swar::equal_to(s.w, '\0'));
}

// The symbol without its blanks, by the level's kernel.
template <class Level>
inline char* put_symbol(Level level, char* p, SymbolWord s, std::size_t size) {
    return platform::put_without_blanks(level, p, s.w, size);
}

// The decisions that make a line a quote, the same on the line path and
// the block path: four numbers from column 10 (the third real the close,
// numbers.h), then a symbol of at least one character; each quote raises
// the count by one.
constexpr int quote_numbers = 4;

struct Symbol {
    SymbolWord word;
    std::size_t size; // 0: no symbol, and no quote
};

inline Symbol take_symbol(const char* text) {
    const SymbolWord word = symbol_word(text);
    return {word, symbol_length(word)};
}

// take_symbol of a line whose symbol's columns are known to hold no NUL
// (the block path's clean lines): all eight, without the search.
inline Symbol take_clean_symbol(const char* text) {
    return {symbol_word(text), symbol_width};
}

// Counts the quote of a line whose numbers make one, where its symbol
// does; false where the line is skipped.
inline bool count_quote(const Symbol& symbol, long long& count) {
    if (symbol.size == 0)
        return false;
    ++count;
    return true;
}

// A line's length for the date rule, its LF counted: in the line buffer,
// up to its NUL, as read_line leaves it; for a clean line of k characters
// before its line end, which holds no NUL (platform's next_clean_line),
// the same length without the search, k + 1.
inline std::size_t buffer_line_length(const char* line) {
    return std::strlen(line);
}
inline std::size_t clean_line_length(std::size_t k) {
    return k + 1;
}

// The date of a line of length characters, its LF counted, as read_line
// leaves it: from the field of columns 61 to 91, on lines that reach past
// column 65.
inline std::size_t date_field_size(std::size_t length) {
    return length >= shortest_dated_line ? std::min(length - date_at, date_width) : 0;
}

template <class Level>
inline QuoteDate line_date(Level level, const char* text, std::size_t length,
                           platform::Date today) {
    return read_date(level, text + date_at, date_field_size(length), today);
}

// The date as the echo line ends with it.
inline char* put_echo_date(char* e, const QuoteDate& d, char quote) {
    e = put(e, " on ", 4);
    return put_date(e, quote, d);
}

// The date as the output line ends with it, blank-free.
inline char* put_output_date(char* p, const QuoteDate& d, char quote) {
    *p++ = ',';
    p = put_quote(p, quote);
    p = put_number(p, d.month);
    *p++ = '/';
    p = put_number(p, d.day);
    *p++ = '/';
    p = put_number(p, d.year);
    return put_quote(p, quote);
}

// The years, since 1900, of the dates whose texts are printed once
// (DateText): those print_2d prints in three digits, 2000 to 2899.
constexpr int text_year_digits = 3;
constexpr int first_text_year = [] {
    int year = 1;
    for (int i = 1; i < text_year_digits; ++i)
        year *= 10;
    return year;
}();
constexpr int last_text_year = 10 * first_text_year - 1;

// The most bytes of a date text of such a year: put_echo_date's " on ",
// the quotes and "mm/dd/yyy"; put_output_date's comma, the quotes and
// "mm/dd/yyy" (a month or day of one digit printed in one).
constexpr std::size_t echo_date_most = 4 + 2 + 2 + 1 + 2 + 1 + text_year_digits;
constexpr std::size_t output_date_most = 1 + 2 + 2 + 1 + 2 + 1 + text_year_digits;

// A valid date's two texts, printed once by put_echo_date and
// put_output_date for the lines that carry it, where the year has
// text_year_digits digits: put_echo and put_output then copy them in one
// fixed copy each, of the whole array, which both lines' room allows.
struct DateText {
    std::array<char, 16> echo; // a 16-byte copy
    std::array<char, output_date_most> output;
    std::uint8_t echo_size = 0; // 0 until printed
    std::uint8_t output_size = 0;
};
static_assert(echo_date_most <= sizeof(DateText::echo));

inline bool has_date_text(const QuoteDate& d) {
    return d.valid() && d.month <= 12 && d.day <= 31 && d.year >= first_text_year &&
           d.year <= last_text_year;
}

// Room for the echo line that put_echo builds: the symbol's eight
// columns copied whole, " closed at ", the close printed in
// close_print_room bytes, or its longest text and the blanks of its field
// followed by the fixed copy of a date text.
constexpr std::size_t echo_room = 128;
static_assert(symbol_width + 11 +
                  std::max(close_print_room, longest_close + sizeof(DateText::echo)) <=
              echo_room);
// The most bytes of the output line that put_output builds: the quotes,
// the symbol's eight columns, the comma, the longest close (or the 16-byte
// copy of a shorter one) and the fixed copy of a date text.
constexpr std::size_t output_room = 70;
static_assert(3 + symbol_width + std::max<std::size_t>(longest_close, 16) +
                  sizeof(DateText::output) <=
              output_room);

inline void print_date_text(DateText& t, const QuoteDate& d, char quote) {
    t.echo_size = static_cast<std::uint8_t>(put_echo_date(t.echo.data(), d, quote) - t.echo.data());
    t.output_size =
        static_cast<std::uint8_t>(put_output_date(t.output.data(), d, quote) - t.output.data());
}

template <std::size_t N>
inline char* put_fixed(char* p, const std::array<char, N>& text, std::size_t size) {
    std::memcpy(p, text.data(), N);
    return p + size;
}

// A close given as its text (PlainClose), as written, padded to three
// decimals by one fixed copy of its pad. Writes 16 bytes from p whatever
// the close's length; answers the close's end.
inline char* put_plain_close(char* p, const PlainClose& plain) {
    std::memcpy(p, plain.text, 16);
    char* end = p + plain.text_size;
    std::memcpy(end, plain.pad.bytes.data(), sizeof plain.pad.bytes);
    return end + plain.pad.size;
}

// Where put_echo left the close's digits, for put_output to copy.
struct EchoLine {
    char* end;
    const char* number;
    std::size_t number_size;
};

// The echo line, with the close printed once: the output line takes its
// digits from there. text holds the line, as read_line leaves it, at least
// for its symbol's columns; echo has echo_room bytes. The close is printed
// from plain where scan_plain_line gave it there, else from close.
[[gnu::always_inline]] inline EchoLine
put_echo(char* echo, const char* text, std::size_t symbol_size, float close, const QuoteDate& d,
         char quote, const DateText* date_text = nullptr, const PlainClose* plain = nullptr) {
    // A date text is printed only for a valid date; asked once, before the
    // line's stores, which could otherwise reach d.
    const bool dated = date_text != nullptr || d.valid();
    std::memcpy(echo, text, symbol_width);
    char* e = echo + symbol_size;
    // The word for a dated close or an undated quote, in one fixed copy.
    static constexpr char closed_or_quoted[2][16] = {" quoted at ", " closed at "};
    std::memcpy(e, closed_or_quoted[dated], 16);
    e += 11;
    const char* number = e;
    char* number_end = nullptr;
    if (plain != nullptr && plain->text != nullptr) {
        number_end = put_plain_close(e, *plain);
    } else if (plain != nullptr && plain->thousandths >= 0) {
        number_end = print_thousandths(e, static_cast<std::uint64_t>(plain->thousandths));
    } else {
        number_end = print_close_number(e, close);
    }
    auto number_size = static_cast<std::size_t>(number_end - number);
    e = pad_close(e, number_end);
    if (dated)
        e = date_text != nullptr ? put_fixed(e, date_text->echo, date_text->echo_size)
                                 : put_echo_date(e, d, quote);
    return {e, number, number_size};
}

// The close's digits, copied from the echo line: the usual number of up to
// 16 bytes in one fixed copy rather than a call into memcpy (bench/run.sh).
// The copy's bytes past the number stay within both lines' room, and are
// written over or left past the line's end.
inline char* put_number_text(char* p, const char* number, std::size_t size) {
    if (size <= 16) {
        std::memcpy(p, number, 16);
        return p + size;
    }
    return put(p, number, size);
}

// The output line, blank-free as it is built; at most output_room bytes.
// It holds the same bytes as the line formatted with the blanks of its
// fields and then passed through remove_all_text, without the cost of
// either (micro_bench convert_lines). Answers its end. Always inlined:
// clang++ 14 left it a call of its own on the block path (bench/run.sh).
template <class Level>
[[gnu::always_inline]] inline char*
put_output(Level level, char* p, SymbolWord symbol, std::size_t symbol_size, const EchoLine& echo,
           const QuoteDate& d, char quote, const DateText* date_text = nullptr,
           const PlainClose* plain = nullptr) {
    const bool dated = date_text != nullptr || d.valid();
    p = put_quote(p, quote);
    p = put_symbol(level, p, symbol, symbol_size);
    p = put_quote(p, quote);
    *p++ = ',';
    // A close given as its text is copied from there again, not from the
    // echo line: a 16-byte load of bytes just written by several smaller
    // stores waits for all of them to reach the cache (the store cannot be
    // forwarded), longer than the copy takes (bench/run.sh).
    if (plain != nullptr && plain->text != nullptr)
        p = put_plain_close(p, *plain);
    else
        p = put_number_text(p, echo.number, echo.number_size);
    if (dated)
        p = date_text != nullptr ? put_fixed(p, date_text->output, date_text->output_size)
                                 : put_output_date(p, d, quote);
    return p;
}

} // namespace prixfer::quote_lines
