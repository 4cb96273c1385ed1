// The runs themselves, through fork and a pseudo-terminal; on Windows they
// are in run_program_windows.cpp.
#include "run_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

extern char** environ;

namespace e2e {

namespace {

int ms_until(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<long long>(left.count(), 0));
}

// argv for exec: argument 0, the arguments, a null pointer. The strings
// stay in args.
std::vector<char*> make_argv(std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

int decode(int wait_status) {
    if (WIFEXITED(wait_status))
        return WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status))
        return 128 + WTERMSIG(wait_status);
    return -1;
}

int kill_and_fail(pid_t pid, const char* what) {
    ::kill(pid, SIGKILL);
    int ws = 0;
    ::waitpid(pid, &ws, 0);
    ADD_FAILURE() << "prixfer " << what << " by its deadline and was killed";
    return -1;
}

// For the program on a terminal, which must be forked to take the
// terminal as its own (start() serves every other run).
[[noreturn]] void exec_program(const std::string& dir, std::vector<char*>& argv) {
    if (::chdir(dir.c_str()) == 0) {
        ::signal(SIGPIPE, SIG_DFL);
        ::execv(program_path(), argv.data());
    }
    ::_exit(127);
}

// The shell of a job, in the session of the terminal: starts the program
// in a process group of its own, gives it the terminal unless it is started
// in the background, and reports on events the program's process id, then
// T for each stop and C for each continuation, as a shell learns of them.
// With take_back, it takes the terminal back at each stop before it reports
// it. Ends with the program's status.
[[noreturn]] void run_job(const std::string& dir, std::vector<char*>& argv, int events,
                          bool give_terminal, bool take_back) {
    pid_t program = ::fork();
    if (program == 0) {
        ::setpgid(0, 0);
        // A group in the background may take the terminal with SIGTTOU ignored.
        ::signal(SIGTTOU, SIG_IGN);
        if (give_terminal)
            ::tcsetpgrp(STDIN_FILENO, ::getpid());
        ::signal(SIGTTOU, SIG_DFL);
        exec_program(dir, argv);
    }
    if (program < 0 || ::write(events, &program, sizeof program) != sizeof program)
        ::_exit(125);
    ::signal(SIGTTOU, SIG_IGN); // as a shell, which takes the terminal from the background
    for (;;) {
        int ws = 0;
        pid_t r = ::waitpid(program, &ws, WUNTRACED | WCONTINUED);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            ::_exit(124);
        if (WIFSTOPPED(ws) && take_back)
            ::tcsetpgrp(STDIN_FILENO, ::getpgrp());
        if (WIFSTOPPED(ws) || WIFCONTINUED(ws)) {
            char change = WIFSTOPPED(ws) ? 'T' : 'C';
            if (::write(events, &change, 1) != 1)
                ::_exit(124);
            continue;
        }
        ::_exit(decode(ws));
    }
}

} // namespace

// A cross build runs the program through the emulator that CMake runs
// every built program with (PRIXFER_EMULATOR, its words), so that nothing
// depends on the machine handing foreign programs to an emulator by itself.
#ifdef PRIXFER_EMULATOR
namespace {
constexpr const char* emulator[] = {PRIXFER_EMULATOR};
}

const char* program_path() {
    return emulator[0];
}

std::vector<std::string> program_argv(const std::vector<std::string>& args) {
    std::vector<std::string> all(std::begin(emulator), std::end(emulator));
    all.emplace_back(program_file());
    all.insert(all.end(), args.begin(), args.end());
    return all;
}
#else
const char* program_path() {
    return program_file();
}

std::vector<std::string> program_argv(const std::vector<std::string>& args) {
    std::vector<std::string> all{"prixfer"};
    all.insert(all.end(), args.begin(), args.end());
    return all;
}
#endif

pid_t start(const TempDir& dir, const std::vector<std::string>& args, int in, int out, int err) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir.path().c_str());
    const int fds[3] = {in, out, err};
    for (int fd = 0; fd < 3; ++fd) {
        if (fds[fd] < 0)
            posix_spawn_file_actions_addclose(&actions, fd);
        else
            posix_spawn_file_actions_adddup2(&actions, fds[fd], fd);
    }
    std::vector<std::string> all = program_argv(args);
    std::vector<char*> argv = make_argv(all);
    // A signal ignored here would stay ignored in the program.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    int spawned = ::posix_spawn(&pid, program_path(), &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "posix_spawn failed: " << std::strerror(spawned);
        return -1;
    }
    return pid;
}

namespace {

// start(), with enter called first in a forked copy of this process.
pid_t start_entering(const TempDir& dir, const std::vector<std::string>& args, int in, int out,
                     int err, const std::function<bool()>& enter) {
    std::vector<std::string> all = program_argv(args);
    std::vector<char*> argv = make_argv(all);
    const std::string& where = dir.path();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();
        if (!enter())
            ::_exit(120);
        const int fds[3] = {in, out, err};
        for (int fd = 0; fd < 3; ++fd) {
            if (fds[fd] < 0)
                ::close(fd);
            else if (fds[fd] == fd)
                ::fcntl(fd, F_SETFD, 0); // kept open across the exec
            else
                ::dup2(fds[fd], fd);
        }
        ::signal(SIGPIPE, SIG_DFL);
        if (::chdir(where.c_str()) == 0)
            ::execv(program_path(), argv.data());
        ::_exit(127);
    }
    if (pid < 0)
        ADD_FAILURE() << "fork failed";
    return pid;
}

Result run_started(const TempDir& dir, const std::vector<std::string>& args,
                   std::optional<std::string_view> keys, const std::function<bool()>* enter) {
    // A program that ends without reading its keys must not end us.
    ::signal(SIGPIPE, SIG_IGN);

    int out[2];
    int err[2];
    int in[2] = {-1, -1};
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0 ||
        (keys && ::pipe2(in, O_CLOEXEC) != 0)) {
        ADD_FAILURE() << "pipe failed";
        return {};
    }
    const int stdin_fd = keys ? in[0] : ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t pid = enter == nullptr
                          ? start(dir, args, stdin_fd, out[1], err[1])
                          : start_entering(dir, args, stdin_fd, out[1], err[1], *enter);
    for (int fd : {stdin_fd, out[1], err[1]})
        ::close(fd);

    Result r;
    Pipes pipes{out[0], err[0], in[1], keys.value_or("")};
    const Clock::time_point deadline = Clock::now() + time_limit;
    const bool in_time = pid > 0 && exchange(pipes, r, deadline);
    for (int fd : {pipes.out, pipes.err, pipes.keys})
        if (fd >= 0)
            ::close(fd);
    if (pid > 0)
        r.status =
            in_time ? wait_end(pid, deadline) : kill_and_fail(pid, "did not close its output");
    if (enter != nullptr && r.status == 120)
        ADD_FAILURE() << "the run could not enter what it was to enter";
    return r;
}

} // namespace

Result run_entering(const TempDir& dir, const std::vector<std::string>& args,
                    std::optional<std::string_view> keys, const std::function<bool()>& enter) {
    return run_started(dir, args, keys, &enter);
}

bool can_enter(const std::function<bool()>& enter) {
    pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(enter() ? 0 : 1);
    int ws = 0;
    return pid > 0 && ::waitpid(pid, &ws, 0) == pid && WIFEXITED(ws) && WEXITSTATUS(ws) == 0;
}

bool enter_own_mounts() {
    return ::unshare(CLONE_NEWNS) == 0 &&
           ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

bool enter_own_proc(const std::string& path) {
    return enter_own_mounts() &&
           ::mount("proc", path.c_str(), "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) == 0;
}

bool make_full_device(const TempDir& dir, std::string_view name) {
    const std::string path = dir.at(name);
    if (::mknod(path.c_str(), S_IFCHR | 0666, ::makedev(1, 7)) != 0)
        return false;
    // Written once to see that it is what it should be.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    const bool fails = fd >= 0 && ::write(fd, "x", 1) < 0 && errno == ENOSPC;
    if (fd >= 0)
        ::close(fd);
    if (!fails)
        ::unlink(path.c_str());
    return fails;
}

bool exchange(Pipes& pipes, Result& r, Clock::time_point deadline, std::size_t out_limit) {
    auto close_fd = [](int& fd) {
        ::close(fd);
        fd = -1;
    };
    if (pipes.keys >= 0) {
        ::fcntl(pipes.keys, F_SETFL, O_NONBLOCK);
        if (pipes.unsent.empty())
            close_fd(pipes.keys);
    }
    while ((pipes.out >= 0 || pipes.err >= 0) && r.out.size() < out_limit) {
        pollfd fds[3];
        nfds_t n = 0;
        for (auto [fd, event] : {std::pair{pipes.out, POLLIN}, std::pair{pipes.err, POLLIN},
                                 std::pair{pipes.keys, POLLOUT}})
            if (fd >= 0)
                fds[n++] = {fd, static_cast<short>(event), 0};
        int ready = ::poll(fds, n, ms_until(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        for (nfds_t i = 0; i < n; ++i) {
            if (fds[i].revents == 0)
                continue;
            if (fds[i].fd == pipes.keys) {
                ssize_t w = ::write(pipes.keys, pipes.unsent.data(), pipes.unsent.size());
                if (w > 0)
                    pipes.unsent.remove_prefix(static_cast<std::size_t>(w));
                if (pipes.unsent.empty() || (w < 0 && errno != EAGAIN))
                    close_fd(pipes.keys);
                continue;
            }
            const bool is_out = fds[i].fd == pipes.out;
            std::string& text = is_out ? r.out : r.err;
            char buf[65536];
            std::size_t most = is_out ? std::min(sizeof buf, out_limit - r.out.size()) : sizeof buf;
            ssize_t got = ::read(fds[i].fd, buf, most);
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (got <= 0)
                close_fd(is_out ? pipes.out : pipes.err);
            else
                text.append(buf, static_cast<std::size_t>(got));
        }
    }
    return true;
}

std::string read_from(int fd, std::size_t most, Clock::time_point deadline) {
    // A copy of its own to close, which a program started meanwhile must not
    // inherit.
    Pipes pipes;
    pipes.out = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    Result got;
    exchange(pipes, got, deadline, most);
    if (pipes.out >= 0)
        ::close(pipes.out);
    return got.out;
}

int wait_end(pid_t pid, Clock::time_point deadline, rusage* usage) {
    if (pid <= 0)
        return -1;
    for (;;) {
        int ws = 0;
        rusage used{};
        pid_t r = ::wait4(pid, &ws, WNOHANG, &used);
        if (r == pid) {
            if (usage != nullptr)
                *usage = used;
            return decode(ws);
        }
        if (r < 0 && errno != EINTR) {
            ADD_FAILURE() << "waitpid failed";
            return -1;
        }
        if (Clock::now() >= deadline)
            return kill_and_fail(pid, "did not end");
        ::poll(nullptr, 0, 5);
    }
}

Result run(const TempDir& dir, const std::vector<std::string>& args,
           std::optional<std::string_view> keys) {
    return run_started(dir, args, keys, nullptr);
}

Terminal::Terminal(const TempDir& dir, const std::vector<std::string>& args,
                   std::string_view typed_ahead, Start start, std::string_view errors_to,
                   bool nonblocking) {
    int slave = -1;
    if (::openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0) {
        ADD_FAILURE() << "openpty failed";
        closed_ = true;
        return;
    }
    termios t{};
    ::tcgetattr(slave, &t);
    t.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
    ::tcsetattr(slave, TCSANOW, &t);

    // Typed while the terminal is still in line mode: the terminal echoes
    // it, and that echo is awaited so that it stands before anything the
    // program shows.
    if (!typed_ahead.empty()) {
        if (::write(master_, typed_ahead.data(), typed_ahead.size()) !=
            static_cast<ssize_t>(typed_ahead.size()))
            ADD_FAILURE() << "typing ahead failed";
        Clock::time_point deadline = Clock::now() + time_limit;
        while (shown_.size() < typed_ahead.size() && Clock::now() < deadline)
            pump(ms_until(deadline));
        EXPECT_EQ(shown_, typed_ahead) << "the terminal's echo of the keys typed ahead";
    }

    // The program's standard streams share the slave's open file, and so
    // its flags.
    if (nonblocking && ::fcntl(slave, F_SETFL, ::fcntl(slave, F_GETFL) | O_NONBLOCK) != 0)
        ADD_FAILURE() << "cannot make the terminal non-blocking";

    std::vector<std::string> all = program_argv(args);
    std::vector<char*> argv = make_argv(all);
    const bool job = start != Start::session_leader;
    const std::string errors = errors_to.empty() ? "" : dir.at(errors_to);
    int events[2] = {-1, -1};
    if (job && ::pipe2(events, O_CLOEXEC) != 0)
        ADD_FAILURE() << "pipe failed";
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(master_);
        if (::login_tty(slave) != 0)
            ::_exit(126);
        if (!errors.empty()) {
            int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (err < 0 || ::dup2(err, STDERR_FILENO) < 0)
                ::_exit(126);
            ::close(err);
        }
        if (job)
            run_job(dir.path(), argv, events[1], start != Start::background_job,
                    start == Start::interactive_job);
        exec_program(dir.path(), argv);
    }
    ::close(slave);
    program_ = pid_;
    if (job) {
        ::close(events[1]);
        job_events_ = events[0];
        const std::string pid = read_from(job_events_, sizeof(pid_t), Clock::now() + time_limit);
        if (pid.size() == sizeof(pid_t))
            std::memcpy(&program_, pid.data(), sizeof(pid_t));
        else
            ADD_FAILURE() << "the job's shell did not start the program";
    }
}

Terminal::~Terminal() {
    if (pid_ > 0) {
        if (program_ > 0 && program_ != pid_)
            ::kill(program_, SIGKILL);
        ::kill(pid_, SIGKILL);
        int ws = 0;
        ::waitpid(pid_, &ws, 0);
    }
    if (master_ >= 0)
        ::close(master_);
    if (job_events_ >= 0)
        ::close(job_events_);
}

bool Terminal::pump(int timeout_ms) {
    if (closed_)
        return false;
    pollfd p{master_, POLLIN, 0};
    int ready = ::poll(&p, 1, timeout_ms);
    if (ready <= 0)
        return true;
    char buf[4096];
    ssize_t got = ::read(master_, buf, sizeof buf);
    if (got > 0) {
        shown_.append(buf, static_cast<std::size_t>(got));
        return true;
    }
    if (got < 0 && (errno == EINTR || errno == EAGAIN))
        return true;
    closed_ = true; // EIO: every descriptor of the program's side is closed
    return false;
}

termios Terminal::settings() const {
    termios t{};
    ::tcgetattr(master_, &t); // on a pseudo-terminal, the settings of its other side
    return t;
}

void Terminal::set_settings(const termios& t) {
    if (::tcsetattr(master_, TCSANOW, &t) != 0)
        ADD_FAILURE() << "the terminal's settings cannot be set";
}

bool Terminal::wait_for_key_read() {
    Clock::time_point deadline = Clock::now() + time_limit;
    while ((settings().c_lflag & ICANON) != 0) {
        if (!pump(5) || Clock::now() >= deadline) {
            ADD_FAILURE() << "prixfer did not wait for a key; shown so far: "
                          << testing::PrintToString(shown_);
            return false;
        }
    }
    return true;
}

void Terminal::wait_for(std::string_view text) {
    Clock::time_point deadline = Clock::now() + time_limit;
    while (shown_.find(text) == std::string::npos) {
        if (!pump(ms_until(deadline)) || Clock::now() >= deadline) {
            ADD_FAILURE() << "the terminal never showed " << testing::PrintToString(text)
                          << "; shown: " << testing::PrintToString(shown_);
            return;
        }
    }
}

void Terminal::press(char key) {
    if (!wait_for_key_read())
        return;
    std::size_t before = shown_.size();
    if (::write(master_, &key, 1) != 1)
        ADD_FAILURE() << "typing failed";
    Clock::time_point deadline = Clock::now() + time_limit;
    while (shown_.size() == before) {
        if (!pump(ms_until(deadline)) || Clock::now() >= deadline) {
            ADD_FAILURE() << "no answer to the key " << static_cast<int>(key);
            return;
        }
    }
}

void Terminal::send_signal(int sig) {
    if (wait_for_key_read())
        signal_now(sig);
}

void Terminal::signal_now(int sig) {
    if (program_ > 0) // never -1, which would mean every process
        ::kill(program_, sig);
}

char Terminal::job_change() {
    const std::string change =
        job_events_ < 0 ? "" : read_from(job_events_, 1, Clock::now() + time_limit);
    if (change.empty()) {
        ADD_FAILURE() << "the job neither stopped nor went on";
        return 0;
    }
    return change[0];
}

char Terminal::next_job_change(int timeout_ms) {
    const std::string change =
        job_events_ < 0
            ? ""
            : read_from(job_events_, 1, Clock::now() + std::chrono::milliseconds(timeout_ms));
    return change.empty() ? 0 : change[0];
}

int Terminal::finish() {
    if (pid_ <= 0)
        return -1;
    Clock::time_point deadline = Clock::now() + time_limit;
    while (pump(ms_until(deadline)))
        if (Clock::now() >= deadline)
            break;
    int status = closed_ ? wait_end(pid_, deadline) : kill_and_fail(pid_, "did not end");
    pid_ = -1;
    return status;
}

void expect_line_mode(const termios& s) {
    EXPECT_NE(s.c_lflag & ICANON, 0u) << "the terminal is left in line mode";
    EXPECT_NE(s.c_lflag & ECHO, 0u) << "the terminal is left echoing";
    EXPECT_NE(s.c_lflag & ISIG, 0u) << "the terminal is left with its signal keys";
    EXPECT_NE(s.c_iflag & ICRNL, 0u) << "the terminal is left without CR translation";
}

void expect_same_settings(const termios& before, const termios& after) {
    EXPECT_EQ(after.c_iflag, before.c_iflag) << "the terminal's input modes";
    EXPECT_EQ(after.c_oflag, before.c_oflag) << "the terminal's output modes";
    EXPECT_EQ(after.c_cflag, before.c_cflag) << "the terminal's control modes";
    EXPECT_EQ(after.c_lflag, before.c_lflag) << "the terminal's local modes";
    EXPECT_TRUE(std::equal(std::begin(after.c_cc), std::end(after.c_cc), std::begin(before.c_cc)))
        << "the terminal's special characters";
}

} // namespace e2e
