// Signals: those that end a run during its conversion or at its question,
// those ignored when it started, and the stops of a shell's job. A run
// ended removes what it made and keeps the old price file and the input;
// one at the question puts the terminal back as it found it.
#include "file_checks.h"
#include "run_program.h"
#include "support/inputs.h"
#include "support/texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace e2e {
namespace {

std::string signal_name(int sig) {
    return std::to_string(sig) + " " + ::strsignal(sig);
}

// Every signal whose default action ends the process, but SIGKILL, which
// nothing can catch, and SIGPIPE and SIGXFSZ, whose failed writes a run
// reports instead. Under an emulator only the common asynchronous ones:
// the emulator takes the faults and the real-time signals for its own.
std::vector<int> ending_signals() {
    std::vector<int> sigs = {SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGUSR1,
                             SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO};
#ifdef SIGPWR
    sigs.push_back(SIGPWR);
#endif
#ifndef PRIXFER_EMULATOR
    for (int sig : {SIGABRT, SIGSYS, SIGXCPU, SIGILL, SIGTRAP, SIGBUS, SIGFPE, SIGSEGV})
        sigs.push_back(sig);
#ifdef SIGSTKFLT
    sigs.push_back(SIGSTKFLT);
#endif
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
        sigs.push_back(sig);
#endif
    return sigs;
}

// ---------------------------------------------------------------------------
// During the conversion.

// The run is stopped with more than half a megabyte of echo read, when
// blocks of prices have been written; a new price file goes with it, and
// an old one stays as it was, as it is all through the run. SIGKILL
// cannot be handled: what it leaves is a hidden file beside the name,
// never a cut price file under it, and an old price file as it was.
TEST(Signals, EndingSignalMidRunRemovesWhatTheRunMade) {
    const std::string input = many(ibm, 2 * lots);
    std::vector<int> sigs = ending_signals();
    sigs.push_back(SIGKILL);
    for (int sig : sigs) {
        for (bool old : {false, true}) {
            SCOPED_TRACE(signal_name(sig) + (old ? ", an old price file" : ", a new name"));
            TempDir dir;
            dir.write("QUOTES.RAW", input);
            if (old)
                dir.write("QUOTES.PX", old_px);
            const auto before = entries(dir);
            Launch s;
            s.args = {"-D", "QUOTES.RAW"};
            s.keys = "y";
            Running prog(dir, s);
            // Blocks of prices are written by now.
            ASSERT_TRUE(prog.read_out(512 * 1024));
            if (old) {
                expect_bytes(dir, "QUOTES.PX", old_px, "the old file while the run goes on");
            }
            expect_only_hidden_new_entries(dir, before, {"QUOTES.PX"});
            prog.signal(sig);
            Outcome r = prog.finish();
            EXPECT_EQ(r.status, 128 + sig);
            if (sig == SIGKILL) {
                expect_only_hidden_new_entries(dir, before);
                EXPECT_EQ(dir.has("QUOTES.PX"), old) << "no cut price file under a new name";
            } else {
                EXPECT_EQ(entries(dir), before) << "no price file made, no temporary file left";
            }
            if (old) {
                expect_bytes(dir, "QUOTES.PX", old_px);
            }
            expect_bytes(dir, "QUOTES.RAW", input, "the input is kept");
        }
    }
}

// A dangling link whose target's path is nearly PATH_MAX long, too long
// for a path of a hidden name beside it: its target is made as any new
// name is, beside it under a hidden name, made within its directory, so
// that SIGKILL mid-run leaves no cut price file under the target's name.
TEST(Signals, SigkillLeavesNoCutFileUnderTheLongTargetOfADanglingLink) {
    const std::string input = many(ibm, 2 * lots);
    TempDir dir;
    dir.write("QUOTES.RAW", input);
    std::string deep = dir.path();
    while (deep.size() < PATH_MAX - 12) {
        deep += "/" + std::string(std::min<std::size_t>(200, PATH_MAX - 12 - deep.size()), 'd');
        ASSERT_TRUE(std::filesystem::create_directory(deep));
    }
    const std::string target = deep + "/T.PX";
    ASSERT_EQ(::symlink(target.c_str(), dir.at("LINK.PX").c_str()), 0);
    auto made = [&deep] {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(deep))
            names.push_back(e.path().filename().string());
        return names;
    };
    Launch s;
    s.args = {"-D", "QUOTES.RAW", "LINK.PX"};
    s.keys = "y";
    Running prog(dir, s);
    ASSERT_TRUE(prog.read_out(512 * 1024)); // blocks of prices written by now
    std::vector<std::string> during = made();
    ASSERT_EQ(during.size(), 1u);
    EXPECT_EQ(during[0].rfind(".prixfer-", 0), 0u) << "a hidden file, not " << during[0];
    prog.signal(SIGKILL);
    Outcome r = prog.finish();
    EXPECT_EQ(r.status, 128 + SIGKILL);
    for (const std::string& name : made())
        EXPECT_EQ(name.rfind(".prixfer-", 0), 0u) << "no cut price file: " << name;
    expect_bytes(dir, "QUOTES.RAW", input, "the input is kept");
}

// Ignored when the run started, as by nohup or trap "": the run goes on
// and completes.
TEST(Signals, SignalIgnoredAtTheStartStaysIgnoredMidRun) {
    const std::vector<int> ignored = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1};
    TempDir dir;
    dir.write("QUOTES.RAW", lots_in);
    dir.write("QUOTES.PX", old_px);
    Launch s;
    s.args = {"-D", "QUOTES.RAW"};
    s.keys = "y";
    s.ignored = ignored;
    Running prog(dir, s);
    ASSERT_TRUE(prog.read_out(256 * 1024));
    for (int sig : ignored)
        prog.signal(sig);
    Outcome r = prog.finish();
    EXPECT_TRUE(r.out == crlf(std::string(banner) + prompt("QUOTES.PX") + "\n" + lots_echo +
                              summary(lots, "QUOTES.PX")))
        << "standard output ends " << testing::PrintToString(r.out.substr(r.out.size() - 80));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(entries(dir), std::vector<std::string>{"QUOTES.PX"});
    expect_bytes(dir, "QUOTES.PX", lots_out);
}

// Once the question is answered, its handlers of the stop signals are
// gone: a stop during the conversion stops the program as any other, and
// continued it goes on without touching the terminal. The terminal, not
// read, holds the run within its conversion.
TEST(Signals, StopDuringTheConversionLeavesTheTerminalAsItWas) {
    TempDir dir;
    dir.write("QUOTES.RAW", lots_in);
    dir.write("QUOTES.PX", old_px);
    Terminal t(dir, {"QUOTES.RAW"}, {}, Terminal::Start::foreground_job);
    t.wait_for(crlf(prompt("QUOTES.PX")));
    t.press('y');
    t.wait_for(crlf(ibm_echo));
    const termios before = t.settings();
    t.signal_now(SIGTSTP);
    ASSERT_EQ(t.job_change(), 'T');
    expect_same_settings(before, t.settings());
    t.signal_now(SIGCONT);
    ASSERT_EQ(t.job_change(), 'C');
    EXPECT_EQ(t.finish(), 0);
    expect_same_settings(before, t.settings());
    EXPECT_TRUE(dir.read("QUOTES.PX") == lots_out) << "QUOTES.PX holds the prices";
}

// A run that asks nothing never takes the terminal out of line mode, and
// a signal that ends it has no settings to put back: the terminal stays as
// it was. The terminal, not read, holds the run within its conversion.
TEST(Signals, EndingSignalWithoutAQuestionLeavesTheTerminalAlone) {
    TempDir dir;
    dir.write("QUOTES.RAW", lots_in);
    Terminal t(dir, {"-D", "QUOTES.RAW"});
    const termios before = t.settings();
    t.wait_for(crlf(ibm_echo));
    t.signal_now(SIGTERM);
    EXPECT_EQ(t.finish(), 128 + SIGTERM);
    expect_same_settings(before, t.settings());
    EXPECT_EQ(entries(dir), std::vector<std::string>{"QUOTES.RAW"});
    expect_bytes(dir, "QUOTES.RAW", lots_in);
}

// ---------------------------------------------------------------------------
// At the question, on a terminal.

// A signal that ends the program while it waits for the key: the terminal
// is put back in line mode, and no file is touched. Every ending signal
// under -D (among them the terminal's hang-up, and an interrupt sent from
// elsewhere: the interrupt key itself arrives as a key), and SIGTERM also
// without -D.
TEST(Signals, EndingSignalAtTheQuestionRestoresTheTerminal) {
    struct Case {
        int sig;
        std::vector<std::string> args;
    };
    std::vector<Case> cases;
    for (int sig : ending_signals()) {
#ifdef PRIXFER_EMULATOR
        if (sig == SIGQUIT) // the emulator reports the core dump on the terminal itself
            continue;
#endif
        cases.push_back({sig, {"-D", "QUOTES.RAW"}});
    }
    cases.push_back({SIGTERM, {"QUOTES.RAW"}});
    for (const Case& c : cases) {
        SCOPED_TRACE(signal_name(c.sig) + ", " + testing::PrintToString(c.args));
        TempDir dir;
        dir.write("QUOTES.RAW", ibm);
        dir.write("QUOTES.PX", old_px);
        Terminal t(dir, c.args);
        t.wait_for(crlf(prompt("QUOTES.PX")));
        t.send_signal(c.sig);
        EXPECT_EQ(t.finish(), 128 + c.sig);
        EXPECT_EQ(t.shown(), crlf(std::string(banner) + prompt("QUOTES.PX")));
        expect_line_mode(t.settings());
        EXPECT_EQ(entries(dir), (std::vector<std::string>{"QUOTES.PX", "QUOTES.RAW"}));
        expect_bytes(dir, "QUOTES.PX", old_px);
        expect_bytes(dir, "QUOTES.RAW", ibm);
    }
}

TEST(Signals, SignalIgnoredAtTheStartStaysIgnoredAtTheQuestion) {
    const std::vector<int> ignored = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1};
    TempDir dir;
    dir.write("QUOTES.RAW", ibm);
    dir.write("QUOTES.PX", old_px);
    Launch s;
    s.args = {"-D", "QUOTES.RAW"};
    s.ignored = ignored;
    Terminal t(dir, s);
    t.wait_for(crlf(prompt("QUOTES.PX")));
    for (int sig : ignored) {
        SCOPED_TRACE(signal_name(sig));
        t.send_signal(sig);
        pause_ms(50);
    }
    t.press('y');
    EXPECT_EQ(t.finish(), 0);
    EXPECT_EQ(t.shown(), crlf(std::string(banner) + prompt("QUOTES.PX")) + "Y" +
                             crlf("\n" + ibm_echo + summary(1, "QUOTES.PX")));
    expect_line_mode(t.settings());
    EXPECT_EQ(entries(dir), std::vector<std::string>{"QUOTES.PX"});
    expect_bytes(dir, "QUOTES.PX", ibm_out);
}

// A stop at the question, as from the suspend key of a shell's job (which
// the program itself reads as a key) or a read or write from the
// background: the terminal is the shell's while the program is stopped;
// continued, the program sets its key mode again and waits on, and the key
// then answers the question. Each stop is handled again after the first,
// and a stop that cannot be handled, SIGSTOP, finds the key mode set again
// when the program is continued, whatever the shell set meanwhile.
TEST(Signals, StopWhileWaitingGivesTheTerminalBackAndContinuingWaitsAgain) {
    TempDir dir;
    dir.write("QUOTES.RAW", ibm);
    dir.write("QUOTES.PX", old_px);
    Terminal t(dir, {"-D", "QUOTES.RAW"}, {}, Terminal::Start::foreground_job);
    t.wait_for(crlf(prompt("QUOTES.PX")));
    termios line_mode{};
    for (int sig : {SIGTSTP, SIGTTIN, SIGTTOU, SIGTSTP, SIGSTOP}) {
        SCOPED_TRACE(sig);
        t.send_signal(sig);
        ASSERT_EQ(t.job_change(), 'T');
        // Stopped by SIGSTOP, the program leaves its key mode: the shell sets
        // the settings that the handled stops put back.
        if (sig == SIGSTOP)
            t.set_settings(line_mode);
        line_mode = t.settings();
        expect_line_mode(line_mode);
        t.signal_now(SIGCONT);
        ASSERT_EQ(t.job_change(), 'C');
        ASSERT_TRUE(t.wait_for_key_read()) << "the key mode is set again";
        EXPECT_EQ(t.settings().c_lflag & ECHO, 0u) << "the key is echoed by the terminal";
    }
    t.press('y');
    EXPECT_EQ(t.finish(), 0);
    EXPECT_EQ(t.shown(), crlf(std::string(banner) + prompt("QUOTES.PX")) + "Y" +
                             crlf("\n" + ibm_echo + summary(1, "QUOTES.PX")));
    expect_line_mode(t.settings());
    EXPECT_EQ(dir.list(), std::vector<std::string>{"QUOTES.PX"});
    EXPECT_EQ(dir.read("QUOTES.PX"), ibm_out);
}

// The kernel discards a stop sent to a process group without a parent in
// its session, which could never be continued: the program goes on waiting
// in key mode, and the key answers.
TEST(Signals, StopThatIsDiscardedLeavesTheProgramWaitingForTheKey) {
    TempDir dir;
    dir.write("QUOTES.RAW", ibm);
    dir.write("QUOTES.PX", old_px);
    Terminal t(dir, {"QUOTES.RAW"});
    t.wait_for(crlf(prompt("QUOTES.PX")));
    t.send_signal(SIGTSTP);
    // Handled at once; the pause keeps the key out of the instant at which
    // the terminal is in line mode, where it would be echoed.
    pause_ms(100);
    t.press('y');
    EXPECT_EQ(t.finish(), 0);
    EXPECT_EQ(t.shown(), crlf(std::string(banner) + prompt("QUOTES.PX")) + "Y" +
                             crlf("\n" + ibm_echo + summary(1, "QUOTES.PX")));
    EXPECT_EQ(dir.read("QUOTES.PX"), ibm_out);
}

// `kill %1` of a job that waits at the question in the background: the
// shell sends SIGTERM and SIGCONT. The terminal is the shell's, in the
// modes of its line editor: the job must end without touching it, or it
// stops on SIGTTOU, or puts back the modes it found at the question.
TEST(Signals, TermEndsAJobWaitingInTheBackgroundAtOnce) {
    struct Case {
        const char* what;
        Terminal::Start start;
    };
    const std::vector<Case> cases = {
        {"started in the background", Terminal::Start::background_job},
        {"stopped at the question, the terminal taken back", Terminal::Start::interactive_job},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("QUOTES.RAW", ibm);
        dir.write("QUOTES.PX", old_px);
        Terminal t(dir, {"-D", "QUOTES.RAW"}, {}, c.start);
        t.wait_for(crlf(prompt("QUOTES.PX")));
        // In the background, the question stops the job as it takes the
        // terminal; in the foreground, the stop is sent.
        if (c.start == Terminal::Start::interactive_job)
            t.send_signal(SIGTSTP);
        ASSERT_EQ(t.job_change(), 'T');
        termios shell = t.settings();
        shell.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        t.set_settings(shell);
        t.signal_now(SIGTERM);
        t.signal_now(SIGCONT);
        char change = 0;
        while ((change = t.next_job_change(2000)) == 'C')
            ;
        if (change == 'T') {
            ADD_FAILURE() << "the job stopped again in place of ending";
            t.signal_now(SIGKILL);
        }
        EXPECT_EQ(t.finish(), 128 + SIGTERM);
        EXPECT_EQ(t.shown(), crlf(std::string(banner) + prompt("QUOTES.PX")));
        const termios now = t.settings();
        EXPECT_EQ(now.c_lflag, shell.c_lflag) << "the terminal keeps the shell's modes";
        EXPECT_EQ(now.c_iflag, shell.c_iflag) << "the terminal keeps the shell's modes";
        expect_bytes(dir, "QUOTES.PX", old_px);
        expect_bytes(dir, "QUOTES.RAW", ibm);
    }
}

} // namespace
} // namespace e2e
