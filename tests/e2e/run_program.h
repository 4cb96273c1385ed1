// Running the built program as a user would: in a directory of real files,
// with chosen arguments and standard input, every byte of its output kept.
// Every wait has a time limit, after which the program is killed and the
// test fails, so that a hang can never stop the suite.
#pragma once

#include "temp_dir.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>
#endif

namespace e2e {

using test::TempDir;

// An exit status as the shell shows it: 128 + the signal for a process
// ended by one; -1 for a program that had to be killed after the time limit.
struct Result {
    std::string out; // standard output
    std::string err; // standard error
    int status = -1;
};

// The program that the tests run: the one the environment variable
// PRIXFER_BIN names, such as an installed /usr/bin/prixfer, or, where it is
// unset or empty, the one this build made.
const char* program_file();

// Runs the program in dir with args (argument 0 is supplied). Standard
// input is a pipe that delivers keys and then its end, or /dev/null when
// keys is absent (NUL on Windows). The program gets a session of its own,
// without a controlling terminal (on Windows, without a console).
Result run(const TempDir& dir, const std::vector<std::string>& args,
           std::optional<std::string_view> keys = std::nullopt);

#ifndef _WIN32
// What exec starts to run the program with args: the file to execute, and
// the whole argument vector from argument 0. In a cross build the file is
// the emulator, which is handed the program and the arguments.
const char* program_path();
std::vector<std::string> program_argv(const std::vector<std::string>& args);

using Clock = std::chrono::steady_clock;
// Far more than any run here needs; only reached when something hangs.
inline constexpr std::chrono::seconds time_limit{10};

// The one launcher of the runs through pipes and files, run() among them:
// starts the program in dir with args, with in, out and err as its
// standard input, output and error (-1: not open at all), in a session of
// its own and with SIGPIPE at its default. posix_spawn starts it without
// copying this process, so that its peak memory is its own. Answers its
// process id; -1, the test failed, when it cannot start.
pid_t start(const TempDir& dir, const std::vector<std::string>& args, int in, int out, int err);

// As run(), but the program is started by a copy of this process that
// first calls enter, which may change what the program finds (a mount
// namespace of its own, say) without touching this process. Where enter
// answers false, that copy ends with status 120 before the program starts.
Result run_entering(const TempDir& dir, const std::vector<std::string>& args,
                    std::optional<std::string_view> keys, const std::function<bool()>& enter);

// Whether a process of its own can call enter with the answer true, as a
// run that calls it does. This process is left as it was.
bool can_enter(const std::function<bool()>& enter);

// Makes this process's mounts a private namespace of its own: what it
// mounts then is seen by it and what it starts alone. Needs root.
bool enter_own_mounts();

// Enters a mount namespace of this process's own and mounts a proc file
// system on path there: a process that reads path/self/mem from its
// start, which nothing maps, gets a failed read, and no path outside the
// test's directory is named. Needs root.
bool enter_own_proc(const std::string& path);

// Makes the entry name of dir a character device whose every write fails
// as on a full disk (1, 7: what /dev/full is), so that a test of a failing
// write never needs the machine's own device, which a program that went
// wrong could rename a file over. False, and nothing left, where this
// process may not make a device, or its file system does not let one be
// used (mounted nodev).
bool make_full_device(const TempDir& dir, std::string_view name);

// This side of a program's pipes: the read ends of its standard output and
// error, the write end of its standard input and the keys still to send
// there. -1 for one that is not there or closed already.
struct Pipes {
    int out = -1;
    int err = -1;
    int keys = -1;
    std::string_view unsent;
};

// The one loop that waits on a program's pipes: reads its standard output
// into r.out and its error into r.err, and sends the keys, until out and
// err are both at their end, r.out holds out_limit bytes (never more), or
// the deadline comes. Each pipe is closed, and set to -1, at its end; the
// keys pipe once every key is taken or refused. False when the deadline
// came first.
bool exchange(Pipes& pipes, Result& r, Clock::time_point deadline,
              std::size_t out_limit = std::string::npos);

// What comes on the pipe fd by the deadline, up to most bytes: read by
// exchange() until then or the pipe's end. fd is left open.
std::string read_from(int fd, std::size_t most, Clock::time_point deadline);

// Waits for the end of a program started by start(), by the deadline, and
// answers its status as Result holds it; with usage, fills in what it
// used. After the deadline kills it and fails the test.
int wait_end(pid_t pid, Clock::time_point deadline, rusage* usage = nullptr);

// The program on a pseudo-terminal: standard input, output and error are
// the terminal, which is its controlling terminal. Line feeds reach the
// terminal as the program writes them (the terminal adds no CR), so shown()
// holds exactly the program's bytes and the terminal's own echo.
class Terminal {
  public:
    // How the program stands on its terminal. A session leader's group has
    // no parent in its session, so the kernel discards the stop signals
    // sent to it; a shell's foreground job, in a group of its own whose
    // parent (the shell) is in the session, stops on them. A background
    // job is such a job started with & by a shell that keeps the terminal.
    // An interactive job is a foreground job whose shell takes the terminal
    // back each time the job stops, as an interactive shell does: continued,
    // the job goes on in the background.
    enum class Start { session_leader, foreground_job, background_job, interactive_job };

    // typed_ahead is typed, and echoed by the terminal, before the program
    // starts. With errors_to, standard error is that file in dir instead.
    // With nonblocking, the program's descriptors of the terminal are
    // non-blocking (O_NONBLOCK), as an earlier program may leave them.
    Terminal(const TempDir& dir, const std::vector<std::string>& args,
             std::string_view typed_ahead = {}, Start start = Start::session_leader,
             std::string_view errors_to = {}, bool nonblocking = false);
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Reads the terminal until it has shown text.
    void wait_for(std::string_view text);
    // Waits until the program reads single keys (the terminal out of line
    // mode), types key, and waits for what the program shows in answer.
    // Everything the program shows before it waits for the key must have
    // been read (wait_for), so that what comes next is the answer.
    void press(char key);
    // Waits until the program reads single keys, then sends it sig.
    void send_signal(int sig);
    // Sends sig at once.
    void signal_now(int sig);
    // Waits until the program reads single keys; false, the test failed,
    // when it does not within the time limit.
    bool wait_for_key_read();
    // A job only: waits for the job to stop ('T') or to go on ('C'), as its
    // shell sees it; 0 when neither comes in time.
    char job_change();
    // A job only: the next stop or continuation within timeout_ms, as
    // job_change(); 0, and no failure, when none comes or the job has ended.
    char next_job_change(int timeout_ms);
    // Reads the terminal until the program has ended; answers its status.
    int finish();

    const std::string& shown() const { return shown_; }
    // The terminal's current settings.
    termios settings() const;
    // Sets them, as a shell sets its own when it has a job stopped.
    void set_settings(const termios& t);

  private:
    // Reads what the terminal has to show, waiting at most timeout_ms;
    // false once the program's side of the terminal is closed.
    bool pump(int timeout_ms);

    int master_ = -1;
    pid_t pid_ = -1;      // the program, or the shell of a foreground job
    pid_t program_ = -1;  // the program
    int job_events_ = -1; // a foreground job's shell reports on it here
    bool closed_ = false;
    std::string shown_;
};

// Checks that settings are a terminal's usual line mode, as the program
// must leave it: lines, echo, the signal keys and CR read as LF.
void expect_line_mode(const termios& settings);
// Checks that the terminal's settings after are those of before: its input,
// output, control and local modes and its special characters.
void expect_same_settings(const termios& before, const termios& after);
#endif

} // namespace e2e
