// The question before an existing output file is replaced, answered
// through a pipe and on a terminal. Without a terminal the answer's echo
// and the bell go to standard error; on a terminal they are shown right
// after the question.
#include "run_program.h"
#include "support/inputs.h"
#include "support/texts.h"

#include <gtest/gtest.h>

#include <csignal>

namespace e2e {
namespace {

using namespace std::string_literals;

// What follows the question: the line end and the conversion, or, after
// N, the line end and one blank line.
std::string after_answer(bool written) {
    if (!written)
        return "\n\n";
    return "\nIBM      quoted at 101.250   \n" + summary(1, "QUOTES.PX");
}

void expect_files(const TempDir& dir, bool written) {
    EXPECT_EQ(dir.read("QUOTES.PX"), written ? crlf("\"IBM\",101.250\n") : old_px);
    EXPECT_EQ(dir.read("QUOTES.RAW"), ibm);
}

struct Fixture {
    TempDir dir;
    Fixture() {
        dir.write("QUOTES.RAW", ibm);
        dir.write("QUOTES.PX", old_px);
    }
};

TEST(PromptThroughPipe, KeysAreReadFromStandardInput) {
    struct Case {
        const char* what;
        std::optional<std::string> keys; // none: standard input is /dev/null
        std::string err;
        bool written;
    };
    const std::vector<Case> cases = {
        {"y", "y", "Y", true},
        {"Y", "Y", "Y", true},
        {"n", "n", "N", false},
        {"N", "N", "N", false},
        {"only the first answer counts", "nY", "N", false},
        {"other keys ring the bell", "x1 \r\n\x1b\x03\x00\x80\xffy"s, "\a\a\a\a\a\a\a\a\a\aY",
         true},
        {"other keys, then n", "?n", "\aN", false},
        // With no key left to come, the answer is N, and nothing is shown.
        {"an empty pipe", "", "", false},
        {"keys that run out", "qz", "\a\a", false},
        {"/dev/null", std::nullopt, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        Outcome r = c.keys ? run(f.dir, {"QUOTES.RAW"}, *c.keys) : run(f.dir, {"QUOTES.RAW"});
        EXPECT_EQ(r.out, crlf(std::string(banner) + prompt("QUOTES.PX") + after_answer(c.written)));
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 0);
        expect_files(f.dir, c.written);
    }
}

#ifdef _WIN32
TEST(PromptOnTerminal, NeedsAPseudoTerminal) {
    GTEST_SKIP() << "Windows has no pseudo-terminal to run the program on";
}
#else
TEST(PromptOnTerminal, AnswerIsShownRightAfterTheQuestion) {
    struct Case {
        const char* what;
        std::string keys; // pressed one by one, each once the program waits for it
        std::string shown;
        bool written;
    };
    const std::vector<Case> cases = {
        {"y", "y", "Y", true},
        {"N", "N", "N", false},
        // The interrupt, quit, suspend and stop keys arrive as keys, as do
        // Enter, Escape and Delete.
        {"other keys ring the bell", "x1 \r\x03\x1c\x1a\x13\x1b\x7fy", "\a\a\a\a\a\a\a\a\a\aY",
         true},
        {"Ctrl-C, then n", "\x03n", "\aN", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        Terminal t(f.dir, {"QUOTES.RAW"});
        t.wait_for(crlf(prompt("QUOTES.PX")));
        for (char key : c.keys)
            t.press(key);
        EXPECT_EQ(t.finish(), 0);
        EXPECT_EQ(t.shown(), crlf(std::string(banner) + prompt("QUOTES.PX")) + c.shown +
                                 crlf(after_answer(c.written)));
        expect_line_mode(t.settings());
        expect_files(f.dir, c.written);
    }
}

TEST(PromptOnTerminal, KeyTypedAheadAnswersTheQuestion) {
    Fixture f;
    Terminal t(f.dir, {"QUOTES.RAW"}, "y");
    EXPECT_EQ(t.finish(), 0);
    // The terminal echoed the key when it was typed, before the program ran.
    EXPECT_EQ(t.shown(), std::string("y") + crlf(std::string(banner) + prompt("QUOTES.PX")) + "Y" +
                             crlf(after_answer(true)));
    expect_files(f.dir, true);
}

// The answer and the bell go to the terminal itself, not to standard
// error, which may be elsewhere.
TEST(PromptOnTerminal, AnswerGoesToTheTerminalWhereverStandardErrorGoes) {
    Fixture f;
    Terminal t(f.dir, {"QUOTES.RAW"}, {}, Terminal::Start::session_leader, "ERRORS");
    t.wait_for(crlf(prompt("QUOTES.PX")));
    t.press('x');
    t.press('y');
    EXPECT_EQ(t.finish(), 0);
    EXPECT_EQ(t.shown(),
              crlf(std::string(banner) + prompt("QUOTES.PX")) + "\aY" + crlf(after_answer(true)));
    EXPECT_EQ(f.dir.read("ERRORS"), "");
    expect_files(f.dir, true);
}

#endif

} // namespace
} // namespace e2e
