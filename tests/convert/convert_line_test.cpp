#include "convert/convert_line.h"
#include "platform/simd_levels.h"
#include "support/texts.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

namespace prixfer {
namespace {

constexpr platform::Date feb_1992{1992, 2};

using ::test::quote_line;

struct Converted {
    std::string out;  // bytes of the output file
    std::string echo; // bytes of the echo stream
    std::string line; // the line buffer afterwards, up to its NUL
    long long count;
};

class ConvertLine : public ::testing::Test {
  protected:
    Converted convert(const std::string& text, platform::Date date = feb_1992,
                      long long count = 0) {
        std::array<char, line_size> line{};
        EXPECT_LT(text.size(), line_size);
        text.copy(line.data(), line_size - 1);
        const std::string out_name = dir_.at("OUT.PX");
        const std::string echo_name = dir_.at("echo");
        auto out = std::make_unique<platform::File>();
        auto echo = std::make_unique<platform::File>();
        EXPECT_TRUE(platform::open_write(*out, out_name.c_str()));
        EXPECT_TRUE(platform::open_write(*echo, echo_name.c_str()));
        auto in = std::make_unique<platform::File>(); // not read by convert_line
        Conversion c{*in, *out, *echo, '"', date, count};
        convert_line(line, c);
        count = c.count;
        EXPECT_TRUE(platform::close(*out));
        EXPECT_TRUE(platform::close(*echo));
        return {dir_.read("OUT.PX"), dir_.read("echo"), std::string(line.data()), count};
    }

    ::test::TempDir dir_;
};

TEST_F(ConvertLine, ConvertsAQuoteWithAndWithoutItsDateField) {
    const std::string line = quote_line("IBM", "101.250", " 3/15/91");
    ASSERT_EQ(line.size(), 69u);
    Converted c = convert(line);
    EXPECT_EQ(c.out, "\"IBM\",101.250,\"3/15/91\"\r\n");
    EXPECT_EQ(c.echo, "IBM      closed at 101.250    on \" 3/15/91\"\r\n");
    EXPECT_EQ(c.count, 1);
    // The output line is left in the line buffer.
    EXPECT_EQ(c.line, "\"IBM\",101.250,\"3/15/91\"\n");

    // Ended after column 43 it has no date field.
    const std::string short_line = quote_line("IBM", "101.250");
    ASSERT_EQ(short_line.size(), 44u);
    c = convert(short_line, feb_1992, 41);
    EXPECT_EQ(c.out, "\"IBM\",101.250\r\n");
    EXPECT_EQ(c.echo, "IBM      quoted at 101.250   \r\n");
    EXPECT_EQ(c.count, 42);
    EXPECT_EQ(c.line, "\"IBM\",101.250\n");
}

TEST_F(ConvertLine, PassesOverLinesThatAreNoQuote) {
    const std::string lines[] = {
        "Symbol   Vol   High     Low      Close    Date\n",   // a heading
        "\n",                                                 // a line feed alone
        "",                                                   // nothing at all
        "         \n",                                        // blanks only
        "IBM  1 2\n",                                         // fewer than ten characters
        std::string("\0BM      125 102.1 100.5 101.2\n", 31), // a NUL first
        "IBM      125 1,234.50 1,200.00 1,230.00\n",          // commas in the prices
        "IBM      125 102.125 100.500\n",                     // three numbers
        "IBM      125 102.125 100.500 INF\n",                 // INF without a sign
        "IBM      125 102.125 100.500 1e+\n",                 // an exponent without digits
        "IBM         x125  102.125  100.500  101.250\n",      // a letter first
    };
    for (const std::string& line : lines) {
        SCOPED_TRACE("line \"" + line + "\"");
        Converted c = convert(line, feb_1992, 7);
        EXPECT_EQ(c.out, "");
        EXPECT_EQ(c.echo, "");
        EXPECT_EQ(c.count, 7);
    }
}

struct YearCase {
    platform::Date today;
    const char* date_field;
    const char* date; // as in the output line; empty for no date
};

TEST_F(ConvertLine, TakesTheYearFromTheSystemDate) {
    const YearCase cases[] = {
        {{1992, 2}, " 1/15", "1/15/92"},   {{1992, 2}, " 2/29", "2/29/92"},
        {{1992, 2}, " 3/15", "3/15/91"},   {{1992, 2}, "12/31", "12/31/91"},
        {{1992, 12}, "12/31", "12/31/92"}, {{1992, 12}, "13/45", "13/45/91"},
        {{2024, 6}, "12/ 1", "12/1/123"},  {{2024, 1}, "12/ 1", "12/1/123"},
        {{2024, 1}, " 1/ 1", "1/1/124"},   {{2024, 3}, " 3/15", "3/15/124"},
        {{2000, 1}, "12/31", "12/31/99"},  {{2000, 1}, " 1/ 2", "1/2/100"},
        {{1901, 1}, " 1/ 2", "1/2/1"},     {{1901, 1}, " 2/ 2", ""}, // year 0: no date
        {{2155, 12}, "13/ 1", "13/1/254"},
    };
    for (const YearCase& c : cases) {
        SCOPED_TRACE(std::string("field \"") + c.date_field + "\" in " +
                     std::to_string(c.today.month) + "/" + std::to_string(c.today.year));
        Converted r = convert(quote_line("IBM", "101.250", c.date_field), c.today);
        const std::string date = *c.date ? std::string(",\"") + c.date + "\"" : "";
        EXPECT_EQ(r.out, "\"IBM\",101.250" + date + "\r\n");
    }
}

struct DateCase {
    std::string tail; // the line from column 61 on, line end included
    const char* out;  // the date as in the output line; empty for no date
    const char* echo; // and as in the echo line
};

TEST_F(ConvertLine, ReadsMonthAndDayAroundTheFirstSlash) {
    const std::string blanks28(28, ' ');
    const DateCase cases[] = {
        {" 3/15\n", "3/15/91", " 3/15/91"},
        {"03/07\n", "3/7/91", " 3/ 7/91"},
        {"10/08\n", "10/8/91", "10/ 8/91"},
        // Two characters at most on each side of the slash.
        {"6.8167/18\n", "67/18/91", "67/18/91"},
        {"3/1506/27\n", "3/15/91", " 3/15/91"},
        {"12/31/91\n", "12/31/91", "12/31/91"}, // the line's own year is not used
        {" 3/15/91 12/31\n", "3/15/91", " 3/15/91"},
        {"ab/ 3/15\n", "", ""}, // only the first slash counts
        {" 3 15 91\n", "", ""},
        {"00/15\n", "", ""},
        {"-1/15\n", "", ""},
        {" 3/00\n", "", ""},
        {" 3/xy\n", "", ""},
        {"99/99\n", "99/99/91", "99/99/91"},
        {"  3/1\n", "3/1/91", " 3/ 1/91"},        // the line end ends the day
        {"     \t3/15\n", "3/15/91", " 3/15/91"}, // a tab before the month
        // White space or a plus sign before one digit, as atoi reads them;
        // any other byte before it, below the plus sign or above 127, makes
        // no number.
        {"+3/+5\n", "3/5/91", " 3/ 5/91"},
        {" 3/\t5\n", "3/5/91", " 3/ 5/91"},
        {"$3/15\n", "", ""},
        {" 3/(5\n", "", ""},
        {std::string("\xE9") + "3/15\n", "", ""},
        {std::string(" 3/\xE9") + "5\n", "", ""},
        // The field is cut after column 91: a slash as its last character
        // has no day, one before it a day of one digit.
        {blanks28 + "12/15\n", "", ""},
        {blanks28 + "3/15\n", "3/1/91", " 3/ 1/91"},
        // A slash as the field's first or second character: the month comes
        // from the field's own characters before it, none or one.
        {"/15  \n", "", ""},
        {"3/15 \n", "3/15/91", " 3/15/91"},
    };
    for (const DateCase& c : cases) {
        SCOPED_TRACE("from column 61 \"" + c.tail + "\"");
        // Digits in columns 59 and 60, outside the date field, so that a
        // month read from before the field would show.
        std::string line = quote_line("IBM", "101.250", "x", "");
        line.resize(58, ' ');
        line += "12" + c.tail;
        Converted r = convert(line);
        if (*c.out) {
            EXPECT_EQ(r.out, std::string("\"IBM\",101.250,\"") + c.out + "\"\r\n");
            EXPECT_EQ(r.echo,
                      std::string("IBM      closed at 101.250    on \"") + c.echo + "\"\r\n");
        } else {
            EXPECT_EQ(r.out, "\"IBM\",101.250\r\n");
            EXPECT_EQ(r.echo, "IBM      quoted at 101.250   \r\n");
        }
        EXPECT_EQ(r.count, 1);
    }
}

TEST_F(ConvertLine, NeedsSixtySixCharactersForADate) {
    const std::string with_lf = quote_line("IBM", "101.250", " 3/1");
    ASSERT_EQ(with_lf.size(), 65u);
    EXPECT_EQ(convert(with_lf).out, "\"IBM\",101.250\r\n");
    const std::string last_65 = quote_line("IBM", "101.250", " 3/15", "");
    ASSERT_EQ(last_65.size(), 65u);
    EXPECT_EQ(convert(last_65).out, "\"IBM\",101.250\r\n");
    const std::string last_66 = quote_line("IBM", "101.250", " 3/15 ", "");
    EXPECT_EQ(convert(last_66).out, "\"IBM\",101.250,\"3/15/91\"\r\n");
    const std::string with_lf_66 = quote_line("IBM", "101.250", " 3/15");
    EXPECT_EQ(convert(with_lf_66).out, "\"IBM\",101.250,\"3/15/91\"\r\n");
}

TEST_F(ConvertLine, TakesTheDateFieldEvenWhereTheNumbersRunIntoIt) {
    std::string line = "IBM      1 2 3";
    line.resize(60, ' ');
    Converted c = convert(line + "  4/15 17 x\n");
    EXPECT_EQ(c.out, "\"IBM\",4.000,\"4/15/91\"\r\n");
    EXPECT_EQ(c.echo, "IBM      closed at 4.000      on \" 4/15/91\"\r\n");
}

struct SymbolCase {
    std::string line;
    const char* out;
    const char* echo;
};

TEST_F(ConvertLine, RemovesBlanksFromTheOutputLineOnly) {
    const SymbolCase cases[] = {
        {quote_line("BRK A", "4"), "\"BRKA\",4.000\r\n", "BRK A    quoted at 4.000     \r\n"},
        {quote_line("BRK\tA", "4"), "\"BRK\tA\",4.000\r\n", "BRK\tA    quoted at 4.000     \r\n"},
        {quote_line("", "4"), "\"\",4.000\r\n", "         quoted at 4.000     \r\n"},
        // A blank taken out of a symbol leaves its control characters.
        {quote_line("A B\tC", "4.5"), "\"AB\tC\",4.500\r\n", "A B\tC    quoted at 4.500     \r\n"},
        // Blanks before the letters, and between them up to a NUL.
        {quote_line(" IBM", "4"), "\"IBM\",4.000\r\n", " IBM     quoted at 4.000     \r\n"},
        {std::string("A B\0     1 2 3 4\n", 18), "\"AB\",4.000\r\n",
         "A B quoted at 4.000     \r\n"},
        {std::string("AB \0     1 2 3 4\n", 18), "\"AB\",4.000\r\n",
         "AB  quoted at 4.000     \r\n"},
        // Bytes with the top bit set are neither blanks nor NULs.
        {quote_line("IBM\xA0\x80", "4"), "\"IBM\xA0\x80\",4.000\r\n",
         "IBM\xA0\x80    quoted at 4.000     \r\n"},
        {"LONGNAMEX1 2 3 4\n", "\"LONGNAME\",4.000\r\n", "LONGNAME quoted at 4.000     \r\n"},
        {"\xC4\xD6\xDC"
         "ABC   1 2 3 4\n",
         "\"\xC4\xD6\xDC"
         "ABC\",4.000\r\n",
         "\xC4\xD6\xDC"
         "ABC   quoted at 4.000     \r\n"},
        // A close longer than the field of 10.
        {quote_line("X", "1234567.5"), "\"X\",1234567.500\r\n",
         "X        quoted at 1234567.500\r\n"},
        {quote_line("X", "-1234567.5", " 3/15"), "\"X\",-1234567.500,\"3/15/91\"\r\n",
         "X        closed at -1234567.500 on \" 3/15/91\"\r\n"},
        // One longer than the 16 bytes that are copied in one piece.
        {quote_line("X", "123456789012345678"), "\"X\",123456790519087104.000\r\n",
         "X        quoted at 123456790519087104.000\r\n"},
        {quote_line("X", "+INF extra words"), "\"X\",+INF\r\n",
         "X        quoted at +INF      \r\n"},
        // A NUL in the symbol or in column 9 ends the symbol, not the line:
        // the numbers are still read from column 10.
        {std::string("IBM\0     125 102.1 100.5 101.2\n", 31), "\"IBM\",101.200\r\n",
         "IBM quoted at 101.200   \r\n"},
        {std::string("IBM     \0"
                     "125 1 2 3\n",
                     19),
         "\"IBM\",3.000\r\n", "IBM      quoted at 3.000     \r\n"},
    };
    for (const SymbolCase& c : cases) {
        SCOPED_TRACE("line \"" + c.line + "\"");
        Converted r = convert(c.line);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.echo, c.echo);
        EXPECT_EQ(r.count, 1);
    }
}

// A close of 20 digits or more is read from all its digits, at every
// level: the 64-bit sum of its digits wraps (2^64 + 1 to 1), and only a
// mantissa of at most 19 digits may take the fast conversion.
TEST_F(ConvertLine, ReadsACloseOfTwentyDigitsAndMoreWhole) {
    const std::pair<const char*, const char*> closes[] = {
        {"18446744073709551617", "18446744073709551616.000"},
        {"36893488147419103233.5", "36893488147419103232.000"},
    };
    for (platform::Level level : test::levels_here()) {
        SCOPED_TRACE(platform::level_name(level));
        test::AtLevel at(level);
        for (auto [close, printed] : closes) {
            SCOPED_TRACE(close);
            Converted r = convert(quote_line("BIG", close));
            EXPECT_EQ(r.out, "\"BIG\"," + std::string(printed) + "\r\n");
            EXPECT_EQ(r.count, 1);
        }
    }
}

} // namespace
} // namespace prixfer
