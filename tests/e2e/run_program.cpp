// The runs themselves: through pipes, started by posix_spawn or fork, and
// on a pseudo-terminal; on Windows they are in run_program_windows.cpp.
#include "run_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <iterator>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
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

// Waits for the end of a program, by the deadline, and answers its status
// as Outcome holds it. After the deadline kills it and fails the test.
int wait_end(pid_t pid, Clock::time_point deadline) {
    if (pid <= 0)
        return -1;
    for (;;) {
        int ws = 0;
        pid_t r = ::waitpid(pid, &ws, WNOHANG);
        if (r == pid)
            return decode(ws);
        if (r < 0 && errno != EINTR) {
            ADD_FAILURE() << "waitpid failed";
            return -1;
        }
        if (Clock::now() >= deadline)
            return kill_and_fail(pid, "did not end");
        ::poll(nullptr, 0, 5);
    }
}

bool prepare(const Launch& launch);

// For the program on a terminal, which must be forked to take the
// terminal as its own (Running serves every other run).
[[noreturn]] void exec_program(const std::string& dir, std::vector<char*>& argv,
                               const Launch& launch) {
    if (!prepare(launch))
        ::_exit(120);
    if (::chdir(dir.c_str()) == 0)
        ::execv(program_path(), argv.data());
    ::_exit(127);
}

// The shell of a job, in the session of the terminal: starts the program
// in a process group of its own, gives it the terminal unless it is started
// in the background, and reports on events the program's process id, then
// T for each stop and C for each continuation, as a shell learns of them.
// With take_back, it takes the terminal back at each stop before it reports
// it. Ends with the program's status.
[[noreturn]] void run_job(const std::string& dir, std::vector<char*>& argv, const Launch& launch,
                          int events, bool give_terminal, bool take_back) {
    pid_t program = ::fork();
    if (program == 0) {
        ::setpgid(0, 0);
        // A group in the background may take the terminal with SIGTTOU ignored.
        ::signal(SIGTTOU, SIG_IGN);
        if (give_terminal)
            ::tcsetpgrp(STDIN_FILENO, ::getpid());
        ::signal(SIGTTOU, SIG_DFL);
        exec_program(dir, argv, launch);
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

namespace {

// No core file from a run ended by a signal that dumps core, in the test's
// directory or anywhere: the limit of this process, and so of every
// program it starts.
void no_core_files() {
    static const bool done = [] {
        rlimit core{};
        ::getrlimit(RLIMIT_CORE, &core);
        core.rlim_cur = 0;
        return ::setrlimit(RLIMIT_CORE, &core) == 0;
    }();
    (void)done;
}

// Every signal but those that cannot be caught: what the program starts
// with at its default action.
sigset_t catchable_signals() {
    sigset_t all;
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    return all;
}

// What the program's own process does before the exec, in this order:
// the steps of launch, then the signals and limits. false where a step
// fails (the run cannot be set up).
bool prepare(const Launch& launch) {
    if (launch.enter && !launch.enter())
        return false;
    if (launch.user && !become(*launch.user))
        return false;
    for (int sig = 1; sig < NSIG; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP)
            ::signal(sig, SIG_DFL);
    for (int sig : launch.ignored)
        ::signal(sig, SIG_IGN);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    rlimit size{launch.file_size_limit, launch.file_size_limit};
    return launch.file_size_limit == RLIM_INFINITY || ::setrlimit(RLIMIT_FSIZE, &size) == 0;
}

// Starts the program in dir as launch says, with fds as its standard
// input, output and error (-1: not open at all), in a session of its own.
// Answers its process id; -1, the test failed, when it cannot start.
pid_t start(const TempDir& dir, const Launch& launch, const int (&fds)[3]) {
    no_core_files();
    std::vector<std::string> all = program_argv(launch.args);
    std::vector<char*> argv = make_argv(all);
    const bool in_own_process = launch.enter || launch.user || !launch.ignored.empty() ||
                                launch.file_size_limit != RLIM_INFINITY;
    if (in_own_process) {
        const std::string& where = dir.path();
        pid_t pid = ::fork();
        if (pid == 0) {
            ::setsid();
            if (!prepare(launch))
                ::_exit(120);
            for (int fd = 0; fd < 3; ++fd) {
                if (fds[fd] < 0)
                    ::close(fd);
                else if (fds[fd] == fd)
                    ::fcntl(fd, F_SETFD, 0); // kept open across the exec
                else
                    ::dup2(fds[fd], fd);
            }
            if (::chdir(where.c_str()) == 0)
                ::execv(program_path(), argv.data());
            ::_exit(127);
        }
        if (pid < 0)
            ADD_FAILURE() << "fork failed";
        return pid;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir.path().c_str());
    for (int fd = 0; fd < 3; ++fd) {
        if (fds[fd] < 0)
            posix_spawn_file_actions_addclose(&actions, fd);
        else
            posix_spawn_file_actions_adddup2(&actions, fds[fd], fd);
    }
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    const sigset_t defaults = catchable_signals();
    posix_spawnattr_setsigdefault(&attr, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr,
                             POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);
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

void close_fd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

Running::Running(const TempDir& dir, const Launch& launch)
    : keys_(launch.keys.value_or("")), keys_held_(launch.keys_held), keep_out_(launch.keep_out),
      limit_(launch.limit) {
    ::signal(SIGPIPE, SIG_IGN); // keys sent to a program that has ended
    // The pipes must not take the number of a standard stream that this
    // process lacks.
    for (int fd = 0; fd < 3; ++fd)
        if (::fcntl(fd, F_GETFD) < 0)
            ::open("/dev/null", O_RDWR);
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    if ((launch.keys && ::pipe2(in, O_CLOEXEC) != 0) || ::pipe2(out, O_CLOEXEC) != 0 ||
        ::pipe2(err, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe failed";
        return;
    }
    if (!launch.keys && !launch.stdin_closed)
        in[0] = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    auto nonblock = [](int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); };
    if (launch.nonblocking_in)
        nonblock(in[0]);
    if (launch.nonblocking_out)
        nonblock(out[1]);
    if (launch.nonblocking_err)
        nonblock(err[1]);
    const int fds[3] = {launch.stdin_closed ? -1 : in[0], launch.stdout_closed ? -1 : out[1],
                        launch.stderr_closed ? -1 : err[1]};
    pid_ = start(dir, launch, fds);
    for (int fd : {in[0], out[1], err[1]})
        if (fd >= 0)
            ::close(fd);
    out_fd_ = out[0];
    err_fd_ = err[0];
    key_fd_ = in[1];
    if (key_fd_ >= 0)
        ::fcntl(key_fd_, F_SETFL, O_NONBLOCK);
    if (key_fd_ >= 0 && keys_.empty())
        close_fd(key_fd_);
    if (launch.stdout_closed)
        close_fd(out_fd_);
    if (launch.stderr_closed)
        close_fd(err_fd_);
    keys_due_ = Clock::now() + std::chrono::milliseconds(launch.keys_after_ms);
    deadline_ = Clock::now() + limit_;
}

Running::~Running() {
    for (int* fd : {&out_fd_, &err_fd_, &key_fd_})
        close_fd(*fd);
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int ws = 0;
        ::waitpid(pid_, &ws, 0);
    }
}

bool Running::read_out(std::size_t n) {
    while (r_.out.size() < n) {
        if (out_fd_ < 0 || Clock::now() >= deadline_) {
            ADD_FAILURE() << "standard output brought " << r_.out.size() << " bytes, not " << n;
            return false;
        }
        step(ms_until(deadline_), 65536, n, true);
    }
    return true;
}

void Running::close_out() {
    close_fd(out_fd_);
}

void Running::release_keys() {
    keys_held_ = false;
    keys_due_ = Clock::now();
}

void Running::signal(int sig) {
    if (pid_ > 0)
        ::kill(pid_, sig);
}

Outcome Running::finish(Pace pace) {
    if (pid_ <= 0)
        return r_;
    keys_held_ = false;
    wait_sending_keys(pace.first_ms);
    while ((out_fd_ >= 0 || err_fd_ >= 0) && Clock::now() < deadline_) {
        wait_sending_keys(pace.every_ms);
        step(std::min(ms_until(deadline_), 100), pace.chunk, std::string::npos, true);
    }
    for (int* fd : {&out_fd_, &err_fd_, &key_fd_})
        close_fd(*fd);
    for (;;) {
        int ws = 0;
        rusage used{};
        pid_t done = ::wait4(pid_, &ws, WNOHANG, &used);
        if (done == pid_) {
            pid_ = -1;
            r_.status = decode(ws);
            r_.peak_rss_kib = used.ru_maxrss;
            if (WIFEXITED(ws) && WEXITSTATUS(ws) == 120)
                ADD_FAILURE() << "the run's mount namespace, user or limits could not be set up";
            break;
        }
        if ((done < 0 && errno != EINTR) || Clock::now() >= deadline_) {
            ADD_FAILURE() << "prixfer did not end within " << limit_.count() << " s; killed";
            break;
        }
        ::poll(nullptr, 0, 5);
    }
    r_.out_size += r_.out.size();
    if (keep_out_ != std::string::npos && r_.out.size() > keep_out_)
        r_.out.erase(0, r_.out.size() - keep_out_);
    return r_;
}

// Sends keys that are due, and, with read, reads at most chunk bytes of
// each stream that has some, standard output up to out_limit bytes in all;
// waits at most timeout_ms for any of it.
void Running::step(int timeout_ms, std::size_t chunk, std::size_t out_limit, bool read) {
    pollfd fds[3];
    nfds_t n = 0;
    const bool keys_due = key_fd_ >= 0 && !keys_held_ && Clock::now() >= keys_due_;
    if (key_fd_ >= 0 && !keys_held_ && !keys_due)
        timeout_ms = std::min(timeout_ms, ms_until(keys_due_));
    if (keys_due)
        fds[n++] = {key_fd_, POLLOUT, 0};
    if (read && out_fd_ >= 0 && r_.out.size() < out_limit)
        fds[n++] = {out_fd_, POLLIN, 0};
    if (read && err_fd_ >= 0)
        fds[n++] = {err_fd_, POLLIN, 0};
    if (::poll(fds, n, timeout_ms) <= 0)
        return;
    for (nfds_t i = 0; i < n; ++i) {
        if (fds[i].revents == 0)
            continue;
        if (fds[i].fd == key_fd_) {
            ssize_t w = ::write(key_fd_, keys_.data() + sent_, keys_.size() - sent_);
            if (w > 0)
                sent_ += static_cast<std::size_t>(w);
            if (sent_ == keys_.size() || (w < 0 && errno != EAGAIN && errno != EINTR))
                close_fd(key_fd_);
            continue;
        }
        const bool is_out = fds[i].fd == out_fd_;
        int& fd = is_out ? out_fd_ : err_fd_;
        std::string& text = is_out ? r_.out : r_.err;
        char buf[65536];
        std::size_t most = std::min(chunk, sizeof buf);
        if (is_out)
            most = std::min(most, out_limit - r_.out.size());
        ssize_t got = ::read(fd, buf, most);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0) {
            close_fd(fd);
            continue;
        }
        text.append(buf, static_cast<std::size_t>(got));
        // An output too large to keep: all but its last bytes dropped, in
        // pieces of their size.
        if (is_out && keep_out_ != std::string::npos && r_.out.size() > 2 * keep_out_ + 65536) {
            r_.out_size += r_.out.size() - keep_out_;
            r_.out.erase(0, r_.out.size() - keep_out_);
        }
    }
}

// Waits ms, sending the keys that fall due meanwhile and reading nothing.
void Running::wait_sending_keys(int ms) {
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < until)
        step(ms_until(until), 0, 0, false);
}

Outcome run(const TempDir& dir, const Launch& launch, Pace pace) {
    Running r(dir, launch);
    return r.finish(pace);
}

Outcome run(const TempDir& dir, const std::vector<std::string>& args,
            std::optional<std::string_view> keys) {
    Launch launch;
    launch.args = args;
    if (keys)
        launch.keys = std::string(*keys);
    return run(dir, launch);
}

void pause_ms(int ms) {
    ::poll(nullptr, 0, ms);
}

std::string read_from(int fd, std::size_t most, Clock::time_point deadline) {
    std::string got;
    while (got.size() < most) {
        pollfd p{fd, POLLIN, 0};
        int ready = ::poll(&p, 1, ms_until(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char buf[65536];
        ssize_t n = ::read(fd, buf, std::min(sizeof buf, most - got.size()));
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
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

bool enter_bare_dev() {
    return enter_own_mounts() && ::mount("tmpfs", "/dev", "tmpfs", 0, "size=16k,mode=755") == 0;
}

bool enter_bound(const std::string& from, const std::string& onto) {
    return enter_own_mounts() &&
           ::mount(from.c_str(), onto.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

bool become(const User& user) {
    return ::setgroups(0, nullptr) == 0 && ::setgid(user.gid) == 0 && ::setuid(user.uid) == 0;
}

std::optional<User> nobody_in(const TempDir& dir) {
    const passwd* pw = ::getpwnam("nobody");
    if (::geteuid() != 0 || pw == nullptr || pw->pw_uid == 0)
        return std::nullopt;
    const User nobody{pw->pw_uid, pw->pw_gid};
    ::chmod(dir.path().c_str(), 0755);
    const std::string where = dir.path();
    if (!can_enter([&] {
            // Under an emulator the program is a file the emulator reads:
            // both must be within the user's reach.
            return become(nobody) && ::access(program_path(), X_OK) == 0 &&
                   ::access(program_file(), R_OK | X_OK) == 0 && ::chdir(where.c_str()) == 0;
        }))
        return std::nullopt;
    return nobody;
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

namespace {

Launch on_terminal(const std::vector<std::string>& args, std::string_view typed_ahead, Start start,
                   std::string_view errors_to, bool nonblocking) {
    Launch launch;
    launch.args = args;
    launch.typed_ahead = typed_ahead;
    launch.start = start;
    launch.errors_to = errors_to;
    launch.nonblocking = nonblocking;
    return launch;
}

} // namespace

Terminal::Terminal(const TempDir& dir, const std::vector<std::string>& args,
                   std::string_view typed_ahead, Start start, std::string_view errors_to,
                   bool nonblocking)
    : Terminal(dir, on_terminal(args, typed_ahead, start, errors_to, nonblocking)) {}

Terminal::Terminal(const TempDir& dir, const Launch& launch) {
    no_core_files();
    const std::string_view typed_ahead = launch.typed_ahead;
    const Start start = launch.start;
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
    if (launch.nonblocking && ::fcntl(slave, F_SETFL, ::fcntl(slave, F_GETFL) | O_NONBLOCK) != 0)
        ADD_FAILURE() << "cannot make the terminal non-blocking";

    std::vector<std::string> all = program_argv(launch.args);
    std::vector<char*> argv = make_argv(all);
    const bool job = start != Start::session_leader;
    const std::string errors = launch.errors_to.empty() ? "" : dir.at(launch.errors_to);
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
            run_job(dir.path(), argv, launch, events[1], start != Start::background_job,
                    start == Start::interactive_job);
        exec_program(dir.path(), argv, launch);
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
