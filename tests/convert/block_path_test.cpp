// The block path (src/convert/convert_block.h) against the line path, on
// the host of files in memory: a run with standard output buffered, where
// the block path takes what it can, gives the same status, standard output
// and files as the same run with standard output a terminal, where every
// line goes through read_line and convert_line, with the scalar twins; the
// block path at each vector level that the processor runs. Each case runs with the
// reads bringing blocks of every size, so that the block's end falls at
// every byte of the lines that the case is about.
#include "e2e/texts.h"
#include "platform/fake_host.h"
#include "platform/platform.h"
#include "platform/simd_levels.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using e2e::quote_line;

struct Outcome {
    int status;
    std::string out;
    std::map<std::string, std::string> files;
    bool operator==(const Outcome&) const = default;
};

Outcome run(const std::string& input, bool terminal, std::size_t most_read,
            int price_writes_ok = -1, std::size_t most_written = 0) {
    fake::reset();
    fake::host().files["IN.RAW"] = input;
    fake::host().out_is_device = terminal;
    fake::host().most_read = most_read;
    fake::host().most_written = most_written;
    fake::host().faults["IN.PX"].writes_ok = price_writes_ok;
    int status = fake::run({"IN.RAW"});
    Outcome o{status, fake::host().out, fake::host().files};
    fake::reset();
    return o;
}

// The reference: the line path with the scalar twins, the general scan
// for every line. The block path runs at each vector level against it.
Outcome line_path_run(const std::string& input, std::size_t most_read, int price_writes_ok = -1,
                      std::size_t most_written = 0) {
    prixfer::test::AtLevel at(prixfer::platform::Level::scalar);
    return run(input, true, most_read, price_writes_ok, most_written);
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
        {"a lone CR within a line and at its start",
         quote_line("CR\rX", "1.500", "\r6/07", "\r\n") + "\r" + dated + plain},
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
        const Outcome line_path = line_path_run(input, 0);
        ASSERT_EQ(line_path.status, 0);
        for (prixfer::platform::Level level : prixfer::test::levels_here()) {
            SCOPED_TRACE(prixfer::platform::level_name(level));
            prixfer::test::AtLevel at(level);
            for (std::size_t most_read = 0; most_read <= input.size(); ++most_read) {
                SCOPED_TRACE("reads of at most " + std::to_string(most_read) + " bytes");
                EXPECT_EQ(run(input, false, most_read), line_path);
                if (HasFailure())
                    return;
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
            const Outcome line_path = line_path_run(input, 0, writes_ok, most_written);
            EXPECT_EQ(line_path.status, 1);
            for (prixfer::platform::Level level : prixfer::test::levels_here()) {
                SCOPED_TRACE(prixfer::platform::level_name(level));
                prixfer::test::AtLevel at(level);
                EXPECT_EQ(run(input, false, 0, writes_ok, most_written), line_path);
            }
        }
    }
}

} // namespace
