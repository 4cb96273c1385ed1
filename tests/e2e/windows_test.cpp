// The price file on Windows, as a user finds it: a replacement renamed into
// place with the old file's attributes, and only over the file opened; a
// file that cannot be replaced written in place; a new file given its name
// only while the name is free; names refused and devices written as they
// always were; and nothing half made left behind by a run that Ctrl-C
// ended.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif

#include "run_program.h"
#include "run_program_windows.h"
#include "support/inputs.h"
#include "support/texts.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>

namespace e2e {
namespace {

constexpr DWORD shown_attributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                   FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

// Which file the name names: its volume and index.
std::pair<DWORD, std::uint64_t> identity(const std::string& path) {
    HANDLE h =
        ::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    BY_HANDLE_FILE_INFORMATION info{};
    if (h == INVALID_HANDLE_VALUE || ::GetFileInformationByHandle(h, &info) == 0)
        ADD_FAILURE() << "no file information for " << path;
    if (h != INVALID_HANDLE_VALUE)
        ::CloseHandle(h);
    return {info.dwVolumeSerialNumber,
            (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

// The old file is replaced by another one, which takes its hidden and system
// attributes and is marked for the archive, as new data is; the file the
// prices went to in the meantime is gone.
TEST(Replacement, IsANewFileWithTheOldAttributesAndNothingElse) {
    TempDir dir;
    dir.write("QUOTES.RAW", ibm);
    dir.write("QUOTES.PX", old_px);
    ASSERT_NE(::SetFileAttributesA(dir.at("QUOTES.PX").c_str(),
                                   FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM),
              0);
    auto old_file = identity(dir.at("QUOTES.PX"));
    Outcome r = run(dir, {"QUOTES.RAW"}, "y");
    EXPECT_EQ(r.out, crlf(std::string(banner) + prompt("QUOTES.PX") + "\n" +
                          "IBM      quoted at 101.250   \n" + summary(1, "QUOTES.PX")));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"QUOTES.PX", "QUOTES.RAW"}));
    EXPECT_EQ(dir.read("QUOTES.PX"), ibm_out);
    EXPECT_NE(identity(dir.at("QUOTES.PX")), old_file);
    EXPECT_EQ(::GetFileAttributesA(dir.at("QUOTES.PX").c_str()) & shown_attributes,
              FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
}

// Where a new file cannot stand in the old one's place, the old one is
// written as it stands: another name of it would keep the old prices, and
// a program that holds it open without letting it be renamed would make the
// rename at the end fail.
TEST(Replacement, FileThatCannotBeReplacedIsWrittenInPlace) {
    struct Case {
        const char* what;
        bool second_name; // else held open by another program
    };
    const std::vector<Case> cases = {
        {"a file of two names", true},
        {"a file open elsewhere without FILE_SHARE_DELETE", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("QUOTES.RAW", ibm);
        dir.write("QUOTES.PX", old_px + old_px);
        std::vector<std::string> names = {"QUOTES.PX", "QUOTES.RAW"};
        HANDLE holder = INVALID_HANDLE_VALUE;
        if (c.second_name) {
            ASSERT_NE(
                ::CreateHardLinkA(dir.at("OTHER.PX").c_str(), dir.at("QUOTES.PX").c_str(), nullptr),
                0);
            names.insert(names.begin(), "OTHER.PX");
        } else {
            holder = ::CreateFileA(dir.at("QUOTES.PX").c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                   nullptr);
            ASSERT_NE(holder, INVALID_HANDLE_VALUE);
        }
        auto old_file = identity(dir.at("QUOTES.PX"));
        Outcome r = run(dir, {"QUOTES.RAW"}, "y");
        if (holder != INVALID_HANDLE_VALUE)
            ::CloseHandle(holder);
        EXPECT_EQ(r.out, crlf(std::string(banner) + prompt("QUOTES.PX") + "\n" +
                              "IBM      quoted at 101.250   \n" + summary(1, "QUOTES.PX")));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(dir.list(), names);
        EXPECT_EQ(dir.read("QUOTES.PX"), ibm_out);
        EXPECT_EQ(identity(dir.at("QUOTES.PX")), old_file);
        if (c.second_name) {
            EXPECT_EQ(dir.read("OTHER.PX"), ibm_out);
        }
    }
}

bool has_entry_starting(const TempDir& dir, std::string_view start) {
    auto names = dir.list();
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& n) { return n.rfind(start, 0) == 0; });
}

// How a held run ends: by Ctrl-C, or by itself once its output is read.
enum class End { ctrl_c, completes };

// Runs the program on this test's own console, with pipes for its standard
// streams, and once an entry starting with made_first is in dir calls
// meanwhile, then ends it as end says. Its standard output is not read
// until then, so that with echo enough to fill the pipe it is still
// converting, its price file open. After Ctrl-C the run is awaited before
// its output is read, so that it cannot go on to its end meanwhile.
Outcome held_run(const TempDir& dir, const std::string& command_line, std::string_view keys,
                 std::string_view made_first, const std::function<void()>& meanwhile, End end) {
    Outcome r;
    ::FreeConsole();
    if (::AllocConsole() == 0) {
        ADD_FAILURE() << "AllocConsole failed: " << ::GetLastError();
        return r;
    }
    Child child(dir, command_line, keys, true);
    if (!child.started())
        return r;
    bool seen = false;
    for (DWORD waited = 0; waited < time_limit_ms && !seen; waited += 10) {
        seen = has_entry_starting(dir, made_first);
        if (!seen && child.ended_within(10))
            break;
    }
    EXPECT_TRUE(seen) << "no " << made_first << " while the program ran";
    if (seen)
        meanwhile();
    if (seen && end == End::ctrl_c && ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) == 0)
        ADD_FAILURE() << "GenerateConsoleCtrlEvent failed: " << ::GetLastError();
    if (end == End::completes)
        child.read_output(r);
    child.finish(r);
    return r;
}

// Echo lines beyond what a pipe holds: the program waits in a write to
// standard output with the price file open.
std::string many_quotes() {
    return many(ibm, 20000);
}

// Ctrl-C in the middle of a run: a new price file goes again; a replacement
// goes and the old price file stays as it was; the input stays under -D.
TEST(CtrlC, LeavesNoPriceFileMadeAndTheOldOneAsItWas) {
    struct Case {
        const char* what;
        bool old_file;
    };
    const std::vector<Case> cases = {
        {"a new name", false},
        {"a replacement", true},
    };
    const std::string quotes = many_quotes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("QUOTES.RAW", quotes);
        if (c.old_file)
            dir.write("QUOTES.PX", old_px);
        Outcome r = held_run(
            dir, "prixfer -D QUOTES.RAW", "y", ".prixfer-", [] {}, End::ctrl_c);
        // Ended by the system, with its status for Ctrl-C (wine's is 0).
        EXPECT_EQ(r.out.find("quotes written"), std::string::npos) << "the run was not ended";
        if (c.old_file) {
            EXPECT_EQ(dir.list(), (std::vector<std::string>{"QUOTES.PX", "QUOTES.RAW"}));
            EXPECT_EQ(dir.read("QUOTES.PX"), old_px);
        } else {
            EXPECT_EQ(dir.list(), std::vector<std::string>{"QUOTES.RAW"});
        }
        EXPECT_EQ(dir.read("QUOTES.RAW"), quotes);
    }
}

// A name that the system refuses, or one in a directory that is not there,
// is refused at the open, before any echo line, as it always was: the
// name is looked at, and nothing is made under it or beside it.
TEST(NewName, RefusedAtTheStartWithNothingMade) {
    const std::vector<std::pair<std::string, std::string>> names = {
        {"a*b.px", "A*B.PX"}, {"a?b.px", "A?B.PX"},           {"a<b.px", "A<B.PX"},
        {"a|b.px", "A|B.PX"}, {"nodir\\x.px", "nodir\\X.PX"},
    };
    for (const auto& [typed, shown] : names) {
        SCOPED_TRACE(typed);
        TempDir dir;
        dir.write("QUOTES.RAW", ibm);
        Outcome r = run(dir, {"-D", "QUOTES.RAW", typed}, "y");
        EXPECT_EQ(r.out,
                  crlf(std::string(banner) + "\n" + "Can't open output file: " + shown + ".\n"));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(dir.list(), std::vector<std::string>{"QUOTES.RAW"});
        EXPECT_EQ(dir.read("QUOTES.RAW"), ibm);
    }
}

// A device is written as it stands, as it always was: NUL takes the prices
// (NUL.PX is NUL too), and CON, without a console here, cannot be opened.
// Nothing is made in the directory for either.
TEST(NewName, DeviceIsWrittenAsItStands) {
    struct Case {
        std::string typed;
        std::string shown;
        bool opens;
    };
    const std::vector<Case> cases = {
        {"nul", "NUL", true},
        {"NUL.PX", "NUL.PX", true},
        {"nul.px", "NUL.PX", true},
        {"con", "CON", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        TempDir dir;
        dir.write("QUOTES.RAW", ibm);
        Outcome r = run(dir, {"QUOTES.RAW", c.typed}, "y");
        std::string shown = std::string(banner) + prompt(c.shown) + "\n";
        shown += c.opens ? "IBM      quoted at 101.250   \n" + summary(1, c.shown)
                         : "Can't open output file: " + c.shown + ".\n";
        EXPECT_EQ(r.out, crlf(shown));
        EXPECT_EQ(r.status, c.opens ? 0 : 1);
        EXPECT_EQ(dir.list(), std::vector<std::string>{"QUOTES.RAW"});
    }
}

// Whether out is what a run prints while it converts many_quotes() to
// OUT.PX, asked first or not, and then last; shown from its end where not.
testing::AssertionResult is_held_run_output(const std::string& out, bool asked,
                                            std::string_view last) {
    std::string shown = std::string(banner) + (asked ? prompt("OUT.PX") : "") + "\n";
    for (int i = 0; i < 20000; ++i)
        shown += "IBM      quoted at 101.250   \n";
    if (out == crlf(shown + std::string(last)))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << out.size() << " bytes, ending "
                                       << testing::PrintToString(out.substr(
                                              out.size() - std::min<std::size_t>(out.size(), 200)));
}

// A new price file is made beside its name and given the name only at the
// end, and only while no other file has it: a file that takes the name in
// the meantime, another run's price file or one moved there, stays as it
// is, whether the first run ends by itself (and says that its file was not
// written, its input kept) or by Ctrl-C. Wine's moves are not atomic: this
// shows the rule, not the atomicity.
TEST(NameTakenDuringTheRun, TheOtherFileStays) {
    const std::string other_quotes = quote_line("XYZ", "7.000");
    const std::string other_out = crlf("\"XYZ\",7.000\n");
    struct Case {
        const char* what;
        bool another_run; // else a file moved onto the name
        End end;
    };
    const std::vector<Case> cases = {
        {"another run, the first completing", true, End::completes},
        {"another run, the first ended by Ctrl-C", true, End::ctrl_c},
        {"a file moved there, the run completing", false, End::completes},
        {"a file moved there, the run ended by Ctrl-C", false, End::ctrl_c},
    };
    const std::string quotes = many_quotes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("QUOTES.RAW", quotes);
        dir.write("OTHER.RAW", other_quotes);
        Outcome other;
        auto take_the_name = [&] {
            if (c.another_run) {
                other = run(dir, {"OTHER.RAW", "OUT.PX"});
                return;
            }
            dir.write("MOVED.TMP", other_out);
            EXPECT_NE(::MoveFileExA(dir.at("MOVED.TMP").c_str(), dir.at("OUT.PX").c_str(), 0), 0);
        };
        Outcome r =
            held_run(dir, "prixfer -D QUOTES.RAW OUT.PX", "", ".prixfer-", take_the_name, c.end);
        if (c.another_run) {
            EXPECT_EQ(other.out, crlf(std::string(banner) + "\n" +
                                      "XYZ      quoted at 7.000     \n" + summary(1, "OUT.PX")));
            EXPECT_EQ(other.status, 0);
        }
        if (c.end == End::completes) {
            EXPECT_TRUE(is_held_run_output(r.out, false, "Can't write output file: OUT.PX.\n"));
            EXPECT_EQ(r.status, 1);
        } else {
            EXPECT_EQ(r.out.find("Can't write"), std::string::npos) << "the run was not ended";
        }
        EXPECT_EQ(dir.list(), (std::vector<std::string>{"OTHER.RAW", "OUT.PX", "QUOTES.RAW"}));
        EXPECT_EQ(dir.read("OUT.PX"), other_out);
        EXPECT_EQ(dir.read("QUOTES.RAW"), quotes);
    }
}

// A replacement goes over the old file only while the name still names
// it: where the old file was moved away during the run and another moved
// onto its name, the run fails, the other file and the old one as they
// are, the input kept.
TEST(Replacement, OldFileDisplacedDuringTheRunIsNotReplaced) {
    const std::string other_out = crlf("\"XYZ\",7.000\n");
    const std::string quotes = many_quotes();
    TempDir dir;
    dir.write("QUOTES.RAW", quotes);
    dir.write("OUT.PX", old_px);
    auto displace = [&] {
        dir.write("MOVED.TMP", other_out);
        EXPECT_NE(::MoveFileExA(dir.at("OUT.PX").c_str(), dir.at("OLD.PX").c_str(), 0), 0)
            << ::GetLastError();
        EXPECT_NE(::MoveFileExA(dir.at("MOVED.TMP").c_str(), dir.at("OUT.PX").c_str(), 0), 0)
            << ::GetLastError();
    };
    Outcome r =
        held_run(dir, "prixfer -D QUOTES.RAW OUT.PX", "y", ".prixfer-", displace, End::completes);
    EXPECT_TRUE(is_held_run_output(r.out, true, "Can't write output file: OUT.PX.\n"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"OLD.PX", "OUT.PX", "QUOTES.RAW"}));
    EXPECT_EQ(dir.read("OUT.PX"), other_out);
    EXPECT_EQ(dir.read("OLD.PX"), old_px);
    EXPECT_EQ(dir.read("QUOTES.RAW"), quotes);
}

// Where no file can be moved onto the name, the name itself is created at
// the open, as a stream of a file (NAME:STREAM) is on NTFS; under wine such
// a name is a file of its own, which shows the rule: a run ended by Ctrl-C
// removes the file it created only while the name still shows that file,
// never another file put there since.
TEST(CreatedUnderTheName, EndedRunRemovesItOnlyWhileTheNameShowsIt) {
    const std::string other_out = crlf("\"XYZ\",7.000\n");
    const std::string quotes = many_quotes();
    for (bool displaced : {false, true}) {
        SCOPED_TRACE(displaced ? "another file moved onto the name" : "the name as it was");
        TempDir dir;
        dir.write("QUOTES.RAW", quotes);
        auto displace = [&] {
            if (!displaced)
                return;
            dir.write("MOVED.TMP", other_out);
            EXPECT_NE(::MoveFileExA(dir.at("AB:C.PX").c_str(), dir.at("MINE.PX").c_str(), 0), 0)
                << ::GetLastError();
            EXPECT_NE(::MoveFileExA(dir.at("MOVED.TMP").c_str(), dir.at("AB:C.PX").c_str(), 0), 0)
                << ::GetLastError();
        };
        Outcome r =
            held_run(dir, "prixfer -D QUOTES.RAW ab:c.px", "", "AB:C.PX", displace, End::ctrl_c);
        EXPECT_EQ(r.out.find("quotes written"), std::string::npos) << "the run was not ended";
        if (displaced) {
            // The run's own file, under the name it was moved to, is no
            // longer the one it made under its name.
            EXPECT_EQ(dir.list(), (std::vector<std::string>{"AB:C.PX", "MINE.PX", "QUOTES.RAW"}));
            EXPECT_EQ(dir.read("AB:C.PX"), other_out);
        } else {
            EXPECT_EQ(dir.list(), std::vector<std::string>{"QUOTES.RAW"});
        }
        EXPECT_EQ(dir.read("QUOTES.RAW"), quotes);
    }
}

// A read-only input cannot be deleted: said after the summary line, with
// status 1, the price file complete and the input kept.
TEST(Delete, ReadOnlyInputIsKeptAndSaid) {
    TempDir dir;
    dir.write("QUOTES.RAW", ibm);
    ASSERT_NE(::SetFileAttributesA(dir.at("QUOTES.RAW").c_str(), FILE_ATTRIBUTE_READONLY), 0);
    Outcome r = run(dir, {"-D", "QUOTES.RAW"});
    EXPECT_NE(::GetFileAttributesA(dir.at("QUOTES.RAW").c_str()), INVALID_FILE_ATTRIBUTES);
    ::SetFileAttributesA(dir.at("QUOTES.RAW").c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(r.out, crlf(std::string(banner) + "\n" + ibm_echo + summary(1, "QUOTES.PX") +
                          "Can't delete input file: QUOTES.RAW.\n"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"QUOTES.PX", "QUOTES.RAW"}));
    EXPECT_EQ(dir.read("QUOTES.PX"), ibm_out);
    EXPECT_EQ(dir.read("QUOTES.RAW"), ibm);
}

} // namespace
} // namespace e2e
