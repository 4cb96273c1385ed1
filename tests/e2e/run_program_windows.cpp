// Runs of the program on Windows: CreateProcess with pipes for its standard
// streams, without a console or on this process's own.
#include "run_program_windows.h"

#include <gtest/gtest.h>

#include <functional>

namespace e2e {

namespace {

// One argument as the runtime's command-line parser splits it back out:
// quoted when it is empty or holds blanks or quotes, a quote escaped by a
// backslash, and backslashes doubled only before a quote.
void append_argument(std::string& line, const std::string& arg) {
    if (!line.empty())
        line += ' ';
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
        line += arg;
        return;
    }
    line += '"';
    std::size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        line.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        line += c;
    }
    line.append(2 * backslashes, '\\');
    line += '"';
}

// Everything a pipe delivers until its writer has gone.
void drain(HANDLE pipe, std::string& text) {
    char buf[65536];
    DWORD got = 0;
    while (::ReadFile(pipe, buf, sizeof buf, &got, nullptr) != 0 && got > 0)
        text.append(buf, got);
}

// A pipe whose one end, the child's, is inherited.
bool make_pipe(HANDLE& read_end, HANDLE& write_end, bool child_reads) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    if (::CreatePipe(&read_end, &write_end, &inherit, 0) == 0)
        return false;
    ::SetHandleInformation(child_reads ? write_end : read_end, HANDLE_FLAG_INHERIT, 0);
    return true;
}

} // namespace

std::string command_line_of(const std::vector<std::string>& args) {
    std::string line;
    append_argument(line, "prixfer");
    for (const std::string& arg : args)
        append_argument(line, arg);
    return line;
}

Child::Child(const TempDir& dir, const std::string& command_line,
             std::optional<std::string_view> keys, bool on_console) {
    HANDLE out_w = nullptr;
    HANDLE err_w = nullptr;
    HANDLE in_r = nullptr;
    HANDLE in_w = nullptr;
    if (!make_pipe(out_, out_w, false) || !make_pipe(err_, err_w, false) ||
        (keys && !make_pipe(in_r, in_w, true))) {
        ADD_FAILURE() << "CreatePipe failed";
        return;
    }
    if (!keys) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        in_r = ::CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr);
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in_r;
    startup.hStdOutput = out_w;
    startup.hStdError = err_w;
    std::string line = command_line;
    // On the console, Ctrl-C is processed in the program, which inherits
    // that; then ignored here, where the event comes too.
    if (on_console)
        ::SetConsoleCtrlHandler(nullptr, FALSE);
    started_ = ::CreateProcessA(program_file(), line.data(), nullptr, nullptr, TRUE,
                                on_console ? 0 : DETACHED_PROCESS, nullptr, dir.path().c_str(),
                                &startup, &child_) != 0;
    if (on_console)
        ::SetConsoleCtrlHandler(nullptr, TRUE);
    ::CloseHandle(in_r);
    ::CloseHandle(out_w);
    ::CloseHandle(err_w);
    if (in_w != nullptr) {
        // The keys fit in the pipe: this write does not wait for the
        // program, which may end without reading them.
        DWORD sent = 0;
        if (started_ && !keys->empty())
            ::WriteFile(in_w, keys->data(), static_cast<DWORD>(keys->size()), &sent, nullptr);
        ::CloseHandle(in_w);
    }
    if (!started_)
        ADD_FAILURE() << "CreateProcess " << program_file() << " failed: " << ::GetLastError();
}

Child::~Child() {
    if (out_reader_.joinable())
        out_reader_.join();
    if (err_reader_.joinable())
        err_reader_.join();
    if (out_ != nullptr)
        ::CloseHandle(out_);
    if (err_ != nullptr)
        ::CloseHandle(err_);
    if (started_) {
        ::CloseHandle(child_.hProcess);
        ::CloseHandle(child_.hThread);
    }
}

bool Child::ended_within(DWORD ms) const {
    return !started_ || ::WaitForSingleObject(child_.hProcess, ms) == WAIT_OBJECT_0;
}

void Child::read_output(Outcome& r) {
    if (reading_ || !started_)
        return;
    reading_ = true;
    out_reader_ = std::thread(drain, out_, std::ref(r.out));
    err_reader_ = std::thread(drain, err_, std::ref(r.err));
}

void Child::finish(Outcome& r) {
    if (!started_)
        return;
    if (::WaitForSingleObject(child_.hProcess, time_limit_ms) != WAIT_OBJECT_0) {
        ::TerminateProcess(child_.hProcess, 1);
        ::WaitForSingleObject(child_.hProcess, INFINITE);
        ADD_FAILURE() << "prixfer did not end within " << time_limit_ms / 1000
                      << " s and was killed";
    } else {
        DWORD code = 0;
        ::GetExitCodeProcess(child_.hProcess, &code);
        r.status = static_cast<int>(code);
    }
    if (reading_) {
        out_reader_.join();
        err_reader_.join();
    } else {
        drain(out_, r.out);
        drain(err_, r.err);
    }
}

Outcome run(const TempDir& dir, const std::vector<std::string>& args,
            std::optional<std::string_view> keys) {
    Outcome r;
    Child child(dir, command_line_of(args), keys);
    child.read_output(r);
    child.finish(r);
    return r;
}

} // namespace e2e
