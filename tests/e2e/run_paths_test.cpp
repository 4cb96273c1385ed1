// The ways a run ends, each with every byte of standard output, the exit
// status and what became of the files; and the names the program refuses.
#include "run_program.h"
#include "support/inputs.h"
#include "support/texts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#ifndef _WIN32
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

namespace e2e {
namespace {

[[maybe_unused]] int echo_lines(const std::string& out) {
    int n = 0;
    for (std::size_t at = out.find(" at "); at != std::string::npos; at = out.find(" at ", at + 1))
        ++n;
    return n;
}

TEST(RunEnds, UnknownOptionShowsUsageAndOpensNothing) {
    const std::vector<std::vector<std::string>> cases = {
        {"-x"}, {"--"}, {"-"}, {"IN.RAW", "-D", "-x"}, {"-x", "IN.RAW"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        TempDir dir;
        dir.write("IN.RAW", ibm);
        Outcome r = run(dir, args);
        EXPECT_EQ(r.out, crlf(std::string(banner) + "\nUnknown flag." + std::string(usage)));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(dir.list(), std::vector<std::string>{"IN.RAW"});
        EXPECT_EQ(dir.read("IN.RAW"), ibm);
    }
}

TEST(RunEnds, InputNotOpenedIsNamedInCapitalsWithUsage) {
    struct Case {
        std::vector<std::string> args;
        std::string dir_to_make;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {{}, "", ".RAW"},
        {{"quotes"}, "", "QUOTES.RAW"},
        {{"missing.txt", "OUT.PX"}, "", "MISSING.TXT"},
        // The whole input name is upper-cased, directories included.
        {{"sub/missing"}, "sub", "SUB/MISSING.RAW"},
        // A directory is no input file.
        {{"quotes.raw"}, "quotes.raw", "QUOTES.RAW"},
        {{"-D", "data"}, "data", "DATA.RAW"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        TempDir dir;
        if (!c.dir_to_make.empty())
            dir.make_dir(c.dir_to_make);
        auto before = dir.list();
        Outcome r = run(dir, c.args);
        EXPECT_EQ(r.out, crlf(std::string(banner) + "Can't open input file: " + c.shown + ".\n" +
                              std::string(usage)));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(dir.list(), before);
    }
}

TEST(RunEnds, DeclinedOverwriteTouchesNeitherFile) {
    TempDir dir;
    dir.write("QUOTES.RAW", ibm);
    dir.write("QUOTES.PX", old_px);
    Outcome r = run(dir, {"-D", "QUOTES.RAW"}, "n");
    EXPECT_EQ(r.out, crlf(std::string(banner) + prompt("QUOTES.PX") + "\n\n"));
    EXPECT_EQ(r.err, "N");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(dir.read("QUOTES.PX"), old_px);
    EXPECT_EQ(dir.read("QUOTES.RAW"), ibm);
}

TEST(RunEnds, OutputNotOpenedIsReportedWithoutUsage) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::function<void(const TempDir&)> setup;
        std::string out_name;
        bool asks;
        bool keeps_old_px = false;
    };
    const std::vector<Case> cases = {
        {"a directory of that name",
         {"-D", "QUOTES.RAW"},
         [](const TempDir& d) { d.make_dir("QUOTES.PX"); },
         "QUOTES.PX",
         true},
        // No write permission bit makes a file read-only, for root too.
        {"a read-only file",
         {"QUOTES.RAW", "-D"},
         [](const TempDir& d) {
             d.write("QUOTES.PX", old_px);
             std::filesystem::permissions(d.at("QUOTES.PX"),
                                          std::filesystem::perms::owner_read |
                                              std::filesystem::perms::group_read |
                                              std::filesystem::perms::others_read);
         },
         "QUOTES.PX",
         true,
         true},
        {"a directory that does not exist",
         {"-D", "QUOTES.RAW", "nodir/out.px"},
         [](const TempDir&) {},
         "nodir/OUT.PX",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("QUOTES.RAW", ibm);
        c.setup(dir);
        auto before = dir.list();
        Outcome r = run(dir, c.args, "y");
        EXPECT_EQ(r.out, crlf(std::string(banner) + (c.asks ? prompt(c.out_name) : "") + "\n" +
                              "Can't open output file: " + c.out_name + ".\n"));
        EXPECT_EQ(r.err, c.asks ? "Y" : "");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(dir.list(), before);
        EXPECT_EQ(dir.read("QUOTES.RAW"), ibm);
        if (c.keeps_old_px) {
            EXPECT_EQ(dir.read("QUOTES.PX"), old_px);
        }
    }
}

TEST(RunEnds, CompletedRunEchoesEachQuoteAndCountsThem) {
    TempDir dir;
    dir.write("QUOTES.RAW", "Symbol    Volume  High  Low  Close\n" + ibm);
    Outcome r = run(dir, {"QUOTES.RAW"});
    EXPECT_EQ(r.out, crlf(std::string(banner) + "\n" + ibm_echo + summary(1, "QUOTES.PX")));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(dir.read("QUOTES.PX"), ibm_out);
    EXPECT_TRUE(dir.has("QUOTES.RAW"));
}

TEST(RunEnds, DeleteOptionRemovesTheInputAfterACompletedRun) {
    struct Case {
        std::vector<std::string> args;
        std::string input;
        long count;
    };
    const std::vector<Case> cases = {
        {{"-D", "IN.RAW"}, ibm, 1},
        {{"IN.RAW", "-d"}, ibm, 1},
        {{"-Delete", "IN.RAW", "-dx"}, ibm, 1},
        // An empty input is converted all the same: an empty output file.
        {{"IN.RAW", "-D"}, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        TempDir dir;
        dir.write("IN.RAW", c.input);
        Outcome r = run(dir, c.args);
        std::string shown = std::string(banner) + "\n";
        if (c.count > 0)
            shown += ibm_echo;
        shown += summary(c.count, "IN.PX");
        EXPECT_EQ(r.out, crlf(shown));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(dir.list(), std::vector<std::string>{"IN.PX"});
        EXPECT_EQ(dir.read("IN.PX"), c.count > 0 ? ibm_out : "");
    }
}

TEST(Names, LongerThan79CharactersAreRefusedBeforeAnythingIsOpened) {
    const std::string eighty(80, 'q');
    const std::vector<std::vector<std::string>> cases = {
        {eighty},
        {std::string(4000, 'q')},
        {"-D", "IN.RAW", eighty},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args.back().size());
        TempDir dir;
        dir.write("IN.RAW", ibm);
        Outcome r = run(dir, args, "y");
        EXPECT_EQ(r.out,
                  crlf(std::string(banner) + "File name too long: more than 79 characters.\n" +
                       std::string(usage)));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(dir.list(), std::vector<std::string>{"IN.RAW"});
        EXPECT_EQ(dir.read("IN.RAW"), ibm);
    }
}

TEST(Names, SeventyNineCharactersAreAccepted) {
    TempDir dir;
    dir.write("IN.RAW", ibm);
    const std::string name(std::string(76, 'o') + ".px");
    const std::string upper(std::string(76, 'O') + ".PX");
    Outcome r = run(dir, {"IN.RAW", name});
    EXPECT_EQ(r.out, crlf(std::string(banner) + "\n" + ibm_echo + summary(1, upper)));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(dir.read(upper), ibm_out);
}

// Opening the output for writing would empty the input before it is read.
TEST(Names, OutputThatIsTheInputIsRefusedBeforeAnyQuestion) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string input;
        std::string out_name;
    };
    const std::vector<Case> cases = {
        {"derived from an input named .PX", {"-D", "Q.PX"}, "Q.PX", "Q.PX"},
        {"the name typed twice", {"-D", "IN.RAW", "IN.RAW"}, "IN.RAW", "IN.RAW"},
        {"a hard link to the input", {"IN.RAW", "LINK.PX", "-D"}, "IN.RAW", "LINK.PX"},
#ifndef _WIN32 // Windows makes symbolic links only with a privilege
        {"a symbolic link to the input", {"IN.RAW", "SYM.PX", "-D"}, "IN.RAW", "SYM.PX"},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write(c.input, ibm);
        std::filesystem::create_hard_link(dir.at(c.input), dir.at("LINK.PX"));
#ifndef _WIN32
        ASSERT_EQ(::symlink(c.input.c_str(), dir.at("SYM.PX").c_str()), 0);
#endif
        auto before = dir.list();
        Outcome r = run(dir, c.args, "y");
        EXPECT_EQ(r.out, crlf(std::string(banner) + "Output file is the input file: " + c.out_name +
                              ".\n"));
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(dir.list(), before);
        EXPECT_EQ(dir.read(c.input), ibm);
    }
}

// Only the very same file is refused: two files of one folder differ in
// their number on the file system, one above the other, and each in turn
// is the input while the other is an existing output, written over.
TEST(Names, AnotherExistingFileIsNoInputFile) {
    TempDir dir;
    const std::vector<std::pair<std::string, std::string>> runs = {{"A.RAW", "B.PX"},
                                                                   {"B.PX", "A.RAW"}};
    dir.write("A.RAW", ibm);
    dir.write("B.PX", ibm);
    for (const auto& [in, out] : runs) {
        SCOPED_TRACE(in + " into " + out);
        // Written in place: each file keeps its number.
        dir.write(in, ibm);
        dir.write(out, old_px);
        Outcome r = run(dir, {in, out}, "y");
        EXPECT_EQ(r.out,
                  crlf(std::string(banner) + prompt(out) + "\n" + ibm_echo + summary(1, out)));
        EXPECT_EQ(r.err, "Y");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(dir.read(out), ibm_out);
        EXPECT_EQ(dir.read(in), ibm);
    }
}

// Upper-casing a directory would name one the user never named on a
// case-sensitive file system: only the file's own name is put in capitals.
TEST(Names, OutputNameIsUpperCasedOnlyAfterItsLastSeparator) {
    struct Case {
        std::vector<std::string> args;
        std::string written;
    };
    const std::vector<Case> cases = {
        {{"in.raw", "sub/out.px"}, "sub/OUT.PX"},
        {{"in.raw", "x"}, "X"}, // a name of one character is typed, not derived
        {{"sub/in.raw"}, "sub/IN.PX"},
        {{"sub/in.raw", "sub/x.y/p"}, "sub/x.y/P"},
#ifndef _WIN32 // a byte above 127 is a character of the code page there
        {{"in.raw", "\xC9t.px"}, "\xC9T.PX"}, // typed, whatever its first byte
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        TempDir dir;
        dir.make_dir("sub");
        dir.make_dir("sub/x.y");
        dir.write("in.raw", ibm);
        dir.write("sub/in.raw", ibm);
        Outcome r = run(dir, c.args);
        EXPECT_EQ(r.out, crlf(std::string(banner) + "\n" + ibm_echo + summary(1, c.written)));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(dir.read(c.written), ibm_out);
    }
}

// A symbolic link that names no file yet: after Y, the file it names is
// made with the prices, and the link stays.
TEST(Names, DanglingLinkAsOutputCreatesTheFileItNames) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows makes symbolic links only with a privilege";
#else
    for (const char* target : {"target.px", "Q"}) { // a link's text may be one letter
        SCOPED_TRACE(target);
        TempDir dir;
        dir.write("IN.RAW", ibm);
        ASSERT_EQ(::symlink(target, dir.at("OUT.PX").c_str()), 0);
        Outcome r = run(dir, {"IN.RAW", "OUT.PX"}, "y");
        EXPECT_EQ(r.out, crlf(std::string(banner) + prompt("OUT.PX") + "\n" + ibm_echo +
                              summary(1, "OUT.PX")));
        EXPECT_EQ(r.err, "Y");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(dir.read(target), ibm_out);
        EXPECT_TRUE(std::filesystem::is_symlink(dir.at("OUT.PX")));
    }
#endif
}

// Where names tell case apart, an input name not found as written opens
// the one file of its directory whose name differs from it only in case.
// That file is the one read, named and deleted; the output name is
// written in capitals as ever.
TEST(Names, InputNameNotFoundAsWrittenOpensTheOneFileThatDiffersInCase) {
    struct Case {
        std::vector<std::string> args;
        std::string input; // the file there is
        std::string output;
    };
    const std::vector<Case> cases = {
        {{"-D", "quotes"}, "quotes.raw", "QUOTES.PX"}, // the completed extension
        {{"-D", "QUOTES.RAW"}, "Quotes.Raw", "QUOTES.PX"},
        {{"MKT.raw", "-D", "mkt.px"}, "mkt.RAW", "MKT.PX"},
        {{"-D", "sub/MKT"}, "sub/mkt.raw", "sub/MKT.PX"}, // only the file's own name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        TempDir dir;
        dir.make_dir("sub");
        dir.write(c.input, ibm);
        Outcome r = run(dir, c.args);
        EXPECT_EQ(r.out, crlf(std::string(banner) + "\n" + ibm_echo + summary(1, c.output)));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(dir.read(c.output), ibm_out);
        EXPECT_FALSE(dir.has(c.input)) << "the input was deleted";
        EXPECT_EQ(dir.list().size(), 2u) << "only sub and the output are left";
    }
}

TEST(Names, InputNameMatchingNoFileOrSeveralIgnoringCaseIsNotOpened) {
    struct Case {
        const char* what;
        std::vector<std::string> files;
        std::string typed;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"none", {"quotes.txt", "quotes.raw.old"}, "quotes", "QUOTES.RAW"},
        {"a directory", {"sub/"}, "SUB", "SUB.RAW"},
        // The one neighbour differs in its letters, not only in their case:
        // each letter compared, before and after the typed one.
        {"another name of its length, a later letter", {"b.raw"}, "a", "A.RAW"},
        {"another name of its length, an earlier letter", {"a.raw"}, "b", "B.RAW"},
        {"another name of its length, in capitals", {"B.RAW"}, "a", "A.RAW"},
#ifndef _WIN32 // names that differ only in case are one name there
        {"several", {"quotes.raw", "QUOTES.raw"}, "Quotes", "QUOTES.RAW"},
        {"only in the directory's name", {"sub/quotes.raw"}, "SUB/quotes", "SUB/QUOTES.RAW"},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        for (const std::string& f : c.files) {
            if (f.back() == '/')
                dir.make_dir(f.substr(0, f.size() - 1) + ".raw");
            else if (f.find('/') != std::string::npos) {
                dir.make_dir(f.substr(0, f.find('/')));
                dir.write(f, ibm);
            } else {
                dir.write(f, ibm);
            }
        }
        auto before = dir.list();
        Outcome r = run(dir, {"-D", c.typed});
        EXPECT_EQ(r.out, crlf(std::string(banner) + "Can't open input file: " + c.shown + ".\n" +
                              std::string(usage)));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(dir.list(), before);
    }
}

// A device whose every write fails stands for a full disk, reached through
// a symbolic link: a node of the test's own, made in its directory, or
// where its file system allows none, in a file system mounted there in the
// run's own mount namespace. Never the machine's /dev/full, which a
// program that went wrong could rename a file over.
TEST(IoErrors, FailedWriteIsReportedOnceAndTheInputIsKept) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no device like /dev/full, whose every write fails";
#else
    struct Case {
        const char* what;
        int lines;
    };
    // A short input fails when the output is closed, a long one while it
    // is written.
    const std::vector<Case> cases = {{"one quote", 1}, {"many quotes", 20000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string input = many(ibm, c.lines);
        dir.write("IN.RAW", input);
        dir.make_dir("dev");
        std::function<bool()> enter;
        if (!make_full_device(dir, "dev/full")) {
            const std::string dev = dir.at("dev");
            enter = [dev] {
                return enter_own_mounts() &&
                       ::mount("tmpfs", dev.c_str(), "tmpfs", MS_NOSUID, "size=16k,mode=755") ==
                           0 &&
                       ::mknod((dev + "/full").c_str(), S_IFCHR | 0666, ::makedev(1, 7)) == 0;
            };
            if (!can_enter(enter))
                GTEST_SKIP() << "skipped: a device node needs root, and a file system that allows "
                                "it or a mount namespace of the run's own; RunFaults on the fake "
                                "host fails the price file's writes instead";
        }
        ASSERT_EQ(::symlink("dev/full", dir.at("OUT.PX").c_str()), 0);
        Launch s;
        s.args = {"-D", "IN.RAW", "OUT.PX"};
        s.keys = "y";
        s.enter = enter;
        Outcome r = run(dir, s);

        const std::string head = crlf(std::string(banner) + prompt("OUT.PX") + "\n");
        const std::string message = crlf("Can't write output file: OUT.PX.\n");
        EXPECT_EQ(r.out.substr(0, head.size()), head);
        ASSERT_GE(r.out.size(), message.size());
        EXPECT_EQ(r.out.substr(r.out.size() - message.size()), message);
        EXPECT_EQ(r.out.find(message), r.out.size() - message.size()) << "reported once";
        EXPECT_EQ(r.out.find("quotes written"), std::string::npos);
        if (c.lines > 1) {
            EXPECT_LT(echo_lines(r.out), c.lines) << "the conversion stops";
        }
        EXPECT_EQ(r.err, "Y");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(dir.read("IN.RAW"), input);
    }
#endif
}

// Reading a process's own memory from address 0 fails: a link to its
// self/mem is an input whose every read fails, in a proc file system that
// the run mounts in the test's directory, in a mount namespace of its own.
TEST(IoErrors, FailedReadIsReportedAndTheInputIsKept) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no file like /proc/self/mem, whose every read fails";
#else
    TempDir dir;
    dir.make_dir("proc");
    const std::string proc = dir.at("proc");
    const std::function<bool()> enter = [proc] { return enter_own_proc(proc); };
    if (!can_enter(enter))
        GTEST_SKIP() << "skipped: a proc file system in a mount namespace of the run's own needs "
                        "root; RunFaults on the fake host fails the input's reads instead";
    ASSERT_EQ(::symlink("proc/self/mem", dir.at("IN.RAW").c_str()), 0);
    Launch s;
    s.args = {"-D", "IN.RAW"};
    s.enter = enter;
    Outcome r = run(dir, s);
    EXPECT_EQ(r.out, crlf(std::string(banner) + "\n" + "Can't read input file: IN.RAW.\n"));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(dir.has("IN.RAW"));
#endif
}

} // namespace
} // namespace e2e
