// Runs of the program on Windows: CreateProcess with pipes for its standard
// streams, and no console, so that nothing it shows can go elsewhere.
#include "run_program_windows.h"

#include "run_program.h"

#include <gtest/gtest.h>

#include <thread>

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

} // namespace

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

Outcome run(const TempDir& dir, const std::vector<std::string>& args,
            std::optional<std::string_view> keys) {
    HANDLE out_r = nullptr;
    HANDLE out_w = nullptr;
    HANDLE err_r = nullptr;
    HANDLE err_w = nullptr;
    HANDLE in_r = nullptr;
    HANDLE in_w = nullptr;
    if (!make_pipe(out_r, out_w, false) || !make_pipe(err_r, err_w, false)) {
        ADD_FAILURE() << "CreatePipe failed";
        return {};
    }
    if (keys) {
        if (!make_pipe(in_r, in_w, true)) {
            ADD_FAILURE() << "CreatePipe failed";
            return {};
        }
    } else {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        in_r = ::CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr);
    }

    std::string command_line;
    append_argument(command_line, "prixfer");
    for (const std::string& arg : args)
        append_argument(command_line, arg);

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in_r;
    startup.hStdOutput = out_w;
    startup.hStdError = err_w;
    PROCESS_INFORMATION child{};
    bool started =
        ::CreateProcessA(program_file(), command_line.data(), nullptr, nullptr, TRUE,
                         DETACHED_PROCESS, nullptr, dir.path().c_str(), &startup, &child) != 0;
    ::CloseHandle(in_r);
    ::CloseHandle(out_w);
    ::CloseHandle(err_w);

    Outcome r;
    std::thread out_reader(drain, out_r, std::ref(r.out));
    std::thread err_reader(drain, err_r, std::ref(r.err));
    if (in_w != nullptr) {
        // The keys fit in the pipe: this write does not wait for the
        // program, which may end without reading them.
        DWORD sent = 0;
        if (started && !keys->empty())
            ::WriteFile(in_w, keys->data(), static_cast<DWORD>(keys->size()), &sent, nullptr);
        ::CloseHandle(in_w);
    }
    if (!started) {
        ADD_FAILURE() << "CreateProcess " << program_file() << " failed: " << ::GetLastError();
    } else if (::WaitForSingleObject(child.hProcess, time_limit_ms) != WAIT_OBJECT_0) {
        ::TerminateProcess(child.hProcess, 1);
        ::WaitForSingleObject(child.hProcess, INFINITE);
        ADD_FAILURE() << "prixfer did not end within " << time_limit_ms / 1000
                      << " s and was killed";
    } else {
        DWORD code = 0;
        ::GetExitCodeProcess(child.hProcess, &code);
        r.status = static_cast<int>(code);
    }
    out_reader.join();
    err_reader.join();
    ::CloseHandle(out_r);
    ::CloseHandle(err_r);
    if (started) {
        ::CloseHandle(child.hProcess);
        ::CloseHandle(child.hThread);
    }
    return r;
}

} // namespace e2e
