// Quote files converted by the program: the output file and the echo on
// standard output, byte for byte. Years come from today's date, as the
// program takes them.
#include "run_program.h"
#include "support/texts.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace e2e {
namespace {

// Converts input as IN.RAW into IN.PX and checks the run's standard output:
// the banner, one blank line, the echo lines and the summary.
std::string convert(const std::string& input, const std::string& echo, long count) {
    TempDir dir;
    dir.write("IN.RAW", input);
    Outcome r = run(dir, {"IN.RAW"});
    EXPECT_TRUE(r.out == crlf(std::string(banner) + "\n" + echo + summary(count, "IN.PX")))
        << "standard output:\n"
        << (r.out.size() < 2000 ? r.out : r.out.substr(r.out.size() - 200));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    return dir.read("IN.PX");
}

TEST(Conversion, QuoteWithAndWithoutDateField) {
    const std::string dated = quote_line("IBM", "101.250", " 3/15/91");
    ASSERT_EQ(dated.size(), 69u); // 68 characters and the line feed
    const std::string year = year_for(3);

    std::string out = convert(dated + quote_line("IBM", "101.250"),
                              "IBM      closed at 101.250    on \" 3/15/" + year +
                                  "\"\n"
                                  "IBM      quoted at 101.250   \n",
                              2);
    EXPECT_EQ(out, "\"IBM\",101.250,\"3/15/" + year +
                       "\"\r\n"
                       "\"IBM\",101.250\r\n");
}

// Today's month and year (less 1900), as the machine's clock gives them.
std::pair<int, int> this_month() {
    const std::tm tm = test::local_today();
    return {tm.tm_mon + 1, tm.tm_year};
}

// The year comes from the machine's own date, as the program reads it: a
// quote dated in this month takes this year, one dated in the month after,
// still to come, the year before. A run that straddles the turn of a month
// is made again.
TEST(Conversion, QuoteOfThisMonthTakesThisYearAndOfTheNextTheYearBefore) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto [month, year] = this_month();
        std::vector<std::pair<int, int>> dated = {{month, year}}; // the month, the year shown
        if (month < 12)
            dated.push_back({month + 1, year - 1});
        std::string input;
        std::string echo;
        std::string prices;
        for (const auto& [m, y] : dated) {
            const std::string day = std::to_string(m) + "/15";
            input += quote_line("IBM", "101.250", day + "/91"); // long enough for a date
            const std::string shown = day + "/" + std::to_string(y);
            echo += "IBM      closed at 101.250    on \"" + std::string(m < 10 ? " " : "") + shown +
                    "\"\n";
            prices += "\"IBM\",101.250,\"" + shown + "\"\n";
        }
        TempDir dir;
        dir.write("IN.RAW", input);
        Outcome r = run(dir, {"IN.RAW"});
        if (this_month() != std::make_pair(month, year))
            continue;
        SCOPED_TRACE("month " + std::to_string(month));
        EXPECT_EQ(r.out, crlf(std::string(banner) + "\n" + echo +
                              summary(static_cast<long>(dated.size()), "IN.PX")));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(dir.read("IN.PX"), crlf(prices));
        return;
    }
    ADD_FAILURE() << "every run straddled the turn of a month";
}

TEST(Conversion, SingleLines) {
    struct Case {
        const char* what;
        std::string line;
        std::string out; // empty: the line is skipped
        std::string echo;
    };
    const std::vector<Case> cases = {
        // The month comes only from the date field's own characters.
        {"slash as the field's second character", quote_line("IBM", "101.250", "3/15/91"),
         "\"IBM\",101.250,\"3/15/" + year_for(3) + "\"\n",
         "IBM      closed at 101.250    on \" 3/15/" + year_for(3) + "\"\n"},
        {"slash as the field's first character: no month, no date",
         quote_line("IBM", "101.250", "/15/91"), "\"IBM\",101.250\n",
         "IBM      quoted at 101.250   \n"},
        {"a month above 12 is always last year's", quote_line("IBM", "101.250", "13/45"),
         "\"IBM\",101.250,\"13/45/" + year_for(13) + "\"\n",
         "IBM      closed at 101.250    on \"13/45/" + year_for(13) + "\"\n"},
        // An exponent letter without digits ends the number before it,
        // leaving three numbers: no quote.
        {"close 1e", quote_line("IBM", "1e"), "", ""},
        {"close 1e+", quote_line("IBM", "1e+"), "", ""},
        {"close 1e2", quote_line("IBM", "1e2"), "\"IBM\",100.000\n",
         "IBM      quoted at 100.000   \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(convert(c.line, c.echo, c.out.empty() ? 0 : 1), crlf(c.out));
    }
}

TEST(Conversion, CrLfAndBareLfInputsGiveTheSameOutput) {
    const std::string lf = "Symbol    Volume      High       Low     Close                  Date\n"
                           "\n" +
                           quote_line("IBM", "101.250", "               3/15") +
                           "-------- trading halted in KO, no quote --------\n" +
                           quote_line("GE", "70.625", "              12/31") +
                           quote_line("XOM", "53.875");
    const std::string echo = "IBM      closed at 101.250    on \" 3/15/" + year_for(3) + "\"\n" +
                             "GE       closed at 70.625     on \"12/31/" + year_for(12) + "\"\n" +
                             "XOM      quoted at 53.875    \n";
    const std::string expected = "\"IBM\",101.250,\"3/15/" + year_for(3) + "\"\r\n" +
                                 "\"GE\",70.625,\"12/31/" + year_for(12) + "\"\r\n" +
                                 "\"XOM\",53.875\r\n";
    EXPECT_EQ(convert(lf, echo, 3), expected);
    EXPECT_EQ(convert(crlf(lf), echo, 3), expected);
}

TEST(Conversion, NothingAfterCtrlZIsRead) {
    std::string last = quote_line("MSFT", "87.500");
    last.pop_back(); // the Ctrl-Z ends this line
    const std::string input =
        quote_line("IBM", "101.250") + last + "\x1a\n" + quote_line("GE", "70.625") + "\x1a";
    EXPECT_EQ(convert(input,
                      "IBM      quoted at 101.250   \n"
                      "MSFT     quoted at 87.500    \n",
                      2),
              "\"IBM\",101.250\r\n\"MSFT\",87.500\r\n");
}

TEST(Conversion, CountBeyond32767IsShownTruly) {
    constexpr int lines = 40000;
    std::string input;
    std::string echo;
    std::string expected;
    for (int i = 0; i < lines; ++i) {
        input += quote_line("X", "1.500");
        echo += "X        quoted at 1.500     \n";
        expected += "\"X\",1.500\r\n";
    }
    std::string out = convert(input, echo, lines);
    EXPECT_EQ(out.size(), expected.size());
    EXPECT_TRUE(out == expected);
}

} // namespace
} // namespace e2e
