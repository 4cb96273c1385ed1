// The one launcher of the Windows runs: run() in run_program_windows.cpp
// and the runs of windows_test.cpp on a console of their own.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif

#include "run_program.h"

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace e2e {

// Far more than any run here needs; only reached when something hangs.
inline constexpr DWORD time_limit_ms = 10000;

// The command line that the runtime's parser splits back into args, with
// the program's name as argument 0.
std::string command_line_of(const std::vector<std::string>& args);

// The program started by CreateProcess in dir with command_line (argument
// 0 included), pipes for its standard output and error, and for standard
// input a pipe that delivers keys and then its end, or NUL where keys is
// absent. Without a console of its own (DETACHED_PROCESS), so that nothing
// it shows can go elsewhere; or, with on_console, on this process's
// console, Ctrl-C processed in it as a user's Ctrl-C is. Its output is read
// only from read_output() on, or after it has ended: a run whose echo
// fills the pipe waits within its conversion until then.
class Child {
  public:
    Child(const TempDir& dir, const std::string& command_line, std::optional<std::string_view> keys,
          bool on_console = false);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // False, the test failed, where the program could not be started.
    bool started() const { return started_; }
    // Whether the program ends within ms.
    bool ended_within(DWORD ms) const;
    // Reads standard output and error into r from now on, as they come.
    void read_output(Outcome& r);
    // Waits for the end, within the time limit, after which the program is
    // killed and the test fails; puts its exit status in r, and everything
    // it wrote on its standard output and error.
    void finish(Outcome& r);

  private:
    PROCESS_INFORMATION child_{};
    HANDLE out_ = nullptr;
    HANDLE err_ = nullptr;
    bool started_ = false;
    bool reading_ = false;
    std::thread out_reader_;
    std::thread err_reader_;
};

} // namespace e2e
