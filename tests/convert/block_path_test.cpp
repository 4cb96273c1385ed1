// The block path (src/convert/convert_block.h) against the line path, on
// the host of files in memory: a run with standard output buffered, where
// the block path takes what it can, gives the same status, standard output
// and files as the same run with standard output a terminal, where every
// line goes through read_line and convert_line, with the scalar twins; the
// block path at each vector level that the processor runs. Each case of
// the first table runs with the reads bringing blocks of every size, so
// that the block's end falls at every byte of the lines that the case is
// about; the longer rows of the second, at a few sizes.
#include "platform/fake_host.h"
#include "platform/platform.h"
#include "platform/simd_levels.h"
#include "support/texts.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using test::quote_line;

using fake::Outcome;

// How a run goes: the reads' and the writes' sizes, the price file's writes
// that succeed, and the system date.
struct Setting {
    std::size_t most_read = 0;
    int price_writes_ok = -1;
    std::size_t most_written = 0;
    prixfer::platform::Date today = {2026, 12}; // the fake host's own date
};

Outcome run(const std::string& input, bool terminal, const Setting& s) {
    Outcome o = fake::run_on({{"IN.RAW", input}}, {"IN.RAW"}, [&](fake::Host& h) {
        h.out_is_device = terminal;
        h.most_read = s.most_read;
        h.most_written = s.most_written;
        h.faults["IN.PX"].writes_ok = s.price_writes_ok;
        h.year = s.today.year;
        h.month = s.today.month;
    });
    fake::reset();
    return o;
}

// The reference: the line path with the scalar twins, the general scan
// for every line. The block path runs at each vector level against it.
Outcome line_path_run(const std::string& input, const Setting& s) {
    prixfer::test::AtLevel at(prixfer::platform::Level::scalar);
    return run(input, true, s);
}

// A quote line of exactly n characters before its line end: the date
// field, then filler up to n.
std::string quote_of(std::size_t n, const std::string& end) {
    std::string line = quote_line("LONG", "12.500", " 3/14", "");
    line.resize(n, 'x');
    return line + end;
}

TEST(BlockPath, SameBytesAsTheLinePathWhereverTheBlockEnds) {
    const std::string dated = quote_line("IBM", "101.250", "12/23", "\r\n");
    const std::string plain = quote_line("KD C", "7.125", "", "\r\n");
    const std::string filler = dated + plain + dated; // more than the block path's window
    struct Case {
        const char* what;
        std::string lines;
    };
    const Case cases[] = {
        {"CR LF lines and LF lines", dated + plain + quote_line("XOM", "53.875", " 1/02")},
        {"118, 119 and 120 characters, CR LF",
         quote_of(118, "\r\n") + quote_of(119, "\r\n") + quote_of(120, "\r\n") + dated},
        {"118, 119 and 120 characters, LF",
         quote_of(118, "\n") + quote_of(119, "\n") + quote_of(120, "\n") + dated},
        {"a Ctrl-Z ends the input", dated + "\x1a" + dated},
        {"a NUL in the symbol and after the close",
         quote_line("N\0L", "1.000") + quote_line("AB", std::string("2.0\0 7", 6), " 5/06") +
             dated},
        // Lines in the columns of the line before, with bytes that send
        // them the general way (a NUL, a tab, any control character before
        // the numbers or after the close) or that do not (bytes from 128).
        {"control characters and high bytes in lines in the columns",
         dated + quote_line("T\tB", "1.250", " 6/07", "\r\n") + dated +
             quote_line("US\x1f", "1.250", "\t6/07", "\r\n") + dated +
             quote_line("HI\x80\xff", "3.500", " 6/07", "\r\n") +
             quote_line("FF", "4.500", "\f6/07") +
             quote_line(std::string("N\0L", 3), "6.500", " 6/07", "\r\n") +
             quote_line("AFTER", "7.500", std::string("\0 6/07", 6), "\r\n") + dated},
        {"a lone CR within a line and at its start",
         quote_line("CR\rX", "1.500", "\r6/07", "\r\n") + "\r" + dated + plain},
        // A CR that a NUL or a tab follows ends no line: the line goes on
        // after the CR dropped, with the tab as white space between two
        // numbers and the NUL before the date field.
        {"a CR before a tab or a NUL within a line",
         "CRTAB       125\r\t102.125  100.500  101.250\r\n" +
             quote_line("CRNUL", "1.500", std::string("\r\0 6/07", 7), "\r\n") +
             quote_line("CRTAB2", std::string("2.5\r\t", 5), " 6/07", "\r\n") + plain},
        {"a line of three numbers, then one of numbers",
         "SHORT      1  2.0  3.0\r\n         4.0  5.0  6.0\r\n"
         "SHORT      1  2.0\n   3.0 4.0\n" +
             dated},
        {"one date's bytes in fields of other lengths, and dates in turn",
         quote_line("D1", "1.000", "12/23", "\r\n") + quote_line("D2", "2.000", "12/2", "\r\n") +
             quote_line("D3", "3.000", "12/23  ", "\r\n") + quote_line("D4", "4.000", "12/23") +
             quote_line("D5", "5.000", "1/23") + quote_line("D6", "6.000", " 1/23") +
             quote_line("D7", "7.000", "12/23")},
        {"blank lines and a last line without a line end",
         "\r\n\n" + dated + "\n\r\n" + quote_line("LAST", "9.999", "11/30", "")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string input = filler + c.lines + filler + c.lines;
        const Outcome line_path = line_path_run(input, {});
        ASSERT_EQ(line_path.status, 0);
        for (prixfer::platform::Level level : prixfer::test::levels_here()) {
            SCOPED_TRACE(prixfer::platform::level_name(level));
            prixfer::test::AtLevel at(level);
            for (std::size_t most_read = 0; most_read <= input.size(); ++most_read) {
                SCOPED_TRACE("reads of at most " + std::to_string(most_read) + " bytes");
                EXPECT_EQ(run(input, false, {.most_read = most_read}), line_path);
                if (HasFailure())
                    return;
            }
        }
    }
}

// Where the block path's run parts from the line path's: for the table
// below, whose outputs are too long to print whole.
testing::AssertionResult same_as_line_path(const Outcome& block, const Outcome& line) {
    auto parting = [](const std::string& what, const std::string& a, const std::string& b) {
        std::size_t at = 0;
        while (at < a.size() && at < b.size() && a[at] == b[at])
            ++at;
        return testing::AssertionFailure()
               << what << " parts at byte " << at << ": block path "
               << testing::PrintToString(a.substr(at, 60)) << ", line path "
               << testing::PrintToString(b.substr(at, 60));
    };
    if (block.status != line.status)
        return testing::AssertionFailure()
               << "status " << block.status << ", line path " << line.status;
    if (block.out != line.out)
        return parting("standard output", block.out, line.out);
    for (const auto& [name, bytes] : line.files) {
        auto it = block.files.find(name);
        if (it == block.files.end())
            return testing::AssertionFailure() << "no " << name;
        if (it->second != bytes)
            return parting(name, it->second, bytes);
    }
    if (block.files.size() != line.files.size())
        return testing::AssertionFailure() << "other files";
    return testing::AssertionSuccess();
}

// The date of each line, December, the cut after column 119, the line end
// that the block path finds and a Ctrl-Z at a line's start, in rows of many
// lines; each row's price file as it must be, where the row gives it, and
// at each level the same run as on the line path. Too long to run at every
// read size, the rows run at these: the whole input in one block (0 and
// the block size); blocks shorter than the block path's window, which
// leave every line to the line path (1, 15 to 17 and 127); and blocks
// just long enough for the window, which the block path reads where a
// line starts at the block's start (128 and 129).
TEST(BlockPath, DatesTheCutAndLineEndsLineByLine) {
    // Each row's lines stand between a line that the line path reads, as
    // it reads the first line of every run, and lines after them, so that
    // the block path takes the row's lines from their first, with its
    // window of 128 bytes reaching past their last.
    const std::string before = quote_line("XOM", "53.875", "", "\r\n");
    const std::string after = before + before + before;
    const std::string price_before = "\"XOM\",53.875\r\n";
    const std::string price_after = price_before + price_before + price_before;
    struct Row {
        std::string what;
        std::string lines;
        std::optional<std::string> price = std::nullopt; // the price file's lines of the row
        prixfer::platform::Date today = {2026, 12};
        bool stops = false; // a Ctrl-Z in the row ends the input
    };
    std::vector<Row> rows;
    auto price_of = [](const std::string& close, const std::string& date) {
        return "\"IBM\"," + close + (date.empty() ? "" : ",\"" + date + "\"") + "\r\n";
    };

    // Each line keeps its own date where only that differs from the line
    // before, in fields of one size: a date that ends the line (the field
    // ends with the line end) or that ends the whole field at column 91.
    // Days going down make each field compare below the one before: that
    // shows a break of the memcmp that compares the fields in the scalar
    // build only (PRIXFER_SIMD=scalar, make test's plain stage
    // gcc-release-scalar); every other build compares them 16 bytes a step.
    struct Layout {
        const char* what;
        std::string month; // the field up to the day
        std::string rest;  // the line after the day
    };
    const Layout layouts[] = {
        {"a date that ends the line, CR LF", " 3/", "\r\n"},
        {"a date that ends the line, LF", " 3/", "\n"},
        {"a date that ends at column 91", std::string(27, ' ') + "3/", " more\r\n"},
    };
    for (const Layout& layout : layouts) {
        for (const std::vector<int>& days : {std::vector{14, 15, 16, 17}, {17, 16, 15, 14}}) {
            Row& row = rows.emplace_back();
            row.what = std::string(layout.what) + ", days from " + std::to_string(days[0]);
            row.price.emplace();
            for (int day : days) {
                row.lines += quote_line("IBM", "101.250", layout.month + std::to_string(day), "") +
                             layout.rest;
                *row.price += price_of("101.250", "3/" + std::to_string(day) + "/126");
            }
        }
    }

    // December, the last month of the block path's printed dates, in the
    // fake host's December 2026.
    {
        Row& row = rows.emplace_back();
        row.what = "December";
        row.price.emplace();
        for (const char* day : {"1", "30", "31"}) {
            const std::string field = std::string("12/") + (day[1] ? "" : " ") + day;
            row.lines += quote_line("IBM", "101.250", field, "\r\n");
            *row.price += price_of("101.250", std::string("12/") + day + "/126");
        }
    }

    // Lines of 100 to 130 characters whose close runs to the line's end: a
    // line of more than 119 is cut after column 119, where its close reads
    // 101.259 and the rest, a line of 6s, is no quote; up to 119 the close
    // ends at the line's end, 101.2596.
    for (const char* end : {"\n", "\r\n"}) {
        Row& row = rows.emplace_back();
        row.what = std::string("lines of 100 to 130 characters, ") + (end[1] ? "CR LF" : "LF");
        row.price.emplace();
        for (std::size_t length = 100; length <= 130; ++length) {
            std::string line = quote_line("IBM", "", "", "");
            line.resize(std::min<std::size_t>(112, length - 8), ' ');
            line += "101.259";
            line.resize(length, '6');
            row.lines += line + end;
            *row.price += price_of(length > 119 ? "101.259" : "101.260", "");
        }
    }

    // Closes in the columns of the line before, which the block path
    // checks at once and copies as text where it can, or reads in
    // thousandths or as a float where it cannot: of 0 to 4 decimals,
    // with zeros before them, at and past 16384, of 8 digits; and closes
    // of 20 digits and more, past those columns, whose 64-bit sum of
    // digits wraps: each printed from its float's exact value.
    {
        Row& row = rows.emplace_back();
        row.what = "closes in the columns of the line before, and of 20 digits";
        row.price.emplace();
        const std::pair<const char*, const char*> closes[] = {
            {"5", "5.000"},
            {"0", "0.000"},
            {"5.5", "5.500"},
            {"0.05", "0.050"},
            {"007.5", "7.500"},
            {"0.0025", "0.002"},
            {"1.0625", "1.062"},
            {"1.1875", "1.188"},
            {"12.345", "12.345"},
            {"16383.999", "16383.999"},
            {"16384.00", "16384.000"},
            {"16384.001", "16384.002"},
            {"16383.03", "16383.030"},
            {"16384.03", "16384.029"},
            {"9999.9999", "10000.000"},
            {"12345678", "12345678.000"},
            {"123456789", "123456792.000"},
            {"0.123456789", "0.123"},
            {"1234.5678", "1234.568"},
            {"18446744073709551617", "18446744073709551616.000"},
            {"53.875", "53.875"},
            {"36893488147419103233.5", "36893488147419103232.000"},
        };
        // Each twice: the second line is in the columns of the first.
        for (auto [close, printed] : closes) {
            for (int twice = 0; twice < 2; ++twice) {
                row.lines += quote_line("IBM", close, "", "\r\n");
                *row.price += price_of(printed, "");
            }
        }
    }

    // Lines in the columns of the line before but one: a field left
    // blank makes three numbers, no quote; a field of two numbers makes
    // the second the close; a close without a digit before its point
    // prints one; another byte where the columns have a point ends the
    // number there.
    rows.push_back({.what = "a blank field, a close without a digit before its point",
                    .lines = "INT       125   102   100   101\r\n"
                             "INT2      125         100   101\r\n"
                             "INT3            102   100   101\r\n"
                             "SPLIT     125   102   1 0   101\r\n"
                             "DEC       125   2.5   1.5   1.5\r\n"
                             "DEC2      125   2.5   1.5    .5\r\n"
                             "DEC3      125   2&5   1.5   1.5\r\n"
                             "DEC4      125   2.5   1.5   1&5\r\n"
                             "DEC5      125   2.5   1.5   1/5\r\n"
                             "DEC6      125   2.5   1.5   1 5\r\n",
                    .price =
                        "\"INT\",101.000\r\n\"SPLIT\",0.000\r\n\"DEC\",1.500\r\n\"DEC2\",0.500\r\n"
                        "\"DEC4\",1.000\r\n\"DEC5\",1.000\r\n\"DEC6\",1.000\r\n"});

    // A window whose first 16 bytes hold no line end, and the next line's
    // end at byte 32: neither line is a quote of four numbers, which the
    // two as one would be.
    rows.push_back({.what = "two lines, the second ending at byte 32",
                    .lines = "IBM       125 102.125 100.500\n 1\n",
                    .price = ""});

    // A Ctrl-Z that a line end follows, which a line-end search that took
    // it for a character would take for a line of its own. The scalar
    // search is the one that the scalar build (make test's plain stage
    // gcc-release-scalar) has, and runs here at the scalar level in every
    // build.
    rows.push_back({.what = "a Ctrl-Z at a line's start",
                    .lines = "\x1a\r\n" + quote_line("IBM", "1.000"),
                    .price = "",
                    .stops = true});

    // Every month from 0 to 13 and 99, with every day from 0 to 32 and 99,
    // each date on two lines; on system dates in January and in December
    // whose years print as 99, 100, 999 and 1000, and one less for a month
    // still to come.
    std::string every_date;
    for (int m = 0; m <= 14; ++m)
        for (int d = 0; d <= 33; ++d) {
            std::string field =
                std::to_string(m == 14 ? 99 : m) + "/" + std::to_string(d == 33 ? 99 : d);
            field.resize(5, ' '); // the line reaches past column 65
            const char* end = (m + d) % 2 == 0 ? "\r\n" : "\n";
            every_date +=
                quote_line("D", "1.000", field, end) + quote_line("D", "1.000", field, end);
        }
    for (prixfer::platform::Date today : {prixfer::platform::Date{1999, 1},
                                          {1999, 12},
                                          {2000, 1},
                                          {2000, 12},
                                          {2899, 1},
                                          {2899, 12},
                                          {2900, 1},
                                          {2900, 12}}) {
        rows.push_back({.what = "every date, on " + std::to_string(today.month) + "/" +
                                std::to_string(today.year),
                        .lines = every_date,
                        .today = today});
    }

    const std::size_t read_sizes[] = {
        0, 1, 15, 16, 17, 127, 128, 129, prixfer::platform::block_size};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string input = before + row.lines + after;
        const Outcome line_path = line_path_run(input, {.today = row.today});
        ASSERT_EQ(line_path.status, 0);
        if (row.price) {
            EXPECT_EQ(line_path.files.at("IN.PX"),
                      price_before + *row.price + (row.stops ? "" : price_after));
        }
        for (prixfer::platform::Level level : prixfer::test::levels_here()) {
            SCOPED_TRACE(prixfer::platform::level_name(level));
            prixfer::test::AtLevel at(level);
            for (std::size_t most_read : read_sizes) {
                SCOPED_TRACE("reads of at most " + std::to_string(most_read) + " bytes");
                EXPECT_TRUE(same_as_line_path(
                    run(input, false, {.most_read = most_read, .today = row.today}), line_path));
            }
        }
    }
}

// A failed write of the price file stops both paths at the same line:
// the same echo lines before the message.
TEST(BlockPath, FailedPriceWriteStopsAtTheSameLine) {
    // More than three blocks of prices, of at least 14 bytes a line.
    std::string input;
    for (std::size_t i = 0; i < 4 * prixfer::platform::block_size / 16; ++i)
        input += quote_line(i % 2 == 0 ? "IBM" : "XOM", i % 3 == 0 ? "53.875" : "101.250",
                            i % 5 == 0 ? "" : "12/23", i % 7 == 0 ? "\n" : "\r\n");
    for (int writes_ok : {0, 1, 2}) {
        for (std::size_t most_written : {std::size_t{0}, std::size_t{4093}, std::size_t{65536}}) {
            SCOPED_TRACE("writes " + std::to_string(writes_ok) + " of at most " +
                         std::to_string(most_written) + " bytes succeed");
            const Setting s{.price_writes_ok = writes_ok, .most_written = most_written};
            const Outcome line_path = line_path_run(input, s);
            EXPECT_EQ(line_path.status, 1);
            for (prixfer::platform::Level level : prixfer::test::levels_here()) {
                SCOPED_TRACE(prixfer::platform::level_name(level));
                prixfer::test::AtLevel at(level);
                EXPECT_EQ(run(input, false, s), line_path);
            }
        }
    }
}

} // namespace
