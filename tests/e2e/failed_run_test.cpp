// Runs that fail: a read that fails, a write refused by a limit, a full
// disk or a reader that leaves, an output that cannot be made, standard
// output gone. A price file is there only when it is complete, an old one
// stays as it was, nothing half made is left, and the input stays.
#include "file_checks.h"
#include "run_program.h"
#include "support/inputs.h"
#include "support/texts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace e2e {
namespace {

// A link to a process's own self/mem is an input whose every read fails,
// in a proc file system that the run mounts in the test's directory, in a
// mount namespace of its own.
TEST(FailedRun, FailedReadLeavesNoNewPriceFileAndTheOldOneAsItWas) {
    for (bool old : {false, true}) {
        SCOPED_TRACE(old ? "an old price file, answered y" : "a new name");
        TempDir dir;
        dir.make_dir("proc");
        const std::string proc = dir.at("proc");
        const std::function<bool()> enter = [proc] { return enter_own_proc(proc); };
        if (!can_enter(enter))
            GTEST_SKIP() << "skipped: a proc file system in a mount namespace of the run's own "
                            "needs root; RunFaults on the fake host fails the input's reads "
                            "instead";
        ASSERT_EQ(::symlink("proc/self/mem", dir.at("IN.RAW").c_str()), 0);
        if (old)
            dir.write("IN.PX", old_px);
        const auto before = entries(dir);
        Launch s;
        s.args = {"-D", "IN.RAW"};
        s.keys = "y";
        s.enter = enter;
        Outcome r = run(dir, s);
        EXPECT_EQ(r.out, crlf(std::string(banner) + (old ? prompt("IN.PX") : "") + "\n" +
                              "Can't read input file: IN.RAW.\n"));
        EXPECT_EQ(r.err, old ? "Y" : "");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(entries(dir), before) << "no price file made, no temporary file left";
        if (old) {
            expect_bytes(dir, "IN.PX", old_px);
        }
    }
}

// As `ulimit -f 64` sets it: the price file cannot grow past 64 KiB. The
// signal the kernel sends for it must not end the run unreported.
TEST(FailedRun, FileSizeLimitIsAFailedWrite) {
    for (bool old : {false, true}) {
        SCOPED_TRACE(old ? "an old price file, answered y" : "a new name");
        TempDir dir;
        dir.write("QUOTES.RAW", lots_in);
        if (old)
            dir.write("QUOTES.PX", old_px);
        const auto before = entries(dir);
        Launch s;
        s.args = {"-D", "QUOTES.RAW"};
        s.keys = "y";
        s.file_size_limit = 64 * 1024;
        Outcome r = run(dir, s);
        expect_failed_write(r.out,
                            crlf(std::string(banner) + (old ? prompt("QUOTES.PX") : "") + "\n"),
                            "QUOTES.PX");
        EXPECT_EQ(r.err, old ? "Y" : "");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(entries(dir), before) << "no price file made, no temporary file left";
        if (old) {
            expect_bytes(dir, "QUOTES.PX", old_px);
        }
        expect_bytes(dir, "QUOTES.RAW", lots_in, "the input is kept");
    }
}

// A price file written in place (it has another hard link) gives up its
// old bytes when the conversion starts: under a file-size limit it is left
// cut, and said to be, never "Can't write output file" alone, which says
// the name holds what it held.
TEST(FailedRun, FileSizeLimitLeavesAFileWrittenInPlaceIncompleteAndSaysSo) {
    TempDir dir;
    dir.write("QUOTES.RAW", lots_in);
    const std::string old_prices = many(old_px, 20000);
    dir.write("QUOTES.PX", old_prices);
    ASSERT_EQ(::link(dir.at("QUOTES.PX").c_str(), dir.at("OTHER.PX").c_str()), 0);
    Launch s;
    s.args = {"-D", "QUOTES.RAW"};
    s.keys = "y";
    s.file_size_limit = 64 * 1024;
    Outcome r = run(dir, s);
    const std::string message = crlf("Can't write output file, left incomplete: QUOTES.PX.\n");
    ASSERT_GE(r.out.size(), message.size());
    EXPECT_EQ(r.out.substr(r.out.size() - message.size()), message);
    EXPECT_EQ(r.out.find("Can't write output file: "), std::string::npos);
    EXPECT_EQ(r.status, 1);
    const std::string cut = dir.read("QUOTES.PX");
    EXPECT_EQ(cut.size(), 64u * 1024) << "the new prices up to the limit";
    EXPECT_EQ(cut.find("OLD"), std::string::npos) << "no old prices left";
    EXPECT_TRUE(dir.read("OTHER.PX") == cut) << "its other name shows the same";
    expect_bytes(dir, "QUOTES.RAW", lots_in, "the input is kept");
}

// A tmpfs of 128 KiB cannot hold the 300 KB of prices.
TEST(FailedRun, FullFileSystemKeepsTheOldPriceFileAndLeavesNoNewOne) {
    struct Case {
        const char* what;
        std::string name;
        std::function<void(const TempDir&)> setup;
    };
    const std::vector<Case> cases = {
        {"an old price file, answered y", "OUT.PX",
         [](const TempDir& d) { d.write("full/OUT.PX", old_px); }},
        {"a new name", "NEW.PX", [](const TempDir&) {}},
        // Answered y, the link's target is created, and removed again.
        {"a dangling symbolic link, answered y", "LINK.PX",
         [](const TempDir& d) {
             ASSERT_EQ(::symlink("TARGET.PX", d.at("full/LINK.PX").c_str()), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("IN.RAW", lots_in);
        SmallFileSystem full(dir, "full", "128k");
        if (!full.mounted())
            GTEST_SKIP() << "skipped: mounting a small tmpfs needs root (" << full.why_not() << ")";
        c.setup(dir);
        const auto before = entries(dir);
        const std::string name = "full/" + c.name;
        Outcome r = run(dir, {"-D", "IN.RAW", name}, "y");
        const bool asks = c.name != "NEW.PX";
        expect_failed_write(r.out, crlf(std::string(banner) + (asks ? prompt(name) : "") + "\n"),
                            name);
        EXPECT_EQ(r.err, asks ? "Y" : "");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(entries(dir), before) << "no price file made, no temporary file left";
        if (c.name == "OUT.PX") {
            expect_bytes(dir, "full/OUT.PX", old_px);
        }
        if (c.name == "LINK.PX") {
            EXPECT_EQ(link_text(dir, "full/LINK.PX"), "TARGET.PX");
        }
        expect_bytes(dir, "IN.RAW", lots_in, "the input is kept");
    }
}

// Its reader takes the first bytes of a named pipe and leaves: the failed
// write of the output file, written in place, is reported as leaving it
// incomplete, and the input stays.
TEST(FailedRun, OutputToANamedPipeWhoseReaderLeavesIsAFailedWrite) {
    TempDir dir;
    dir.write("B.RAW", lots_in);
    ASSERT_EQ(::mkfifo(dir.at("OUTF").c_str(), 0644), 0);
    // Opened before the program opens it for writing, so that its open
    // never waits; left after 100 bytes or when none come in time.
    int reader = ::open(dir.at("OUTF").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    std::thread leaves([reader] {
        read_from(reader, 100, Clock::now() + time_limit);
        ::close(reader);
    });
    Outcome r = run(dir, {"-D", "B.RAW", "OUTF"}, "y");
    leaves.join();
    const std::string head = crlf(std::string(banner) + prompt("OUTF") + "\n");
    const std::string message = crlf("Can't write output file, left incomplete: OUTF.\n");
    EXPECT_EQ(r.out.substr(0, head.size()), head);
    ASSERT_GE(r.out.size(), message.size());
    EXPECT_EQ(r.out.find(message), r.out.size() - message.size()) << "reported once, at the end";
    EXPECT_EQ(r.err, "Y");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(dir.read("B.RAW") == lots_in) << "the input is kept";
}

// Refused at the start, before any echo line, as a new name is refused
// when its directory takes no file.
TEST(FailedRun, OutputThatCannotBeMadeIsRefusedAtTheStart) {
    struct Case {
        const char* what;
        std::string name;
        bool asks;
        std::function<void(const TempDir&)> setup;
        std::function<bool()> enter = {};
    };
    TempDir dir;
    dir.make_dir("ro");
    std::string ro = dir.at("ro");
    auto read_only = [ro] {
        return enter_own_mounts() &&
               ::mount(ro.c_str(), ro.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
               ::mount(nullptr, ro.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) ==
                   0;
    };
    std::vector<Case> cases = {
        {"a missing directory", "nodir/OUT.PX", false, [](const TempDir&) {}},
        {"a dangling link into a missing directory", "LINK.PX", true,
         [](const TempDir& d) { ASSERT_EQ(::symlink("nodir/T.PX", d.at("LINK.PX").c_str()), 0); }},
        // Only the target of a single dangling link is made.
        {"a chain of links to a missing name", "CHAIN.PX", true,
         [](const TempDir& d) {
             ASSERT_EQ(::symlink("NEXT", d.at("CHAIN.PX").c_str()), 0);
             ASSERT_EQ(::symlink("MISSING", d.at("NEXT").c_str()), 0);
         }},
        {"a file where a directory should be", "IN.RAW/OUT.PX", false, [](const TempDir&) {}},
        {"a link that loops", "LOOP/OUT.PX", false,
         [](const TempDir& d) { ASSERT_EQ(::symlink("LOOP", d.at("LOOP").c_str()), 0); }},
    };
    if (::geteuid() != 0)
        cases.push_back(
            {"a directory that cannot be written", "locked/OUT.PX", false, [](const TempDir& d) {
                 d.make_dir("locked");
                 ASSERT_EQ(::chmod(d.at("locked").c_str(), 0555), 0);
             }});
    else
        std::printf("[ skipped  ] a directory that cannot be written: root writes any\n");
    if (can_enter(read_only))
        cases.push_back(
            {"a read-only file system", "ro/OUT.PX", false, [](const TempDir&) {}, read_only});
    else
        std::printf("[ skipped  ] a read-only file system: no mount namespace here\n");
    dir.write("IN.RAW", ibm);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.setup(dir);
        const auto before = entries(dir);
        Launch s;
        s.args = {"IN.RAW", c.name};
        s.keys = "y";
        s.enter = c.enter;
        Outcome r = run(dir, s);
        EXPECT_EQ(r.out, crlf(std::string(banner) + (c.asks ? prompt(c.name) : "") + "\n" +
                              "Can't open output file: " + c.name + ".\n"));
        EXPECT_EQ(r.err, c.asks ? "Y" : "");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(entries(dir), before) << "nothing made";
    }
}

// Standard output alone failing, its reader gone after 100 bytes, is no
// failure of the price file: the conversion goes on, a new price file or
// a replacement is completed, the run fails only by its status, and under
// -D the input stays.
TEST(FailedRun, FailedStandardOutputAloneStillCompletesThePriceFile) {
    for (bool old : {false, true}) {
        SCOPED_TRACE(old ? "a replacement, answered y" : "a new price file");
        TempDir dir;
        dir.write("B.RAW", lots_in);
        if (old)
            dir.write("B.PX", old_px);
        Launch s;
        s.args = {"-D", "B.RAW"};
        if (old)
            s.keys = "y";
        Running prog(dir, s);
        ASSERT_TRUE(prog.read_out(100));
        const std::string head = prog.out();
        prog.close_out();
        Outcome r = prog.finish();
        EXPECT_EQ(head, crlf(std::string(banner) + (old ? prompt("B.PX") : "") + "\n" +
                             many(ibm_echo, 10))
                            .substr(0, head.size()));
        EXPECT_EQ(r.err, old ? "Y" : "");
        EXPECT_EQ(r.status, 1);
        expect_bytes(dir, "B.PX", lots_out);
        EXPECT_EQ(entries(dir), (std::vector<std::string>{"B.PX", "B.RAW"}));
        expect_bytes(dir, "B.RAW", lots_in, "the input is kept");
    }
}

} // namespace
} // namespace e2e
