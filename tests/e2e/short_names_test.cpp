// Names cut to 8.3 that would reach a file the user did not name: refused;
// and a long name that names nothing, cut to the file the cut names.
#include "file_checks.h"
#include "run_program.h"
#include "support/inputs.h"
#include "support/texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace e2e {
namespace {

TEST(ShortNames, TypedNameThatTheShortNameWouldMissIsRefused) {
    const std::string dir68(68, 'd');
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::string> files;
        std::string typed;
    };
    const std::vector<Case> cases = {
        {"beside its 8.3 namesake",
         {"-D", "quotes-2026-12-23.raw"},
         {"quotes-2026-12-23.raw", "quotes-2.raw"},
         "quotes-2026-12-23.raw"},
        {"alone",
         {"-D", "quotes-2026-12-23.raw"},
         {"quotes-2026-12-23.raw"},
         "quotes-2026-12-23.raw"},
        {"with an output name",
         {"-D", "quotes-2026-12-23.raw", "out.px"},
         {"quotes-2026-12-23.raw", "quotes-2.raw"},
         "quotes-2026-12-23.raw"},
        {".RAW added", {"-D", "longquotes"}, {"longquotes.RAW", "longquot.raw"}, "longquotes"},
        {".RAW added, the file in other letters",
         {"-D", "LongQuotes"},
         {"longquotes.raw", "longquot.raw"},
         "LongQuotes"},
        // Two files in other letters: neither is the one typed, and the cut
        // name, found in other letters, is no file the user named.
        {"the file in other letters, twice",
         {"-D", "Quotes-2026-12-23.raw"},
         {"QUOTES-2026-12-23.RAW", "quotes-2026-12-23.raw", "QUOTES-2.RAW"},
         "Quotes-2026-12-23.raw"},
        {"named as typed, in other letters",
         {"-D", "Quotes-2026-12-23"},
         {"quotes-2026-12-23", "QUOTES-2.RAW"},
         "Quotes-2026-12-23"},
        {"the extension cut", {"-D", "q.quotes"}, {"q.quotes", "q.quo"}, "q.quotes"},
        // The name as typed, without the .RAW that the completion adds.
        {"named as typed, without an extension",
         {"-D", "quotes-2026-12-23"},
         {"quotes-2026-12-23", "quotes-2.RAW"},
         "quotes-2026-12-23"},
        // Blanks before the name, which the completion drops: the file named
        // as typed is found without them.
        {"after blanks, named as typed without an extension",
         {"-D", "  quotes-2026-12-23"},
         {"quotes-2026-12-23", "quotes-2.RAW"},
         "  quotes-2026-12-23"},
        // The directory part is cut at 65 characters, its separator with it.
        {"the directory cut",
         {"-D", dir68 + "/in.raw"},
         {dir68 + "/in.raw", dir68.substr(0, 65) + "in.raw"},
         dir68 + "/in.raw"},
        // Found in other letters, however short its own name.
        {"one letter, in other letters, the directory cut",
         {"-D", dir68 + "/q"},
         {dir68 + "/Q"},
         dir68 + "/q"},
        // Only blanks go before the name is looked up as typed: a tab
        // stays, as the message shows it.
        {"a tab first", {"-D", "\tLONGNAME1"}, {"\tLONGNAME1"}, "\tLONGNAME1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.make_dir(dir68);
        for (const std::string& f : c.files)
            dir.write(f, ibm);
        const auto before = entries(dir);
        Outcome r = run(dir, c.args, "y");
        EXPECT_EQ(r.out, crlf(std::string(banner) + "Input file name does not fit 8.3: " + c.typed +
                              ".\n" + std::string(usage)));
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(entries(dir), before);
        for (const std::string& f : c.files)
            expect_bytes(dir, f, ibm);
    }
}

// A long name that names nothing is cut as ever, to the file the cut names.
TEST(ShortNames, TypedNameThatNamesNothingFallsBackToTheShortName) {
    struct Case {
        std::vector<std::string> args;
        std::string file;
        std::string out_name;
    };
    const std::vector<Case> cases = {
        {{"-D", "quotes-2026-12-23.raw"}, "quotes-2.raw", "QUOTES-2.PX"},
        {{"-D", "longquotes"}, "longquot.raw", "LONGQUOT.PX"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TempDir dir;
        dir.write(c.file, ibm);
        Outcome r = run(dir, c.args);
        EXPECT_EQ(r.out, crlf(std::string(banner) + "\n" + ibm_echo + summary(1, c.out_name)));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(entries(dir), std::vector<std::string>{c.out_name});
        expect_bytes(dir, c.out_name, ibm_out);
    }
}

} // namespace
} // namespace e2e
