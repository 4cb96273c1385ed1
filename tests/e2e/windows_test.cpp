// The price file on Windows, as a user finds it: a replacement renamed into
// place with the old file's attributes, a file that cannot be replaced
// written in place, and nothing half made left behind by a run that Ctrl-C
// ended.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif

#include "run_program.h"
#include "texts.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace e2e {
namespace {

const std::string ibm = quote_line("IBM", "101.250");
const std::string ibm_out = crlf("\"IBM\",101.250\n");
const std::string old_px = "\"OLD\",1.000\r\n";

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
    Result r = run(dir, {"QUOTES.RAW"}, "y");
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
        Result r = run(dir, {"QUOTES.RAW"}, "y");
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

// Far more than any run here needs; only reached when something hangs.
constexpr DWORD time_limit_ms = 10000;

void drain(HANDLE pipe, std::string& text) {
    char buf[65536];
    DWORD got = 0;
    while (::ReadFile(pipe, buf, sizeof buf, &got, nullptr) != 0 && got > 0)
        text.append(buf, got);
}

bool make_pipe(HANDLE& read_end, HANDLE& write_end, bool child_reads) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    if (::CreatePipe(&read_end, &write_end, &inherit, 0) == 0)
        return false;
    ::SetHandleInformation(child_reads ? write_end : read_end, HANDLE_FLAG_INHERIT, 0);
    return true;
}

bool has_entry_starting(const TempDir& dir, std::string_view start) {
    auto names = dir.list();
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& n) { return n.rfind(start, 0) == 0; });
}

// Runs the program on this test's own console, with pipes for its standard
// streams, and sends Ctrl-C to the console once an entry starting with
// made_first is in dir. Its standard output is not read until it has ended,
// so that with echo enough to fill the pipe it is still converting then.
Result interrupt_run(const TempDir& dir, const std::string& command_line, std::string_view keys,
                     std::string_view made_first) {
    Result r;
    ::FreeConsole();
    if (::AllocConsole() == 0) {
        ADD_FAILURE() << "AllocConsole failed: " << ::GetLastError();
        return r;
    }
    HANDLE in_r, in_w, out_r, out_w, err_r, err_w;
    if (!make_pipe(in_r, in_w, true) || !make_pipe(out_r, out_w, false) ||
        !make_pipe(err_r, err_w, false)) {
        ADD_FAILURE() << "CreatePipe failed";
        return r;
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in_r;
    startup.hStdOutput = out_w;
    startup.hStdError = err_w;
    PROCESS_INFORMATION child{};
    std::string line = command_line;
    // Ctrl-C processed in the program, which inherits that; then ignored
    // here, where the event comes too.
    ::SetConsoleCtrlHandler(nullptr, FALSE);
    bool started = ::CreateProcessA(program_file(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                    dir.path().c_str(), &startup, &child) != 0;
    ::SetConsoleCtrlHandler(nullptr, TRUE);
    ::CloseHandle(in_r);
    ::CloseHandle(out_w);
    ::CloseHandle(err_w);
    DWORD sent = 0;
    if (started)
        ::WriteFile(in_w, keys.data(), static_cast<DWORD>(keys.size()), &sent, nullptr);
    ::CloseHandle(in_w);
    if (!started) {
        ADD_FAILURE() << "CreateProcess " << program_file() << " failed: " << ::GetLastError();
        return r;
    }

    bool seen = false;
    for (DWORD waited = 0; waited < time_limit_ms && !seen; waited += 10) {
        seen = has_entry_starting(dir, made_first);
        if (!seen && ::WaitForSingleObject(child.hProcess, 10) == WAIT_OBJECT_0)
            break;
    }
    EXPECT_TRUE(seen) << "no " << made_first << " while the program ran";
    if (seen && ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) == 0)
        ADD_FAILURE() << "GenerateConsoleCtrlEvent failed: " << ::GetLastError();

    if (::WaitForSingleObject(child.hProcess, time_limit_ms) != WAIT_OBJECT_0) {
        ::TerminateProcess(child.hProcess, 1);
        ::WaitForSingleObject(child.hProcess, INFINITE);
        ADD_FAILURE() << "prixfer did not end after Ctrl-C and was killed";
    } else {
        DWORD code = 0;
        ::GetExitCodeProcess(child.hProcess, &code);
        r.status = static_cast<int>(code);
    }
    drain(out_r, r.out);
    drain(err_r, r.err);
    ::CloseHandle(out_r);
    ::CloseHandle(err_r);
    ::CloseHandle(child.hProcess);
    ::CloseHandle(child.hThread);
    return r;
}

// Ctrl-C in the middle of a run: a new price file goes again; a replacement
// goes and the old price file stays as it was; the input stays under -D.
TEST(CtrlC, LeavesNoPriceFileMadeAndTheOldOneAsItWas) {
    struct Case {
        const char* what;
        bool old_file;
        std::string_view made_first;
    };
    const std::vector<Case> cases = {
        {"a new name", false, "QUOTES.PX"},
        {"a replacement", true, ".prixfer-"},
    };
    // Echo lines beyond what a pipe holds: the program waits in a write to
    // standard output with the price file open.
    std::string quotes;
    for (int i = 0; i < 20000; ++i)
        quotes += ibm;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("QUOTES.RAW", quotes);
        if (c.old_file)
            dir.write("QUOTES.PX", old_px);
        Result r = interrupt_run(dir, "prixfer -D QUOTES.RAW", "y", c.made_first);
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

} // namespace
} // namespace e2e
