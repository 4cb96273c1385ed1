// From the names as typed to the run's two files, on a host of files in
// memory: the input name completed and opened, in other letters where
// exactly one file has them, refused where the 8.3 cut would reach another
// file; the output name derived or taken as typed, its file part in
// capitals; an output that is the input refused. Each refusal is said
// once, with the usage lines where they belong, and leaves no input open.
#include "convert/settle_names.h"
#include "platform/fake_host.h"
#include "platform/platform.h"
#include "support/texts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace {

using prixfer::platform::File;

struct Settled {
    bool answer = false;
    std::string in_file;
    std::string out_file;
    std::string said; // on standard output
    bool input_open = false;
    std::string input_bytes; // what a read of the open input brings
};

Settled settle(const std::map<std::string, std::string>& files, const std::string& typed_in,
               const std::string& typed_out, const std::string& unopenable = {}) {
    fake::reset();
    fake::host().files = files;
    if (!unopenable.empty())
        fake::host().faults[unopenable].open = true;
    prixfer::Names names;
    std::memcpy(names.in_file.data(), typed_in.c_str(), typed_in.size() + 1);
    std::memcpy(names.out_file.data(), typed_out.c_str(), typed_out.size() + 1);
    auto in = std::make_unique<File>();
    auto std_out = std::make_unique<File>();
    prixfer::platform::open_stdout(*std_out);
    Settled s;
    s.answer = prixfer::settle_names(names, *in, *std_out);
    s.in_file = names.in_file.data();
    s.out_file = names.out_file.data();
    prixfer::platform::FileState state;
    s.input_open = prixfer::platform::state_of(*in, state);
    if (s.input_open) {
        std::array<char, 120> line;
        while (prixfer::platform::read_line(*in, line) != 0)
            s.input_bytes += line.data();
        prixfer::platform::close(*in);
    }
    prixfer::platform::close(*std_out);
    s.said = fake::host().out;
    fake::reset();
    return s;
}

class SettleNames : public ::testing::Test {
  protected:
    void SetUp() override { fake::reset(); }
    void TearDown() override { fake::reset(); }
};

TEST_F(SettleNames, NamesCompletedAndTheInputOpened) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> files;
        std::string typed_in;
        std::string typed_out;
        std::string in_file; // as settled and opened
        std::string out_file;
    };
    const Case cases[] = {
        {"the extension added, the output derived",
         {{"IN.RAW", "a\n"}},
         "IN",
         "",
         "IN.RAW",
         "IN.PX"},
        {"a typed output in capitals, its extension as typed",
         {{"in.raw", "a\n"}},
         "in.raw",
         "out.txt",
         "in.raw",
         "OUT.TXT"},
        {"a typed output without an extension stays without",
         {{"in.raw", "a\n"}},
         "in.raw",
         "out",
         "in.raw",
         "OUT"},
        {"only the file part in capitals, after either separator",
         {{"in.raw", "a\n"}},
         "in.raw",
         "a.b/c\\d.px",
         "in.raw",
         "a.b/c\\D.PX"},
        {"the derived output in the input's directory, its file part in capitals",
         {{"data/in.q", "a\n"}},
         "data/in.q",
         "",
         "data/in.q",
         "data/IN.PX"},
        {"leading blanks dropped", {{"IN.RAW", "a\n"}}, "  IN", "", "IN.RAW", "IN.PX"},
        // Where the name as typed names nothing, the cut one is used.
        {"a long name that names nothing: its 8.3 namesake",
         {{"longquot.raw", "a\n"}},
         "longquotes.raw",
         "",
         "longquot.raw",
         "LONGQUOT.PX"},
        {"the one file in other letters",
         {{"data/Quotes.raw", "a\n"}},
         "data/quotes",
         "",
         "data/Quotes.raw",
         "data/QUOTES.PX"},
        {"the file as written, where others differ only in case",
         {{"q.RAW", "a\n"}, {"Q.raw", "b\n"}},
         "q",
         "",
         "q.RAW",
         "Q.PX"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Settled s = settle(c.files, c.typed_in, c.typed_out);
        EXPECT_TRUE(s.answer);
        EXPECT_EQ(s.in_file, c.in_file);
        EXPECT_EQ(s.out_file, c.out_file);
        EXPECT_EQ(s.said, "") << "nothing said";
        EXPECT_TRUE(s.input_open);
        EXPECT_EQ(s.input_bytes, c.files.at(c.in_file)) << "the input is that file";
    }
}

TEST_F(SettleNames, EachRefusalIsSaidOnceAndLeavesNoInputOpen) {
    const std::string usage(test::usage);
    struct Case {
        const char* what;
        std::map<std::string, std::string> files;
        std::string typed_in;
        std::string typed_out;
        std::string said;
        std::string unopenable = ""; // a file there that does not open
    };
    const Case cases[] = {
        {"no such input",
         {{"other.raw", ""}},
         "quotes",
         "",
         "Can't open input file: QUOTES.RAW.\n" + usage},
        {"several in other letters, none as written",
         {{"Q.raw", ""}, {"q.RAW", ""}},
         "q.raw",
         "",
         "Can't open input file: Q.RAW.\n" + usage},
        // Named in capitals, directories and all, as the input is when
        // it does not open.
        {"the one file in other letters does not open",
         {{"data/Quotes.raw", ""}},
         "data/quotes",
         "",
         "Can't open input file: DATA/QUOTES.RAW.\n" + usage,
         "data/Quotes.raw"},
        {"a lone neighbour of the same length in other letters",
         {{"b.raw", ""}},
         "a",
         "",
         "Can't open input file: A.RAW.\n" + usage},
        // The name as typed names a file that the 8.3 cut would miss.
        {"the long name as typed names a file",
         {{"longquotes.raw", ""}, {"longquot.raw", ""}},
         "longquotes.raw",
         "",
         "Input file name does not fit 8.3: longquotes.raw.\n" + usage},
        {"the long name names a file once .RAW is added",
         {{"longquotes.RAW", ""}},
         "longquotes",
         "",
         "Input file name does not fit 8.3: longquotes.\n" + usage},
        {"the long name names a file in other letters",
         {{"LongQuotes.Raw", ""}},
         "longquotes.raw",
         "",
         "Input file name does not fit 8.3: longquotes.raw.\n" + usage},
        {"the long name after blanks names a file",
         {{"longquotes.raw", ""}},
         "  longquotes.raw",
         "",
         "Input file name does not fit 8.3:   longquotes.raw.\n" + usage},
        {"the long name as typed, without an extension, names a file",
         {{"longquotes", ""}},
         "  longquotes",
         "",
         "Input file name does not fit 8.3:   longquotes.\n" + usage},
        {"the input's name derives the output",
         {{"Q.PX", ""}},
         "Q.PX",
         "",
         "Output file is the input file: Q.PX.\n"},
        {"the input's name typed twice",
         {{"Q.RAW", ""}},
         "Q.RAW",
         "q.raw",
         "Output file is the input file: Q.RAW.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Settled s = settle(c.files, c.typed_in, c.typed_out, c.unopenable);
        EXPECT_FALSE(s.answer);
        EXPECT_EQ(s.said, test::crlf(c.said));
        EXPECT_FALSE(s.input_open);
    }
}

} // namespace
