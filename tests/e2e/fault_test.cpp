// Faults around a run: standard streams that are not open at all, signals
// while the program waits for a key on a terminal, and an input of 2 GiB.
// After each, the files are as they should be, the input above all.
#include "run_program.h"
#include "texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace e2e {
namespace {

const std::string ibm = quote_line("IBM", "101.250");
const std::string ibm_out = crlf("\"IBM\",101.250\n");
const std::string ibm_echo = "IBM      quoted at 101.250   \n";
const std::string xom = quote_line("XOM", "53.875");
const std::string xom_out = crlf("\"XOM\",53.875\n");
const std::string xom_echo = "XOM      quoted at 53.875    \n";
const std::string old_px = "\"OLD\",1.000\r\n";

// What a run started by spawn() gave: standard output (only its last
// bytes, when a limit is set), its size, standard error, the status as
// the shell shows it, and the program's peak resident memory.
struct Outcome {
    std::string out;
    unsigned long long out_size = 0;
    std::string err;
    int status = -1;
    long peak_rss_kib = 0;
};

// Runs the program in dir with args, for what run() cannot set up: with
// standard input or output not open at all, or with an output too large to
// keep. Open streams are pipes (standard input one that is at its end).
Outcome spawn(const TempDir& dir, const std::vector<std::string>& args, bool stdin_open,
              bool stdout_open, std::size_t keep_out = std::string::npos,
              std::chrono::seconds limit = time_limit) {
    // The pipes below must not take the place of a standard stream that
    // this process itself lacks.
    for (int fd = 0; fd < 3; ++fd)
        if (::fcntl(fd, F_GETFD) < 0)
            ::open("/dev/null", O_RDWR);
    int in[2];
    int out[2];
    int err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 ||
        ::pipe2(err, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe failed";
        return {};
    }
    ::close(in[1]);

    pid_t pid = start(dir, args, stdin_open ? in[0] : -1, stdout_open ? out[1] : -1, err[1]);
    for (int fd : {in[0], out[1], err[1]})
        ::close(fd);
    Pipes pipes;
    pipes.out = out[0];
    pipes.err = err[0];
    Result r;
    Outcome o;
    const Clock::time_point deadline = Clock::now() + limit;
    // Read in pieces of twice what is kept, dropping all but the last bytes
    // after each.
    const std::size_t piece = keep_out == std::string::npos ? keep_out : 2 * keep_out;
    while (pid > 0 && (pipes.out >= 0 || pipes.err >= 0) && exchange(pipes, r, deadline, piece))
        if (r.out.size() > keep_out) {
            o.out_size += r.out.size() - keep_out;
            r.out.erase(0, r.out.size() - keep_out);
        }
    for (int fd : {pipes.out, pipes.err})
        if (fd >= 0)
            ::close(fd);
    rusage usage{};
    o.status = wait_end(pid, deadline, &usage);
    o.out_size += r.out.size();
    o.out = std::move(r.out);
    o.err = std::move(r.err);
    o.peak_rss_kib = usage.ru_maxrss;
    return o;
}

// With standard input not open, the first file the program opens would
// get its descriptor; no key can come, so the answer is N, nothing is
// echoed, and the input is neither read as keys nor touched.
TEST(ClosedStreams, PromptWithStandardInputClosedIsAnsweredNo) {
    // The input begins with a Y, which must not be taken for the answer.
    const std::string input = quote_line("Y", "1.500") + ibm;
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"QUOTES.RAW"}, {"-D", "QUOTES.RAW"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        TempDir dir;
        dir.write("QUOTES.RAW", input);
        dir.write("QUOTES.PX", old_px);
        Outcome r = spawn(dir, args, false, true);
        EXPECT_EQ(r.out, crlf(std::string(banner) + prompt("QUOTES.PX") + "\n\n"));
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(dir.read("QUOTES.PX"), old_px);
        EXPECT_EQ(dir.read("QUOTES.RAW"), input);
    }
}

TEST(ClosedStreams, ConversionWithoutPromptNeedsNoStandardInput) {
    TempDir dir;
    dir.write("QUOTES.RAW", ibm);
    Outcome r = spawn(dir, {"-D", "QUOTES.RAW"}, false, true);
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
TEST(ClosedStreams, ClosedStandardOutputFailsTheRunAndSpoilsNoFile) {
    std::string input;
    std::string converted;
    for (int i = 0; i < 5000; ++i) {
        input += ibm;
        converted += ibm_out;
    }
    TempDir dir;
    dir.write("QUOTES.RAW", input);
    Outcome r = spawn(dir, {"-D", "QUOTES.RAW"}, false, false);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(dir.read("QUOTES.PX") == converted)
        << "QUOTES.PX begins " << testing::PrintToString(dir.read("QUOTES.PX").substr(0, 80));
    EXPECT_EQ(dir.read("QUOTES.RAW"), input);
}

// Signals other than SIGTERM that end a program waiting on a terminal: the
// terminal's hang-up, and an interrupt sent from elsewhere (the interrupt
// key itself arrives as a key).
TEST(Signals, EndingWhileWaitingForAKeyRestoresTheTerminalAndTouchesNoFile) {
    for (int sig : {SIGHUP, SIGINT}) {
        SCOPED_TRACE(sig);
        TempDir dir;
        dir.write("QUOTES.RAW", ibm);
        dir.write("QUOTES.PX", old_px);
        Terminal t(dir, {"-D", "QUOTES.RAW"});
        t.wait_for(crlf(prompt("QUOTES.PX")));
        t.send_signal(sig);
        EXPECT_EQ(t.finish(), 128 + sig);
        EXPECT_EQ(t.shown(), crlf(std::string(banner) + prompt("QUOTES.PX")));
        expect_line_mode(t.settings());
        EXPECT_EQ(dir.read("QUOTES.PX"), old_px);
        EXPECT_EQ(dir.read("QUOTES.RAW"), ibm);
    }
}

// A closed standard error is held on the null device, so the input file,
// opened next, does not take its number: the answer's echo, which goes to
// standard error without a terminal, cannot reach the input.
TEST(ClosedStreams, ClosedStandardErrorIsHeldOnTheNullDevice) {
    TempDir dir;
    dir.write("QUOTES.RAW", ibm);
    dir.write("QUOTES.PX", old_px);
    int keys[2];
    int out[2];
    ASSERT_EQ(::pipe2(keys, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    pid_t pid = start(dir, {"QUOTES.RAW"}, keys[0], out[1], -1);
    ::close(keys[0]);
    ::close(out[1]);
    // Once the question is out, the program waits for its key.
    const std::string asked = crlf(std::string(banner) + prompt("QUOTES.PX"));
    std::string shown = read_from(out[0], asked.size(), Clock::now() + time_limit);
    EXPECT_EQ(shown, asked);
    std::string fd2 = "/proc/" + std::to_string(pid) + "/fd/2";
    char buf[256];
    ssize_t n = ::readlink(fd2.c_str(), buf, sizeof buf);
    EXPECT_EQ(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0), "/dev/null");
    EXPECT_EQ(::write(keys[1], "xn", 2), 2);
    ::close(keys[1]);
    shown += read_from(out[0], std::string::npos, Clock::now() + time_limit);
    ::close(out[0]);
    EXPECT_EQ(shown, asked + crlf("\n\n"));
    EXPECT_EQ(wait_end(pid, Clock::now() + time_limit), 0);
    EXPECT_EQ(dir.read("QUOTES.RAW"), ibm);
    EXPECT_EQ(dir.read("QUOTES.PX"), old_px);
}

std::string many(const std::string& line, int n) {
    std::string text;
    for (int i = 0; i < n; ++i)
        text += line;
    return text;
}

// Two runs started together onto one new name: only one writes it. The
// other either finds it and asks (and, its standard input at its end,
// declines), or finds it missing and is refused the name once it has been
// taken: at the open, or once converted, as it would give its file the
// name. Without a name that is given only where it is free, both write,
// the second's file over the first's, and neither asks.
TEST(Races, OfTwoRunsOntoOneNewNameOnlyOneWritesIt) {
    TempDir dir;
    const std::string outs[2] = {crlf("\"ONE\",1.000\n"), crlf("\"TWO\",2.000\n")};
    dir.write("S1.RAW", quote_line("ONE", "1.000"));
    dir.write("S2.RAW", quote_line("TWO", "2.000"));
    const std::string refused =
        crlf(std::string(banner) + "\n" + "Can't open output file: RACE.PX.\n");
    const std::string refused_at_the_end[2] = {
        crlf(std::string(banner) + "\n" + "ONE      quoted at 1.000     \n" +
             "Can't write output file: RACE.PX.\n"),
        crlf(std::string(banner) + "\n" + "TWO      quoted at 2.000     \n" +
             "Can't write output file: RACE.PX.\n")};
    const std::string declined = crlf(std::string(banner) + prompt("RACE.PX") + "\n\n");
    int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    int refusals = 0;
    for (int attempt = 0; attempt < 300; ++attempt) {
        SCOPED_TRACE(attempt);
        ::unlink(dir.at("RACE.PX").c_str());
        pid_t runs[2];
        for (int i = 0; i < 2; ++i) {
            std::string log = dir.at("LOG" + std::to_string(i));
            int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            std::string input = "S";
            input += std::to_string(i + 1) + ".RAW";
            runs[i] = start(dir, {input, "RACE.PX"}, null, out, out);
            ::close(out);
        }
        int writer = -1;
        for (int i = 0; i < 2; ++i) {
            int status = wait_end(runs[i], Clock::now() + time_limit);
            std::string log = dir.read("LOG" + std::to_string(i));
            if (log.find("quotes written") != std::string::npos) {
                ASSERT_EQ(writer, -1) << "both runs wrote RACE.PX";
                ASSERT_EQ(status, 0);
                writer = i;
            } else if (status == 1) {
                if (log != refused) {
                    ASSERT_EQ(log, refused_at_the_end[i]);
                }
                ++refusals;
            } else {
                ASSERT_EQ(status, 0);
                ASSERT_EQ(log, declined);
            }
        }
        ASSERT_NE(writer, -1) << "neither run wrote RACE.PX";
        ASSERT_EQ(dir.read("RACE.PX"), outs[writer]);
    }
    ::close(null);
    std::printf("[ measured ] 300 races, %d refused the file that appeared\n", refusals);
}

// A pipe whose reader has gone fails the write; it must not end the run
// unreported. Enough quotes for several writes, past what a pipe holds.
const std::string lots = many(ibm, 20000);
const std::string lots_out = many(ibm_out, 20000);

// Its reader takes the first bytes of a named pipe and leaves: the failed
// write of the output file is reported, and the input stays.
TEST(Pipes, OutputToANamedPipeWhoseReaderLeavesIsAFailedWrite) {
    TempDir dir;
    dir.write("B.RAW", lots);
    ASSERT_EQ(::mkfifo(dir.at("OUTF").c_str(), 0644), 0);
    // Opened before the program opens it for writing, so that its open
    // never waits; left after 100 bytes or when none come in time.
    int reader = ::open(dir.at("OUTF").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    std::thread leaves([reader] {
        read_from(reader, 100, Clock::now() + time_limit);
        ::close(reader);
    });
    Result r = run(dir, {"-D", "B.RAW", "OUTF"}, "y");
    leaves.join();
    const std::string head = crlf(std::string(banner) + prompt("OUTF") + "\n");
    const std::string message = crlf("Can't write output file: OUTF.\n");
    EXPECT_EQ(r.out.substr(0, head.size()), head);
    ASSERT_GE(r.out.size(), message.size());
    EXPECT_EQ(r.out.find(message), r.out.size() - message.size()) << "reported once, at the end";
    EXPECT_EQ(r.err, "Y");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(dir.read("B.RAW") == lots) << "the input is kept";
}

// On a terminal each echo line is shown as its quote is converted, not
// once a block is full or the input at its end: the first is there while
// the input, a named pipe, still holds the second back.
TEST(Pipes, EchoLineReachesATerminalAsItsQuoteIsConverted) {
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.at("IN.RAW").c_str(), 0644), 0);
    Terminal t(dir, {"IN.RAW"});
    // Opened once the program opens it for reading: until then there is no
    // reader, and the open is refused.
    int input = -1;
    const Clock::time_point deadline = Clock::now() + time_limit;
    while ((input = ::open(dir.at("IN.RAW").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 &&
           errno == ENXIO && Clock::now() < deadline)
        ::poll(nullptr, 0, 5);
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

// Standard output to a pipe whose reader leaves: the conversion goes on,
// the price file is complete, the run fails, and under -D the input stays.
TEST(Pipes, StandardOutputToAPipeThatClosesFailsTheRunButNotTheFile) {
    TempDir dir;
    dir.write("B.RAW", lots);
    int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    pid_t pid = start(dir, {"-D", "B.RAW"}, null, out[1], null);
    ::close(out[1]);
    ::close(null);
    const std::string head = read_from(out[0], 100, Clock::now() + time_limit);
    ::close(out[0]);
    EXPECT_EQ(head, crlf(std::string(banner) + "\n" + many(ibm_echo, 10)).substr(0, head.size()));
    EXPECT_EQ(wait_end(pid, Clock::now() + time_limit), 1);
    EXPECT_TRUE(dir.read("B.PX") == lots_out)
        << "B.PX has " << dir.read("B.PX").size() << " bytes of " << lots_out.size();
    EXPECT_TRUE(dir.read("B.RAW") == lots) << "the input is kept";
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

// Once the question is answered, its handlers of the stop signals are
// gone: a stop during the conversion stops the program as any other, and
// continued it goes on without touching the terminal. The terminal, not
// read, holds the run within its conversion.
TEST(Signals, StopDuringTheConversionLeavesTheTerminalAsItWas) {
    TempDir dir;
    dir.write("QUOTES.RAW", lots);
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
    ::poll(nullptr, 0, 100);
    t.press('y');
    EXPECT_EQ(t.finish(), 0);
    EXPECT_EQ(t.shown(), crlf(std::string(banner) + prompt("QUOTES.PX")) + "Y" +
                             crlf("\n" + ibm_echo + summary(1, "QUOTES.PX")));
    EXPECT_EQ(dir.read("QUOTES.PX"), ibm_out);
}

// Run by make test-big, not by make test: a 2 GiB input, its offsets past
// what 31 bits hold, converted with the right count and every output byte
// right, while the program's memory stays that of a small input.
TEST(BigInput, DISABLED_TwoGiBConvertedInConstantMemory) {
    const std::string year = year_for(3);
    // A block of lines: a dated quote, a quote with CR LF, a heading and a
    // blank line that are skipped, and a line of 130 characters whose
    // first 119 make a quote and whose rest is skipped.
    std::string long_line = quote_line("LONG", "1.000");
    long_line.pop_back();
    long_line.resize(130, ' ');
    const std::string block =
        quote_line("IBM", "101.250", " 3/15/91") + crlf(quote_line("XOM", "53.875")) +
        "Symbol    Volume      High       Low     Close\n\n" + long_line + "\n";
    const std::string block_out =
        crlf("\"IBM\",101.250,\"3/15/" + year + "\"\n\"XOM\",53.875\n" + "\"LONG\",1.000\n");
    const std::string block_echo =
        crlf("IBM      closed at 101.250    on \" 3/15/" + year +
             "\"\nXOM      quoted at 53.875    \n" + "LONG     quoted at 1.000     \n");
    constexpr unsigned long long two_gib = 2ULL << 30;
    const unsigned long long blocks = (two_gib + block.size() - 1) / block.size();
    const unsigned long long count = 3 * blocks;

    TempDir dir;
    struct statvfs fs {};
    ASSERT_EQ(::statvfs(dir.path().c_str(), &fs), 0);
    const unsigned long long free_bytes =
        static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize;
    const unsigned long long needed = blocks * (block.size() + block_out.size()) + (256ULL << 20);
    if (free_bytes < needed)
        GTEST_SKIP() << "skipped: a 2 GiB input and its output need " << (needed >> 20)
                     << " MiB in " << dir.path() << ", which has " << (free_bytes >> 20)
                     << " MiB free";

    const Clock::time_point started = Clock::now();
    {
        std::string chunk;
        for (int i = 0; i < 4096; ++i)
            chunk += block;
        std::ofstream f(dir.at("BIG.RAW"), std::ios::binary);
        for (unsigned long long done = 0; done < blocks; done += 4096) {
            std::size_t n =
                static_cast<std::size_t>(std::min<unsigned long long>(4096, blocks - done));
            f.write(chunk.data(), static_cast<std::streamsize>(n * block.size()));
        }
        ASSERT_TRUE(f.flush()) << "cannot write " << dir.at("BIG.RAW");
    }
    const double generated = std::chrono::duration<double>(Clock::now() - started).count();

    const Clock::time_point run_started = Clock::now();
    const std::string tail = crlf(summary(static_cast<long>(count), "BIG.PX"));
    Outcome r = spawn(dir, {"BIG.RAW"}, true, true, tail.size(), std::chrono::minutes(30));
    const double ran = std::chrono::duration<double>(Clock::now() - run_started).count();
    std::printf("[ measured ] input %llu bytes, %llu quotes; generated in %.1f s, converted in "
                "%.1f s; peak resident memory of prixfer %ld KiB\n",
                blocks * block.size(), count, generated, ran, r.peak_rss_kib);

    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, tail);
    EXPECT_EQ(r.out_size,
              crlf(std::string(banner) + "\n").size() + blocks * block_echo.size() + tail.size());
    // Constant memory: what a run over a few lines takes, far below the input.
    EXPECT_LT(r.peak_rss_kib, 16 * 1024);

    std::ifstream out(dir.at("BIG.PX"), std::ios::binary);
    std::string expected;
    for (int i = 0; i < 4096; ++i)
        expected += block_out;
    std::string got(expected.size(), '\0');
    unsigned long long checked = 0;
    while (checked < blocks) {
        std::size_t n =
            static_cast<std::size_t>(std::min<unsigned long long>(4096, blocks - checked));
        std::size_t bytes = n * block_out.size();
        ASSERT_TRUE(out.read(got.data(), static_cast<std::streamsize>(bytes)))
            << "BIG.PX ends after " << checked << " blocks of " << blocks;
        ASSERT_TRUE(std::equal(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(bytes),
                               expected.begin()))
            << "BIG.PX differs within block " << checked << " to " << checked + n;
        checked += n;
    }
    EXPECT_EQ(out.peek(), std::char_traits<char>::eof()) << "BIG.PX holds more than the quotes";
    struct stat st {};
    ASSERT_EQ(::stat(dir.at("BIG.RAW").c_str(), &st), 0);
    EXPECT_EQ(static_cast<unsigned long long>(st.st_size), blocks * block.size());
}

} // namespace
} // namespace e2e
