// The standard streams a run may be given: not open at all, where
// /dev/null is there and where it is not; non-blocking; and a terminal
// that shows each echo line as its quote is converted. Whatever they are,
// no stream takes the place of a file, and the input stays.
#include "file_checks.h"
#include "run_program.h"
#include "support/inputs.h"
#include "support/texts.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace e2e {
namespace {

// With standard input not open, the first file the program opens would
// get its descriptor; no key can come, so the answer is N, nothing is
// echoed, and the input is neither read as keys nor touched. So also where
// there is no /dev/null to hold the descriptor with (an empty /dev in a
// mount namespace of the run's own).
TEST(Streams, PromptWithStandardInputClosedIsAnsweredNo) {
    struct Case {
        const char* what;
        std::string input; // holds a Y or a y that must not answer
        bool bare_dev;
    };
    const Case cases[] = {
        {"with /dev/null", quote_line("Y", "1.500") + ibm, false},
        {"without /dev/null", "Symbol    Volume      High       Low     Close\n" + ibm, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.bare_dev && !can_enter(enter_bare_dev)) {
            std::printf("[ skipped  ] %s: a mount namespace with an empty /dev needs root\n",
                        c.what);
            continue;
        }
        for (const auto& args :
             std::vector<std::vector<std::string>>{{"QUOTES.RAW"}, {"-D", "QUOTES.RAW"}}) {
            SCOPED_TRACE(testing::PrintToString(args));
            TempDir dir;
            dir.write("QUOTES.RAW", c.input);
            dir.write("QUOTES.PX", old_px);
            Launch s;
            s.args = args;
            s.stdin_closed = true;
            if (c.bare_dev)
                s.enter = enter_bare_dev;
            Outcome r = run(dir, s);
            EXPECT_EQ(r.out, crlf(std::string(banner) + prompt("QUOTES.PX") + "\n\n"));
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(entries(dir), (std::vector<std::string>{"QUOTES.PX", "QUOTES.RAW"}));
            expect_bytes(dir, "QUOTES.PX", old_px);
            expect_bytes(dir, "QUOTES.RAW", c.input);
        }
    }
}

TEST(Streams, ConversionWithoutPromptNeedsNoStandardInput) {
    TempDir dir;
    dir.write("QUOTES.RAW", ibm);
    Launch s;
    s.args = {"-D", "QUOTES.RAW"};
    s.stdin_closed = true;
    Outcome r = run(dir, s);
    EXPECT_EQ(r.out, crlf(std::string(banner) + "\n" + ibm_echo + summary(1, "QUOTES.PX")));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(dir.list(), std::vector<std::string>{"QUOTES.PX"});
    EXPECT_EQ(dir.read("QUOTES.PX"), ibm_out);
}

// With standard input and output not open, the input and the output file
// could take their descriptors. Standard output cannot be written, which
// makes the run a failure, so the input stays even under -D; and the
// output file holds the converted quotes and nothing else, also once more
// echo lines than fit any buffer have been printed.
TEST(Streams, ClosedStandardOutputFailsTheRunAndSpoilsNoFile) {
    const std::string input = many(ibm, 5000);
    const std::string converted = many(ibm_out, 5000);
    TempDir dir;
    dir.write("QUOTES.RAW", input);
    Launch s;
    s.args = {"-D", "QUOTES.RAW"};
    s.stdin_closed = true;
    s.stdout_closed = true;
    Outcome r = run(dir, s);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(dir.read("QUOTES.PX") == converted)
        << "QUOTES.PX begins " << testing::PrintToString(dir.read("QUOTES.PX").substr(0, 80));
    EXPECT_EQ(dir.read("QUOTES.RAW"), input);
}

// A closed standard error is held on the null device, so the input file,
// opened next, does not take its number: the answer's echo, which goes to
// standard error without a terminal, cannot reach the input.
TEST(Streams, ClosedStandardErrorIsHeldOnTheNullDevice) {
    TempDir dir;
    dir.write("QUOTES.RAW", ibm);
    dir.write("QUOTES.PX", old_px);
    Launch s;
    s.args = {"QUOTES.RAW"};
    s.keys = "xn";
    s.keys_held = true;
    s.stderr_closed = true;
    Running prog(dir, s);
    // Once the question is out, the program waits for its key.
    const std::string asked = crlf(std::string(banner) + prompt("QUOTES.PX"));
    prog.read_out(asked.size());
    EXPECT_EQ(prog.out(), asked);
    std::string fd2 = "/proc/" + std::to_string(prog.pid()) + "/fd/2";
    char buf[256];
    ssize_t n = ::readlink(fd2.c_str(), buf, sizeof buf);
    EXPECT_EQ(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0), "/dev/null");
    prog.release_keys();
    Outcome r = prog.finish();
    EXPECT_EQ(r.out, asked + crlf("\n\n"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(dir.read("QUOTES.RAW"), ibm);
    EXPECT_EQ(dir.read("QUOTES.PX"), old_px);
}

TEST(Streams, WithoutDevNullClosedStandardOutputNeverReachesThePriceFile) {
    if (!can_enter(enter_bare_dev))
        GTEST_SKIP() << "skipped: a mount namespace with an empty /dev needs root";
    const std::string input = many(ibm, 5000);
    TempDir dir;
    dir.write("QUOTES.RAW", input);
    Launch s;
    s.args = {"-D", "QUOTES.RAW"};
    s.stdin_closed = true;
    s.stdout_closed = true;
    s.enter = enter_bare_dev;
    Outcome r = run(dir, s);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
    expect_bytes(dir, "QUOTES.PX", many(ibm_out, 5000), "holds the prices and nothing else");
    expect_bytes(dir, "QUOTES.RAW", input);
}

// Left non-blocking, the terminal still waits for the key; and, not read
// for a while, it fills, and the echo waits for room.
TEST(Streams, NonBlockingTerminalWaitsForTheKeyAndForRoom) {
    const int count = 5000;
    TempDir dir;
    dir.write("QUOTES.RAW", many(ibm, count));
    dir.write("QUOTES.PX", old_px);
    Terminal t(dir, {"QUOTES.RAW"}, {}, Terminal::Start::session_leader, {}, true);
    t.wait_for(crlf(prompt("QUOTES.PX")));
    t.press('x');
    t.press('y');
    pause_ms(300);
    EXPECT_EQ(t.finish(), 0);
    const std::string expected = crlf(std::string(banner) + prompt("QUOTES.PX")) + "\aY" +
                                 crlf("\n" + many(ibm_echo, count) + summary(count, "QUOTES.PX"));
    EXPECT_TRUE(t.shown() == expected)
        << "shown " << t.shown().size() << " bytes of " << expected.size() << ", ending "
        << testing::PrintToString(
               t.shown().substr(t.shown().size() - std::min<std::size_t>(t.shown().size(), 80)));
    expect_line_mode(t.settings());
    expect_bytes(dir, "QUOTES.PX", many(ibm_out, count));
}

TEST(Streams, NonBlockingPipesWait) {
    const std::string bells(70000, '\a');
    struct Case {
        const char* what;
        std::function<void(Launch&)> set;
        Pace pace;
        bool old; // an old price file, the question asked
        std::string err;
    };
    const std::vector<Case> cases = {
        {"standard input, the key late",
         [](Launch& s) {
             s.nonblocking_in = true;
             s.keys = "y";
             s.keys_after_ms = 200;
         },
         {},
         true,
         "Y"},
        {"standard output, read slowly",
         [](Launch& s) { s.nonblocking_out = true; },
         {200, 1, 4096},
         false,
         ""},
        // Without a terminal the bells go to standard error: more of them
        // than its pipe holds.
        {"standard error, read slowly",
         [&](Launch& s) {
             s.nonblocking_err = true;
             s.keys = std::string(bells.size(), 'x') + "y";
         },
         {200, 1, 4096},
         true,
         bells + "Y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("QUOTES.RAW", lots_in);
        if (c.old)
            dir.write("QUOTES.PX", old_px);
        Launch s;
        s.args = {"QUOTES.RAW"};
        c.set(s);
        Outcome r = run(dir, s, c.pace);
        const std::string expected = crlf(std::string(banner) + (c.old ? prompt("QUOTES.PX") : "") +
                                          "\n" + lots_echo + summary(lots, "QUOTES.PX"));
        EXPECT_TRUE(r.out == expected)
            << "standard output: " << r.out.size() << " bytes of " << expected.size();
        EXPECT_TRUE(r.err == c.err)
            << "standard error: " << r.err.size() << " bytes of " << c.err.size();
        EXPECT_EQ(r.status, 0);
        expect_bytes(dir, "QUOTES.PX", lots_out);
    }
}

// On a terminal each echo line is shown as its quote is converted, not
// once a block is full or the input at its end: the first is there while
// the input, a named pipe, still holds the second back.
TEST(Streams, EchoLineReachesATerminalAsItsQuoteIsConverted) {
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.at("IN.RAW").c_str(), 0644), 0);
    Terminal t(dir, {"IN.RAW"});
    // Opened once the program opens it for reading: until then there is no
    // reader, and the open is refused.
    int input = -1;
    const Clock::time_point deadline = Clock::now() + time_limit;
    while ((input = ::open(dir.at("IN.RAW").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 &&
           errno == ENXIO && Clock::now() < deadline)
        pause_ms(5);
    ASSERT_GE(input, 0) << "prixfer never opened its input";
    EXPECT_EQ(::write(input, ibm.data(), ibm.size()), static_cast<ssize_t>(ibm.size()));
    t.wait_for(crlf(ibm_echo));
    EXPECT_EQ(::write(input, xom.data(), xom.size()), static_cast<ssize_t>(xom.size()));
    ::close(input);
    EXPECT_EQ(t.finish(), 0);
    EXPECT_EQ(t.shown(),
              crlf(std::string(banner) + "\n" + ibm_echo + xom_echo + summary(2, "IN.PX")));
    EXPECT_EQ(dir.read("IN.PX"), ibm_out + xom_out);
}

} // namespace
} // namespace e2e
