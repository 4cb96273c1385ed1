// Running the built program as a user would: in a directory of real files,
// with chosen arguments and standard streams, every byte of its output
// kept. Every wait has a time limit, after which the program is killed and
// the test fails, so that a hang can never stop the suite.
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

// The test support shared with the unit tests (tests/support/): the
// temporary directory, the texts the program prints and the inputs.
using namespace test;

// How a run ended. The status as the shell shows it: 128 + the signal for
// a process ended by one; -1 for a program that had to be killed after the
// time limit.
struct Outcome {
    std::string out; // standard output (its last Launch::keep_out bytes)
    std::string err; // standard error
    int status = -1;
    unsigned long long out_size = 0; // every byte of standard output, kept or not
    long peak_rss_kib = 0;           // the program's peak resident memory
};

// The program that the tests run: the one the environment variable
// PRIXFER_BIN names, such as an installed /usr/bin/prixfer, or, where it is
// unset or empty, the one this build made.
const char* program_file();

// Runs the program in dir with args (argument 0 is supplied). Standard
// input is a pipe that delivers keys and then its end, or /dev/null when
// keys is absent (NUL on Windows). The program gets a session of its own,
// without a controlling terminal (on Windows, without a console).
Outcome run(const TempDir& dir, const std::vector<std::string>& args,
            std::optional<std::string_view> keys = std::nullopt);

#ifndef _WIN32
// What exec starts to run the program with args: the file to execute, and
// the whole argument vector from argument 0. In a cross build the file is
// the emulator, which is handed the program and the arguments. The one
// place the program's path comes from.
const char* program_path();
std::vector<std::string> program_argv(const std::vector<std::string>& args);

using Clock = std::chrono::steady_clock;
// Far more than any run here needs; only reached when something hangs.
inline constexpr std::chrono::seconds time_limit{20};

// A user and the one group it runs with.
struct User {
    uid_t uid;
    gid_t gid;
};

// How the program stands on a terminal. A session leader's group has no
// parent in its session, so the kernel discards the stop signals sent to
// it; a shell's foreground job, in a group of its own whose parent (the
// shell) is in the session, stops on them. A background job is such a job
// started with & by a shell that keeps the terminal. An interactive job is
// a foreground job whose shell takes the terminal back each time the job
// stops, as an interactive shell does: continued, the job goes on in the
// background.
enum class Start { session_leader, foreground_job, background_job, interactive_job };

// How a run is started: the one set of options of every launch, through
// pipes (Running) or on a pseudo-terminal (Terminal).
struct Launch {
    std::vector<std::string> args;

    // For every run. Signals ignored at the start, as trap "" or nohup
    // leave them; every other one is at its default and none is blocked.
    std::vector<int> ignored;
    rlim_t file_size_limit = RLIM_INFINITY; // as ulimit -f sets it
    // Done in the run's own process before the program starts, such as
    // entering a mount namespace (enter_own_mounts and the others below);
    // false: the run cannot be set up, and the test fails.
    std::function<bool()> enter;
    std::optional<User> user; // run as that user, where this process is root

    // Through pipes. Standard input: a pipe that brings keys and then its
    // end; without keys, /dev/null; with stdin_closed, not open at all.
    std::optional<std::string> keys;
    int keys_after_ms = 0;  // the keys come only after this pause
    bool keys_held = false; // the keys come only at Running::release_keys()
    bool stdin_closed = false;
    bool stdout_closed = false;
    bool stderr_closed = false;
    // O_NONBLOCK on the program's end of the pipe.
    bool nonblocking_in = false;
    bool nonblocking_out = false;
    bool nonblocking_err = false;
    // Only the last keep_out bytes of standard output are kept, for an
    // output too large to hold; Outcome::out_size counts them all.
    std::size_t keep_out = std::string::npos;
    std::chrono::seconds limit = time_limit;

    // On a terminal. typed_ahead is typed, and echoed by the terminal,
    // before the program starts. With errors_to, standard error is that
    // file in dir instead. With nonblocking, the program's descriptors of
    // the terminal are non-blocking (O_NONBLOCK), as an earlier program may
    // leave them.
    std::string typed_ahead;
    Start start = Start::session_leader;
    std::string errors_to;
    bool nonblocking = false;
};

// How standard output and error are read: after a first pause, at most
// chunk bytes a stream at a time, with a pause before each read.
struct Pace {
    int first_ms = 0;
    int every_ms = 0;
    std::size_t chunk = 65536;
};

// The one launcher of the runs through pipes, run() among them: the
// program started in dir as launch says, in a session of its own without a
// terminal, and no core files. Standard output and error are pipes read
// only when a method says so: a run whose output is not read waits within
// its conversion once the pipe and its buffer are full. Started by
// posix_spawn, which does not copy this process, so that its peak memory
// is its own, unless an option needs a step in the program's own process
// before the exec (ignored signals, a limit, enter, a user): then by fork.
class Running {
  public:
    Running(const TempDir& dir, const Launch& launch);
    ~Running();
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

    // Reads standard output until n bytes have come in all, never more;
    // false, the test failed, when they do not come in time.
    bool read_out(std::size_t n);
    // Closes the reading end of standard output: its reader has gone.
    void close_out();
    // The held keys are due now.
    void release_keys();
    void signal(int sig);
    pid_t pid() const { return pid_; }
    // Standard output as far as it has been read.
    const std::string& out() const { return r_.out; }
    // Reads standard output and error to their end, at pace, and answers
    // how the run ended.
    Outcome finish(Pace pace = {});

  private:
    void step(int timeout_ms, std::size_t chunk, std::size_t out_limit, bool read);
    void wait_sending_keys(int ms);

    pid_t pid_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
    int key_fd_ = -1;
    std::string keys_;
    std::size_t sent_ = 0;
    bool keys_held_ = false;
    std::size_t keep_out_ = std::string::npos;
    Clock::time_point keys_due_;
    Clock::time_point deadline_;
    std::chrono::seconds limit_;
    Outcome r_;
};

// The run of launch, read at pace to its end.
Outcome run(const TempDir& dir, const Launch& launch, Pace pace = {});

// Waits ms milliseconds.
void pause_ms(int ms);

// What comes on the pipe fd by the deadline, up to most bytes, or until the
// pipe's end. fd is left open.
std::string read_from(int fd, std::size_t most, Clock::time_point deadline);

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

// A private mount namespace whose /dev is an empty tmpfs: no /dev/null.
bool enter_bare_dev();

// A private mount namespace where the file from is bind-mounted over the
// file onto.
bool enter_bound(const std::string& from, const std::string& onto);

// Becomes user, with no other group: what root can do, and nobody else.
bool become(const User& user);

// The user nobody, where this process is root and nobody can start the
// program in dir (whose permission bits are opened for it); none where not.
std::optional<User> nobody_in(const TempDir& dir);

// Makes the entry name of dir a character device whose every write fails
// as on a full disk (1, 7: what /dev/full is), so that a test of a failing
// write never needs the machine's own device, which a program that went
// wrong could rename a file over. False, and nothing left, where this
// process may not make a device, or its file system does not let one be
// used (mounted nodev).
bool make_full_device(const TempDir& dir, std::string_view name);

// The program on a pseudo-terminal: standard input, output and error are
// the terminal, which is its controlling terminal. Line feeds reach the
// terminal as the program writes them (the terminal adds no CR), so shown()
// holds exactly the program's bytes and the terminal's own echo. Of the
// launch, the options for every run and those on a terminal count.
class Terminal {
  public:
    using Start = e2e::Start;

    Terminal(const TempDir& dir, const Launch& launch);
    // The launch of args with the other options as given.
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
