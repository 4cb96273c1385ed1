// Runs that fail, are ended, or find their files changed under them: a
// price file is there only when it is complete, an old one stays as it was
// until its replacement is complete, and -D deletes only an input that was
// read whole and is still the file named. Also the streams a run may be
// given: missing, non-blocking, or limited in size.
#include "run_program.h"
#include "texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <optional>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

// Far more than any run here needs; only reached when something hangs.
constexpr std::chrono::seconds time_limit{20};

const std::string ibm = quote_line("IBM", "101.250");
const std::string ibm_out = crlf("\"IBM\",101.250\n");
const std::string ibm_echo = "IBM      quoted at 101.250   \n";
const std::string xom = quote_line("XOM", "53.875");
const std::string xom_out = crlf("\"XOM\",53.875\n");
const std::string xom_echo = "XOM      quoted at 53.875    \n";
const std::string old_px = "\"OLD\",1.000\r\n";

std::string many(const std::string& text, int n) {
    std::string all;
    for (int i = 0; i < n; ++i)
        all += text;
    return all;
}

// 20,000 quotes: 620 KB of echo and 300 KB of prices, more than a pipe
// or the program's buffers hold, so that a run not read from waits
// within its conversion.
constexpr int lots = 20000;
const std::string lots_in = many(ibm, lots);
const std::string lots_out = many(ibm_out, lots);
const std::string lots_echo = many(ibm_echo, lots);

int ms_until(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<long long>(left.count(), 0));
}

void pause_ms(int ms) {
    ::poll(nullptr, 0, ms);
}

// A private mount namespace whose /dev is an empty tmpfs: no /dev/null.
bool enter_bare_dev() {
    return enter_own_mounts() && ::mount("tmpfs", "/dev", "tmpfs", 0, "size=16k,mode=755") == 0;
}

// A private mount namespace where the file from is bind-mounted over the
// file onto.
bool enter_bound(const std::string& from, const std::string& onto) {
    return enter_own_mounts() &&
           ::mount(from.c_str(), onto.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

bool can_enter_bare_dev() {
    return can_enter(enter_bare_dev);
}

// A user and the one group it runs with.
struct User {
    uid_t uid;
    gid_t gid;
};

// Becomes user, with no other group: what root can do, and nobody else.
bool become(const User& user) {
    return ::setgroups(0, nullptr) == 0 && ::setgid(user.gid) == 0 && ::setuid(user.uid) == 0;
}

// The user nobody, where this process is root and nobody can start the
// program in dir (whose permission bits are opened for it); none where not.
std::optional<User> nobody_in(const TempDir& dir) {
    const passwd* pw = ::getpwnam("nobody");
    if (::geteuid() != 0 || pw == nullptr || pw->pw_uid == 0)
        return std::nullopt;
    const User nobody{pw->pw_uid, pw->pw_gid};
    ::chmod(dir.path().c_str(), 0755);
    const std::string where = dir.path();
    if (!can_enter([&] {
            return become(nobody) && ::access(program_path(), X_OK) == 0 &&
                   ::chdir(where.c_str()) == 0;
        }))
        return std::nullopt;
    return nobody;
}

// How a run is started.
struct Launch {
    std::vector<std::string> args;
    // Standard input: a pipe that brings keys and then its end; without
    // keys, /dev/null; with stdin_closed, not open at all.
    std::optional<std::string> keys;
    int keys_after_ms = 0; // the keys come only after this pause
    bool stdin_closed = false;
    bool stdout_closed = false;
    // O_NONBLOCK on the program's end of the pipe.
    bool nonblocking_in = false;
    bool nonblocking_out = false;
    bool nonblocking_err = false;
    rlim_t file_size_limit = RLIM_INFINITY; // as ulimit -f sets it
    bool bare_dev = false;                  // in a mount namespace with an empty /dev
    // In a mount namespace where the first file is bind-mounted over the
    // second (paths).
    std::optional<std::pair<std::string, std::string>> bound;
    std::vector<int> ignored; // at the start, as trap "" or nohup leave them
    // Done in the run's own process before the program starts, such as
    // entering a mount namespace; false: the run cannot be set up.
    std::function<bool()> enter;
    std::optional<User> user; // run as that user, where this process is root
};

struct Outcome {
    std::string out;
    std::string err;
    int status = -1; // as the shell shows it: 128 + the signal that ended it
};

// How standard output and error are read: after a first pause, at most
// chunk bytes a stream at a time, with a pause before each read.
struct Pace {
    int first_ms = 0;
    int every_ms = 0;
    std::size_t chunk = 65536;
};

// The program started in dir as setup says, in a session of its own without
// a terminal, every signal at its default action but those to be ignored,
// and no core files. Standard output and error are pipes read only when a
// method says so: a run whose output is not read waits within its
// conversion once the pipe and its buffer are full.
class Running {
  public:
    Running(const TempDir& dir, const Launch& setup) : keys_(setup.keys.value_or("")) {
        ::signal(SIGPIPE, SIG_IGN); // keys sent to a program that has ended
        // The pipes must not take the number of a standard stream that this
        // process lacks.
        for (int fd = 0; fd < 3; ++fd)
            if (::fcntl(fd, F_GETFD) < 0)
                ::open("/dev/null", O_RDWR);
        int in[2] = {-1, -1};
        int out[2] = {-1, -1};
        int err[2] = {-1, -1};
        if ((setup.keys && ::pipe2(in, O_CLOEXEC) != 0) || ::pipe2(out, O_CLOEXEC) != 0 ||
            ::pipe2(err, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe failed";
            return;
        }
        if (!setup.keys && !setup.stdin_closed)
            in[0] = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        auto nonblock = [](int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); };
        if (setup.nonblocking_in)
            nonblock(in[0]);
        if (setup.nonblocking_out)
            nonblock(out[1]);
        if (setup.nonblocking_err)
            nonblock(err[1]);
        const int child_fds[3] = {setup.stdin_closed ? -1 : in[0],
                                  setup.stdout_closed ? -1 : out[1], err[1]};

        std::vector<std::string> all = program_argv(setup.args);
        std::vector<char*> argv;
        for (std::string& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const std::string& where = dir.path();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setsid();
            if (setup.bare_dev && !enter_bare_dev())
                ::_exit(120);
            if (setup.bound && !enter_bound(setup.bound->first, setup.bound->second))
                ::_exit(120);
            if (setup.enter && !setup.enter())
                ::_exit(120);
            if (setup.user && !become(*setup.user))
                ::_exit(120);
            for (int fd = 0; fd < 3; ++fd)
                if (child_fds[fd] < 0)
                    ::close(fd);
                else
                    ::dup2(child_fds[fd], fd);
            for (int sig = 1; sig < NSIG; ++sig)
                if (sig != SIGKILL && sig != SIGSTOP)
                    ::signal(sig, SIG_DFL);
            for (int sig : setup.ignored)
                ::signal(sig, SIG_IGN);
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            rlimit no_core{0, 0};
            ::setrlimit(RLIMIT_CORE, &no_core);
            rlimit size{setup.file_size_limit, setup.file_size_limit};
            if (setup.file_size_limit != RLIM_INFINITY)
                ::setrlimit(RLIMIT_FSIZE, &size);
            if (::chdir(where.c_str()) == 0)
                ::execv(program_path(), argv.data());
            ::_exit(127);
        }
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
        if (setup.stdout_closed)
            close_fd(out_fd_);
        keys_due_ = Clock::now() + std::chrono::milliseconds(setup.keys_after_ms);
        deadline_ = Clock::now() + time_limit;
    }

    ~Running() {
        for (int fd : {out_fd_, err_fd_, key_fd_})
            if (fd >= 0)
                ::close(fd);
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int ws = 0;
            ::waitpid(pid_, &ws, 0);
        }
    }

    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

    // Reads standard output until at least n bytes have come in all; false,
    // the test failed, when they do not come in time.
    bool read_out(std::size_t n) {
        while (r_.out.size() < n) {
            if (out_fd_ < 0 || Clock::now() >= deadline_) {
                ADD_FAILURE() << "standard output brought " << r_.out.size() << " bytes, not " << n;
                return false;
            }
            step(ms_until(deadline_), 65536, true);
        }
        return true;
    }

    // Closes the reading end of standard output: its reader has gone.
    void close_out() { close_fd(out_fd_); }

    void signal(int sig) {
        if (pid_ > 0)
            ::kill(pid_, sig);
    }

    // Standard output as far as it has been read.
    const std::string& out() const { return r_.out; }

    // Reads standard output and error to their end, at pace, and answers
    // how the run ended.
    Outcome finish(Pace pace = {}) {
        if (pid_ <= 0)
            return r_;
        wait_sending_keys(pace.first_ms);
        while ((out_fd_ >= 0 || err_fd_ >= 0) && Clock::now() < deadline_) {
            wait_sending_keys(pace.every_ms);
            step(std::min(ms_until(deadline_), 100), pace.chunk, true);
        }
        for (int* fd : {&out_fd_, &err_fd_, &key_fd_})
            close_fd(*fd);
        for (;;) {
            int ws = 0;
            pid_t done = ::waitpid(pid_, &ws, WNOHANG);
            if (done == pid_) {
                pid_ = -1;
                r_.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
                if (WIFEXITED(ws) && WEXITSTATUS(ws) == 120)
                    ADD_FAILURE() << "the run's mount namespace or user could not be set up";
                break;
            }
            if (done < 0 || Clock::now() >= deadline_) {
                ADD_FAILURE() << "prixfer did not end within " << time_limit.count()
                              << " s; killed";
                break;
            }
            pause_ms(5);
        }
        return r_;
    }

  private:
    static void close_fd(int& fd) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

    // Sends keys that are due, and, with read, reads at most chunk bytes of
    // each stream that has some; waits at most timeout_ms for any of it.
    void step(int timeout_ms, std::size_t chunk, bool read) {
        pollfd fds[3];
        nfds_t n = 0;
        const bool keys_due = key_fd_ >= 0 && Clock::now() >= keys_due_;
        if (key_fd_ >= 0 && !keys_due)
            timeout_ms = std::min(timeout_ms, ms_until(keys_due_));
        if (keys_due)
            fds[n++] = {key_fd_, POLLOUT, 0};
        if (read && out_fd_ >= 0)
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
            int& fd = fds[i].fd == out_fd_ ? out_fd_ : err_fd_;
            std::string& text = fds[i].fd == out_fd_ ? r_.out : r_.err;
            std::vector<char> buf(chunk);
            ssize_t got = ::read(fd, buf.data(), buf.size());
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (got <= 0)
                close_fd(fd);
            else
                text.append(buf.data(), static_cast<std::size_t>(got));
        }
    }

    // Waits ms, sending the keys that fall due meanwhile and reading nothing.
    void wait_sending_keys(int ms) {
        const Clock::time_point until = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < until)
            step(ms_until(until), 0, false);
    }

    pid_t pid_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
    int key_fd_ = -1;
    std::string keys_;
    std::size_t sent_ = 0;
    Clock::time_point keys_due_;
    Clock::time_point deadline_;
    Outcome r_;
};

Outcome run_with(const TempDir& dir, const Launch& setup, Pace pace = {}) {
    Running r(dir, setup);
    return r.finish(pace);
}

// The names of every entry of dir, subdirectories included, sorted; links
// named as themselves, not resolved as TempDir::list() resolves them.
std::vector<std::string> entries(const TempDir& dir) {
    namespace fs = std::filesystem;
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir.path()))
        names.push_back(e.path().lexically_relative(dir.path()).string());
    std::sort(names.begin(), names.end());
    return names;
}

// The file name holds exactly bytes; a short message where it does not.
void expect_bytes(const TempDir& dir, std::string_view name, const std::string& bytes,
                  std::string_view what = {}) {
    const std::string got = dir.read(name);
    EXPECT_TRUE(got == bytes) << name << " " << what << ": " << got.size() << " bytes, not "
                              << bytes.size() << "; begins "
                              << testing::PrintToString(got.substr(0, 40));
}

// Whether name ends in .PX, in any letters.
bool ends_with_px(const std::string& name) {
    if (name.size() < 3)
        return false;
    std::string end = name.substr(name.size() - 3);
    for (char& c : end)
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return end == ".PX";
}

// While a run goes on: each entry of dir that was not there before, and is
// not one of made, is a hidden file that no *.PX pattern matches, as the
// file that a replacement is written to must be.
void expect_only_hidden_new_entries(const TempDir& dir, const std::vector<std::string>& before,
                                    const std::vector<std::string>& made = {}) {
    for (const std::string& entry : entries(dir)) {
        if (std::find(before.begin(), before.end(), entry) != before.end() ||
            std::find(made.begin(), made.end(), entry) != made.end())
            continue;
        std::string name = entry.substr(entry.find_last_of('/') + 1);
        EXPECT_TRUE(name[0] == '.' && !ends_with_px(name))
            << "while the run goes on there is " << entry
            << ": a file being written must be hidden and match no *.PX";
    }
}

// The output of a run that failed to write its price file: what comes
// before the conversion, the message once at the end, and no summary.
void expect_failed_write(const std::string& out, const std::string& head,
                         const std::string& out_name) {
    const std::string message = crlf("Can't write output file: " + out_name + ".\n");
    EXPECT_EQ(out.substr(0, head.size()), head);
    ASSERT_GE(out.size(), message.size());
    EXPECT_EQ(out.substr(out.size() - message.size()), message)
        << "standard output ends "
        << testing::PrintToString(out.substr(out.size() - std::min<std::size_t>(out.size(), 80)));
    EXPECT_EQ(out.find(message), out.size() - message.size()) << "reported once";
    EXPECT_EQ(out.find("quotes written"), std::string::npos);
}

std::string signal_name(int sig) {
    return std::to_string(sig) + " " + ::strsignal(sig);
}

// Every signal whose default action ends the process, but SIGKILL, which
// nothing can catch, and SIGPIPE and SIGXFSZ, whose failed writes a run
// reports instead. Under an emulator only the common asynchronous ones:
// the emulator takes the faults and the real-time signals for its own.
std::vector<int> ending_signals() {
    std::vector<int> sigs = {SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGUSR1,
                             SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO};
#ifdef SIGPWR
    sigs.push_back(SIGPWR);
#endif
#ifndef PRIXFER_EMULATOR
    for (int sig : {SIGABRT, SIGSYS, SIGXCPU, SIGILL, SIGTRAP, SIGBUS, SIGFPE, SIGSEGV})
        sigs.push_back(sig);
#ifdef SIGSTKFLT
    sigs.push_back(SIGSTKFLT);
#endif
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
        sigs.push_back(sig);
#endif
    return sigs;
}

// No core file in the test's directory from a run ended by a signal that
// dumps core: the limit for what this process starts meanwhile.
class NoCoreFiles {
  public:
    NoCoreFiles() {
        ::getrlimit(RLIMIT_CORE, &saved_);
        rlimit none{0, saved_.rlim_max};
        ::setrlimit(RLIMIT_CORE, &none);
    }
    ~NoCoreFiles() { ::setrlimit(RLIMIT_CORE, &saved_); }
    NoCoreFiles(const NoCoreFiles&) = delete;
    NoCoreFiles& operator=(const NoCoreFiles&) = delete;

  private:
    rlimit saved_{};
};

// Signals ignored by this process until restore(), so that a program it
// starts meanwhile starts with them ignored.
class Ignoring {
  public:
    explicit Ignoring(const std::vector<int>& sigs) {
        for (int sig : sigs) {
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            sigemptyset(&ignore.sa_mask);
            struct sigaction old {};
            ::sigaction(sig, &ignore, &old);
            saved_.emplace_back(sig, old);
        }
    }
    ~Ignoring() { restore(); }
    Ignoring(const Ignoring&) = delete;
    Ignoring& operator=(const Ignoring&) = delete;
    void restore() {
        for (const auto& [sig, old] : saved_)
            ::sigaction(sig, &old, nullptr);
        saved_.clear();
    }

  private:
    std::vector<std::pair<int, struct sigaction>> saved_;
};

// A tmpfs of the given size mounted on a new directory of dir, unmounted
// again at the end.
class SmallFileSystem {
  public:
    SmallFileSystem(const TempDir& dir, std::string_view name, std::string_view size)
        : path_(dir.at(name)) {
        dir.make_dir(name);
        const std::string options = "size=" + std::string(size) + ",mode=755";
        mounted_ =
            ::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
        error_ = errno;
    }
    ~SmallFileSystem() {
        if (mounted_)
            ::umount2(path_.c_str(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
    bool mounted() const { return mounted_; }
    std::string why_not() const { return std::strerror(error_); }

  private:
    std::string path_;
    bool mounted_ = false;
    int error_ = 0;
};

std::string link_text(const TempDir& dir, std::string_view name) {
    char buf[256];
    ssize_t n = ::readlink(dir.at(name).c_str(), buf, sizeof buf);
    return n < 0 ? "<not a link>" : std::string(buf, static_cast<std::size_t>(n));
}

// ---------------------------------------------------------------------------
// A failed run: nothing made is left, nothing old is lost.

// A link to a process's own self/mem is an input whose every read fails,
// in a proc file system that the run mounts in the test's directory, in a
// mount namespace of its own.
TEST(NothingLostFailedRun, FailedReadLeavesNoNewPriceFileAndTheOldOneAsItWas) {
    for (bool old : {false, true}) {
        SCOPED_TRACE(old ? "an old price file, answered y" : "a new name");
        TempDir dir;
        dir.make_dir("proc");
        const std::string proc = dir.at("proc");
        const std::function<bool()> enter = [proc] { return enter_own_proc(proc); };
        if (!can_enter(enter))
            GTEST_SKIP() << "skipped: a proc file system in a mount namespace of the run's own "
                            "needs root; RunFaults on the fake host fails the input's reads "
                            "instead";
        ASSERT_EQ(::symlink("proc/self/mem", dir.at("IN.RAW").c_str()), 0);
        if (old)
            dir.write("IN.PX", old_px);
        const auto before = entries(dir);
        Result r = run_entering(dir, {"-D", "IN.RAW"}, "y", enter);
        EXPECT_EQ(r.out, crlf(std::string(banner) + (old ? prompt("IN.PX") : "") + "\n" +
                              "Can't read input file: IN.RAW.\n"));
        EXPECT_EQ(r.err, old ? "Y" : "");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(entries(dir), before) << "no price file made, no temporary file left";
        if (old) {
            expect_bytes(dir, "IN.PX", old_px);
        }
    }
}

// As `ulimit -f 64` sets it: the price file cannot grow past 64 KiB. The
// signal the kernel sends for it must not end the run unreported.
TEST(NothingLostFailedRun, FileSizeLimitIsAFailedWrite) {
    for (bool old : {false, true}) {
        SCOPED_TRACE(old ? "an old price file, answered y" : "a new name");
        TempDir dir;
        dir.write("QUOTES.RAW", lots_in);
        if (old)
            dir.write("QUOTES.PX", old_px);
        const auto before = entries(dir);
        Launch s;
        s.args = {"-D", "QUOTES.RAW"};
        s.keys = "y";
        s.file_size_limit = 64 * 1024;
        Outcome r = run_with(dir, s);
        expect_failed_write(r.out,
                            crlf(std::string(banner) + (old ? prompt("QUOTES.PX") : "") + "\n"),
                            "QUOTES.PX");
        EXPECT_EQ(r.err, old ? "Y" : "");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(entries(dir), before) << "no price file made, no temporary file left";
        if (old) {
            expect_bytes(dir, "QUOTES.PX", old_px);
        }
        expect_bytes(dir, "QUOTES.RAW", lots_in, "the input is kept");
    }
}

// A tmpfs of 128 KiB cannot hold the 300 KB of prices.
TEST(NothingLostFailedRun, FullFileSystemKeepsTheOldPriceFileAndLeavesNoNewOne) {
    struct Case {
        const char* what;
        std::string name;
        std::function<void(const TempDir&)> setup;
    };
    const std::vector<Case> cases = {
        {"an old price file, answered y", "OUT.PX",
         [](const TempDir& d) { d.write("full/OUT.PX", old_px); }},
        {"a new name", "NEW.PX", [](const TempDir&) {}},
        // Answered y, the link's target is created, and removed again.
        {"a dangling symbolic link, answered y", "LINK.PX",
         [](const TempDir& d) {
             ASSERT_EQ(::symlink("TARGET.PX", d.at("full/LINK.PX").c_str()), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("IN.RAW", lots_in);
        SmallFileSystem full(dir, "full", "128k");
        if (!full.mounted())
            GTEST_SKIP() << "skipped: mounting a small tmpfs needs root (" << full.why_not() << ")";
        c.setup(dir);
        const auto before = entries(dir);
        const std::string name = "full/" + c.name;
        Result r = run(dir, {"-D", "IN.RAW", name}, "y");
        const bool asks = c.name != "NEW.PX";
        expect_failed_write(r.out, crlf(std::string(banner) + (asks ? prompt(name) : "") + "\n"),
                            name);
        EXPECT_EQ(r.err, asks ? "Y" : "");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(entries(dir), before) << "no price file made, no temporary file left";
        if (c.name == "OUT.PX") {
            expect_bytes(dir, "full/OUT.PX", old_px);
        }
        if (c.name == "LINK.PX") {
            EXPECT_EQ(link_text(dir, "full/LINK.PX"), "TARGET.PX");
        }
        expect_bytes(dir, "IN.RAW", lots_in, "the input is kept");
    }
}

// Refused at the start, before any echo line, as a new name is refused
// when its directory takes no file.
TEST(NothingLostFailedRun, OutputThatCannotBeMadeIsRefusedAtTheStart) {
    struct Case {
        const char* what;
        std::string name;
        bool asks;
        std::function<void(const TempDir&)> setup;
        std::function<bool()> enter = {};
    };
    TempDir dir;
    dir.make_dir("ro");
    std::string ro = dir.at("ro");
    auto read_only = [ro] {
        return enter_own_mounts() &&
               ::mount(ro.c_str(), ro.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
               ::mount(nullptr, ro.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) ==
                   0;
    };
    std::vector<Case> cases = {
        {"a missing directory", "nodir/OUT.PX", false, [](const TempDir&) {}},
        {"a dangling link into a missing directory", "LINK.PX", true,
         [](const TempDir& d) { ASSERT_EQ(::symlink("nodir/T.PX", d.at("LINK.PX").c_str()), 0); }},
        // Only the target of a single dangling link is made.
        {"a chain of links to a missing name", "CHAIN.PX", true,
         [](const TempDir& d) {
             ASSERT_EQ(::symlink("NEXT", d.at("CHAIN.PX").c_str()), 0);
             ASSERT_EQ(::symlink("MISSING", d.at("NEXT").c_str()), 0);
         }},
        {"a file where a directory should be", "IN.RAW/OUT.PX", false, [](const TempDir&) {}},
        {"a link that loops", "LOOP/OUT.PX", false,
         [](const TempDir& d) { ASSERT_EQ(::symlink("LOOP", d.at("LOOP").c_str()), 0); }},
    };
    if (::geteuid() != 0)
        cases.push_back(
            {"a directory that cannot be written", "locked/OUT.PX", false, [](const TempDir& d) {
                 d.make_dir("locked");
                 ASSERT_EQ(::chmod(d.at("locked").c_str(), 0555), 0);
             }});
    else
        std::printf("[ skipped  ] a directory that cannot be written: root writes any\n");
    if (can_enter(read_only))
        cases.push_back(
            {"a read-only file system", "ro/OUT.PX", false, [](const TempDir&) {}, read_only});
    else
        std::printf("[ skipped  ] a read-only file system: no mount namespace here\n");
    dir.write("IN.RAW", ibm);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.setup(dir);
        const auto before = entries(dir);
        Launch s;
        s.args = {"IN.RAW", c.name};
        s.keys = "y";
        s.enter = c.enter;
        Outcome r = run_with(dir, s);
        EXPECT_EQ(r.out, crlf(std::string(banner) + (c.asks ? prompt(c.name) : "") + "\n" +
                              "Can't open output file: " + c.name + ".\n"));
        EXPECT_EQ(r.err, c.asks ? "Y" : "");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(entries(dir), before) << "nothing made";
    }
}

// Two runs onto one new name, the first held back by a reader that does
// not read: the second, which finds no file there, completes, and its
// price file survives whatever becomes of the first. The first, ended by
// a signal, by a full disk or completing last, removes only its own file;
// completing, it finds the name taken and keeps its input.
TEST(NothingLostFailedRun, OtherRunsPriceFileUnderTheNameSurvives) {
    enum class End { signal, full_disk, completes };
    struct Case {
        const char* what;
        End end;
    };
    const Case cases[] = {
        {"the first ended by SIGTERM", End::signal},
        {"the first on a full disk", End::full_disk},
        {"the first completing last", End::completes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("A.RAW", many(ibm, 2 * lots));
        dir.write("B.RAW", xom);
        std::string where;
        std::optional<SmallFileSystem> full;
        if (c.end == End::full_disk) {
            full.emplace(dir, "full", "128k");
            if (!full->mounted()) {
                std::printf("[ skipped  ] %s: mounting a small tmpfs needs root (%s)\n", c.what,
                            full->why_not().c_str());
                continue;
            }
            where = "full/";
        }
        const std::string name = where + "OUT.PX";
        Launch first;
        first.args = {"-D", "A.RAW", name};
        Running a(dir, first);
        ASSERT_TRUE(a.read_out(1));
        EXPECT_FALSE(dir.has(name)) << "nothing under the name while the first run goes on";

        Launch second;
        second.args = {"B.RAW", name};
        Outcome b = run_with(dir, second);
        EXPECT_EQ(b.out, crlf(std::string(banner) + "\n" + xom_echo + summary(1, name)));
        EXPECT_EQ(b.status, 0);
        expect_bytes(dir, name, xom_out, "the second run's prices");

        if (c.end == End::signal)
            a.signal(SIGTERM);
        Outcome r = a.finish();
        if (c.end == End::signal) {
            EXPECT_EQ(r.status, 128 + SIGTERM);
        } else {
            expect_failed_write(r.out, crlf(std::string(banner) + "\n"), name);
            EXPECT_EQ(r.status, 1);
        }
        expect_bytes(dir, name, xom_out, "the second run's prices, after the first");
        expect_bytes(dir, "A.RAW", many(ibm, 2 * lots), "the first run's input is kept");
        std::vector<std::string> after = {"A.RAW", "B.RAW", name};
        if (!where.empty())
            after.push_back("full");
        std::sort(after.begin(), after.end());
        EXPECT_EQ(entries(dir), after) << "no temporary file left";
    }
}

// Standard output alone failing is no failure of the price file: the
// replacement is completed, and the run fails only by its status.
TEST(NothingLostFailedRun, FailedStandardOutputAloneStillCompletesTheReplacement) {
    TempDir dir;
    dir.write("B.RAW", lots_in);
    dir.write("B.PX", old_px);
    Launch s;
    s.args = {"-D", "B.RAW"};
    s.keys = "y";
    Running prog(dir, s);
    ASSERT_TRUE(prog.read_out(100));
    prog.close_out();
    Outcome r = prog.finish();
    EXPECT_EQ(r.err, "Y");
    EXPECT_EQ(r.status, 1);
    expect_bytes(dir, "B.PX", lots_out);
    EXPECT_EQ(entries(dir), (std::vector<std::string>{"B.PX", "B.RAW"}));
    expect_bytes(dir, "B.RAW", lots_in, "the input is kept");
}

// ---------------------------------------------------------------------------
// Signals, during the conversion and at the question.

// The run is stopped with more than half a megabyte of echo read, when
// blocks of prices have been written; a new price file goes with it, and
// an old one stays as it was, as it is all through the run.
TEST(NothingLostSignals, EndingSignalMidRunRemovesWhatTheRunMade) {
    const std::string input = many(ibm, 2 * lots);
    for (int sig : ending_signals()) {
        for (bool old : {false, true}) {
            SCOPED_TRACE(signal_name(sig) + (old ? ", an old price file" : ", a new name"));
            TempDir dir;
            dir.write("QUOTES.RAW", input);
            if (old)
                dir.write("QUOTES.PX", old_px);
            const auto before = entries(dir);
            Launch s;
            s.args = {"-D", "QUOTES.RAW"};
            s.keys = "y";
            Running prog(dir, s);
            ASSERT_TRUE(prog.read_out(512 * 1024));
            if (old) {
                expect_bytes(dir, "QUOTES.PX", old_px, "the old file while the run goes on");
            }
            expect_only_hidden_new_entries(dir, before, {"QUOTES.PX"});
            prog.signal(sig);
            Outcome r = prog.finish();
            EXPECT_EQ(r.status, 128 + sig);
            EXPECT_EQ(entries(dir), before) << "no price file made, no temporary file left";
            if (old) {
                expect_bytes(dir, "QUOTES.PX", old_px);
            }
            expect_bytes(dir, "QUOTES.RAW", input, "the input is kept");
        }
    }
}

// SIGKILL cannot be handled: what it leaves is a hidden file beside the
// name, never a cut price file under it, and an old price file as it was.
TEST(NothingLostSignals, KillMidRunLeavesNoPartialPriceFile) {
    const std::string input = many(ibm, 2 * lots);
    for (bool old : {false, true}) {
        SCOPED_TRACE(old ? "an old price file" : "a new name");
        TempDir dir;
        dir.write("QUOTES.RAW", input);
        if (old)
            dir.write("QUOTES.PX", old_px);
        const auto before = entries(dir);
        Launch s;
        s.args = {"-D", "QUOTES.RAW"};
        s.keys = "y";
        Running prog(dir, s);
        // Blocks of prices are written by now.
        ASSERT_TRUE(prog.read_out(512 * 1024));
        prog.signal(SIGKILL);
        Outcome r = prog.finish();
        EXPECT_EQ(r.status, 128 + SIGKILL);
        expect_only_hidden_new_entries(dir, before);
        if (old) {
            expect_bytes(dir, "QUOTES.PX", old_px);
        } else {
            EXPECT_FALSE(dir.has("QUOTES.PX")) << "no cut price file under the new name";
        }
        expect_bytes(dir, "QUOTES.RAW", input, "the input is kept");
    }
}

// Ignored when the run started, as by nohup or trap "": the run goes on
// and completes.
TEST(NothingLostSignals, SignalIgnoredAtTheStartStaysIgnoredMidRun) {
    const std::vector<int> ignored = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1};
    TempDir dir;
    dir.write("QUOTES.RAW", lots_in);
    dir.write("QUOTES.PX", old_px);
    Launch s;
    s.args = {"-D", "QUOTES.RAW"};
    s.keys = "y";
    s.ignored = ignored;
    Running prog(dir, s);
    ASSERT_TRUE(prog.read_out(256 * 1024));
    for (int sig : ignored)
        prog.signal(sig);
    Outcome r = prog.finish();
    EXPECT_TRUE(r.out == crlf(std::string(banner) + prompt("QUOTES.PX") + "\n" + lots_echo +
                              summary(lots, "QUOTES.PX")))
        << "standard output ends " << testing::PrintToString(r.out.substr(r.out.size() - 80));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(entries(dir), std::vector<std::string>{"QUOTES.PX"});
    expect_bytes(dir, "QUOTES.PX", lots_out);
}

TEST(NothingLostSignals, EndingSignalAtTheQuestionRestoresTheTerminal) {
    NoCoreFiles no_core;
    for (int sig : ending_signals()) {
#ifdef PRIXFER_EMULATOR
        if (sig == SIGQUIT) // the emulator reports the core dump on the terminal itself
            continue;
#endif
        SCOPED_TRACE(signal_name(sig));
        TempDir dir;
        dir.write("QUOTES.RAW", ibm);
        dir.write("QUOTES.PX", old_px);
        Terminal t(dir, {"-D", "QUOTES.RAW"});
        t.wait_for(crlf(prompt("QUOTES.PX")));
        t.send_signal(sig);
        EXPECT_EQ(t.finish(), 128 + sig);
        EXPECT_EQ(t.shown(), crlf(std::string(banner) + prompt("QUOTES.PX")));
        expect_line_mode(t.settings());
        EXPECT_EQ(entries(dir), (std::vector<std::string>{"QUOTES.PX", "QUOTES.RAW"}));
        expect_bytes(dir, "QUOTES.PX", old_px);
        expect_bytes(dir, "QUOTES.RAW", ibm);
    }
}

// A run that asks nothing never takes the terminal out of line mode, and
// a signal that ends it has no settings to put back: the terminal stays as
// it was. The terminal, not read, holds the run within its conversion.
TEST(NothingLostSignals, EndingSignalWithoutAQuestionLeavesTheTerminalAlone) {
    TempDir dir;
    dir.write("QUOTES.RAW", lots_in);
    Terminal t(dir, {"-D", "QUOTES.RAW"});
    const termios before = t.settings();
    t.wait_for(crlf(ibm_echo));
    t.signal_now(SIGTERM);
    EXPECT_EQ(t.finish(), 128 + SIGTERM);
    expect_same_settings(before, t.settings());
    EXPECT_EQ(entries(dir), std::vector<std::string>{"QUOTES.RAW"});
    expect_bytes(dir, "QUOTES.RAW", lots_in);
}

TEST(NothingLostSignals, SignalIgnoredAtTheStartStaysIgnoredAtTheQuestion) {
    const std::vector<int> ignored = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1};
    TempDir dir;
    dir.write("QUOTES.RAW", ibm);
    dir.write("QUOTES.PX", old_px);
    Ignoring ignoring(ignored);
    Terminal t(dir, {"-D", "QUOTES.RAW"});
    ignoring.restore();
    t.wait_for(crlf(prompt("QUOTES.PX")));
    for (int sig : ignored) {
        SCOPED_TRACE(signal_name(sig));
        t.send_signal(sig);
        pause_ms(50);
    }
    t.press('y');
    EXPECT_EQ(t.finish(), 0);
    EXPECT_EQ(t.shown(), crlf(std::string(banner) + prompt("QUOTES.PX")) + "Y" +
                             crlf("\n" + ibm_echo + summary(1, "QUOTES.PX")));
    expect_line_mode(t.settings());
    EXPECT_EQ(entries(dir), std::vector<std::string>{"QUOTES.PX"});
    expect_bytes(dir, "QUOTES.PX", ibm_out);
}

// `kill %1` of a job that waits at the question in the background: the
// shell sends SIGTERM and SIGCONT. The terminal is the shell's, in the
// modes of its line editor: the job must end without touching it, or it
// stops on SIGTTOU, or puts back the modes it found at the question.
TEST(NothingLostSignals, TermEndsAJobWaitingInTheBackgroundAtOnce) {
    struct Case {
        const char* what;
        Terminal::Start start;
    };
    const std::vector<Case> cases = {
        {"started in the background", Terminal::Start::background_job},
        {"stopped at the question, the terminal taken back", Terminal::Start::interactive_job},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("QUOTES.RAW", ibm);
        dir.write("QUOTES.PX", old_px);
        Terminal t(dir, {"-D", "QUOTES.RAW"}, {}, c.start);
        t.wait_for(crlf(prompt("QUOTES.PX")));
        // In the background, the question stops the job as it takes the
        // terminal; in the foreground, the stop is sent.
        if (c.start == Terminal::Start::interactive_job)
            t.send_signal(SIGTSTP);
        ASSERT_EQ(t.job_change(), 'T');
        termios shell = t.settings();
        shell.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        t.set_settings(shell);
        t.signal_now(SIGTERM);
        t.signal_now(SIGCONT);
        char change = 0;
        while ((change = t.next_job_change(2000)) == 'C')
            ;
        if (change == 'T') {
            ADD_FAILURE() << "the job stopped again in place of ending";
            t.signal_now(SIGKILL);
        }
        EXPECT_EQ(t.finish(), 128 + SIGTERM);
        EXPECT_EQ(t.shown(), crlf(std::string(banner) + prompt("QUOTES.PX")));
        const termios now = t.settings();
        EXPECT_EQ(now.c_lflag, shell.c_lflag) << "the terminal keeps the shell's modes";
        EXPECT_EQ(now.c_iflag, shell.c_iflag) << "the terminal keeps the shell's modes";
        expect_bytes(dir, "QUOTES.PX", old_px);
        expect_bytes(dir, "QUOTES.RAW", ibm);
    }
}

// ---------------------------------------------------------------------------
// -D: only an input read whole and still the file of that name is deleted.

TEST(NothingLostDelete, InputChangedDuringTheRunIsKept) {
    struct Case {
        const char* what;
        std::string typed;
        std::string file;  // the input's entry
        std::string shown; // as the message names it
        std::string out_name;
        // Done while the run waits for its reader; the bytes appended.
        std::function<std::string(const TempDir&, Running&)> change;
        std::string after; // the input's bytes after the run
    };
    auto append = [](const TempDir& d, const std::string& file, const std::string& bytes) {
        int fd = ::open(d.at(file).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
    };
    const std::string three = many(xom, 3);
    const std::vector<Case> cases = {
        // A capture program adding quotes as they come, twice.
        {"quotes appended", "quotes", "quotes.RAW", "quotes.RAW", "QUOTES.PX",
         [&](const TempDir& d, Running& prog) {
             append(d, "quotes.RAW", three);
             prog.read_out(prog.out().size() + 65536);
             append(d, "quotes.RAW", three);
             return three + three;
         },
         lots_in + three + three},
        {"another file moved onto the name", "Quotes.raw", "Quotes.raw", "Quotes.raw", "QUOTES.PX",
         [&](const TempDir& d, Running&) {
             d.write("Quotes.new", three);
             EXPECT_EQ(::rename(d.at("Quotes.new").c_str(), d.at("Quotes.raw").c_str()), 0);
             return std::string();
         },
         three},
        // The same size: only the times tell.
        {"its first quote rewritten in place", "sub/In", "sub/In.RAW", "sub/In.RAW", "sub/IN.PX",
         [&](const TempDir& d, Running&) {
             pause_ms(20);
             int fd = ::open(d.at("sub/In.RAW").c_str(), O_WRONLY | O_CLOEXEC);
             EXPECT_EQ(::pwrite(fd, xom.data(), xom.size(), 0), static_cast<ssize_t>(xom.size()));
             ::close(fd);
             return std::string();
         },
         xom + lots_in.substr(xom.size())},
    };
    ASSERT_EQ(xom.size(), ibm.size());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.make_dir("sub");
        dir.write(c.file, lots_in);
        Launch s;
        s.args = {"-D", c.typed};
        Running prog(dir, s);
        ASSERT_TRUE(prog.read_out(1));
        const std::string appended = c.change(dir, prog);
        Outcome r = prog.finish();
        // The quotes appended before the reading reached the end are read.
        const std::string prices = dir.read(c.out_name);
        ASSERT_GE(prices.size(), lots_out.size());
        const std::size_t read_more = (prices.size() - lots_out.size()) / xom_out.size();
        EXPECT_LE(read_more * xom.size(), appended.size());
        const auto more = static_cast<int>(read_more);
        EXPECT_TRUE(prices == lots_out + many(xom_out, more))
            << c.out_name << " has " << prices.size() << " bytes";
        const std::string expected =
            crlf(std::string(banner) + "\n" + lots_echo + many(xom_echo, more) +
                 summary(lots + more, c.out_name) +
                 "Input file changed during conversion, not deleted: " + c.shown + ".\n");
        EXPECT_TRUE(r.out == expected)
            << "standard output ends "
            << testing::PrintToString(
                   r.out.substr(r.out.size() - std::min<std::size_t>(r.out.size(), 160)));
        EXPECT_EQ(r.status, 1);
        expect_bytes(dir, c.file, c.after, "the input is kept");
    }
}

// A named pipe or a device has no size to compare and nothing to delete:
// it is kept, as a changed input is.
TEST(NothingLostDelete, InputThatIsNoRegularFileIsKept) {
    struct Case {
        const char* what;
        std::function<bool(const TempDir&)> make; // false: cannot be made here
    };
    const Case cases[] = {
        {"a named pipe whose writer sends nothing",
         [](const TempDir& d) { return ::mkfifo(d.at("f.raw").c_str(), 0644) == 0; }},
        // The null device's numbers, as a node of the test's own.
        {"a device node",
         [](const TempDir& d) {
             if (::mknod(d.at("f.raw").c_str(), S_IFCHR | 0644, ::makedev(1, 3)) != 0)
                 return false;
             int fd = ::open(d.at("f.raw").c_str(), O_RDONLY | O_CLOEXEC);
             ::close(fd);
             return fd >= 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        if (!c.make(dir)) {
            std::printf("[ skipped  ] %s: cannot be made here (%s)\n", c.what,
                        std::strerror(errno));
            continue;
        }
        Launch s;
        s.args = {"-D", "f.raw"};
        Running prog(dir, s);
        struct stat st {};
        ASSERT_EQ(::lstat(dir.at("f.raw").c_str(), &st), 0);
        if (S_ISFIFO(st.st_mode)) {
            // The writer opens and leaves at once.
            int fd = -1;
            for (int i = 0; i < 2000 && fd < 0; ++i) {
                fd = ::open(dir.at("f.raw").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd < 0)
                    pause_ms(5);
            }
            ASSERT_GE(fd, 0) << "the run did not open the pipe";
            ::close(fd);
        }
        Outcome r = prog.finish();
        EXPECT_EQ(r.out, crlf(std::string(banner) + "\n" + summary(0, "F.PX") +
                              "Input file changed during conversion, not deleted: f.raw.\n"));
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(dir.has("f.raw")) << "the input is kept";
        expect_bytes(dir, "F.PX", "");
    }
}

// On a file system that keeps whole seconds, a quote rewritten in place
// within the second of the input's last write leaves its size and times as
// they were: only its bytes, read again, tell. The run is held after its
// last read by a price file that is a named pipe, read only once the
// input has been rewritten.
TEST(NothingLostDelete, RewriteThatTheTimesMissIsKept) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "skipped: mounting a file system of whole seconds needs root";
    TempDir dir;
    const std::string image = dir.at("image");
    const std::string mnt = dir.at("mnt");
    dir.make_dir("mnt");
    const std::string make =
        "truncate -s 8M '" + image + "' && mkfs.ext4 -q -F -I 128 '" + image + "' >/dev/null 2>&1";
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        std::system(make.c_str()) != 0 ||
        std::system(("mount -o loop '" + image + "' '" + mnt + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "skipped: no loop-mounted ext4 with 128-byte inodes here";
    struct Unmount {
        std::string at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{mnt};
    // More prices than a pipe holds, fewer than the program's buffer: all
    // of them go out at the end, after the last read.
    constexpr int quotes = 6000;
    const std::string input = many(ibm, quotes);
    const std::string rewritten = xom + input.substr(xom.size());
    bool within_the_second = false;
    for (int attempt = 0; attempt < 5 && !within_the_second; ++attempt) {
        SCOPED_TRACE(attempt);
        ::unlink(dir.at("mnt/IN.RAW").c_str());
        ::unlink(dir.at("mnt/OUT.PX").c_str());
        ASSERT_EQ(::mkfifo(dir.at("mnt/OUT.PX").c_str(), 0644), 0);
        int prices = ::open(dir.at("mnt/OUT.PX").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(prices, 0);
        dir.write("mnt/IN.RAW", input);
        struct stat written {};
        ASSERT_EQ(::stat(dir.at("mnt/IN.RAW").c_str(), &written), 0);
        ASSERT_EQ(written.st_mtim.tv_nsec, 0) << "times in whole seconds";
        Launch s;
        s.args = {"-D", "mnt/IN.RAW", "mnt/OUT.PX"};
        s.keys = "y";
        Running prog(dir, s);
        // The answer goes as the question is read.
        ASSERT_TRUE(prog.read_out(crlf(std::string(banner) + prompt("mnt/OUT.PX")).size()));
        pollfd p{prices, POLLIN, 0};
        if (::poll(&p, 1, 10000) != 1) {
            ::close(prices);
            ADD_FAILURE() << "no prices came: " << testing::PrintToString(prog.finish().out);
            return;
        }
        int fd = ::open(dir.at("mnt/IN.RAW").c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_EQ(::pwrite(fd, xom.data(), xom.size(), 0), static_cast<ssize_t>(xom.size()));
        ::close(fd);
        struct stat now {};
        ASSERT_EQ(::stat(dir.at("mnt/IN.RAW").c_str(), &now), 0);
        within_the_second = now.st_mtim.tv_sec == written.st_mtim.tv_sec &&
                            now.st_ctim.tv_sec == written.st_ctim.tv_sec;
        std::string got;
        std::array<char, 65536> buf;
        ::fcntl(prices, F_SETFL, 0);
        for (ssize_t n; (n = ::read(prices, buf.data(), buf.size())) > 0;)
            got.append(buf.data(), static_cast<std::size_t>(n));
        ::close(prices);
        Outcome r = prog.finish();
        EXPECT_TRUE(got == many(ibm_out, quotes));
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find("Input file changed during conversion, not deleted: mnt/IN.RAW."),
                  std::string::npos);
        expect_bytes(dir, "mnt/IN.RAW", rewritten, "the rewritten input is kept");
    }
    EXPECT_TRUE(within_the_second) << "every rewrite fell in another second";
}

// What must still go: an input whose reading a Ctrl-Z ended before its
// last blocks, and one that a slow run read whole while nothing changed.
TEST(NothingLostDelete, InputReadAndUnchangedIsDeleted) {
    struct Case {
        const char* what;
        std::string input;
        std::string prices;
        std::string echo;
        long count;
        bool slow;
    };
    const std::vector<Case> cases = {
        // Blocks after the Ctrl-Z are never read.
        {"ended by Ctrl-Z", ibm + "\x1a" + lots_in, ibm_out, ibm_echo, 1, false},
        {"read slowly", lots_in, lots_out, lots_echo, lots, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("IN.RAW", c.input);
        Launch s;
        s.args = {"-D", "IN.RAW"};
        Outcome r = run_with(dir, s, c.slow ? Pace{200, 1, 4096} : Pace{});
        EXPECT_TRUE(r.out == crlf(std::string(banner) + "\n" + c.echo + summary(c.count, "IN.PX")));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(entries(dir), std::vector<std::string>{"IN.PX"});
        expect_bytes(dir, "IN.PX", c.prices);
    }
}

// ---------------------------------------------------------------------------
// Names cut to 8.3 that would reach a file the user did not name.

TEST(NothingLostNames, TypedNameThatTheShortNameWouldMissIsRefused) {
    const std::string dir68(68, 'd');
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::string> files;
        std::string typed;
    };
    const std::vector<Case> cases = {
        {"beside its 8.3 namesake",
         {"-D", "quotes-2026-12-23.raw"},
         {"quotes-2026-12-23.raw", "quotes-2.raw"},
         "quotes-2026-12-23.raw"},
        {"alone",
         {"-D", "quotes-2026-12-23.raw"},
         {"quotes-2026-12-23.raw"},
         "quotes-2026-12-23.raw"},
        {"with an output name",
         {"-D", "quotes-2026-12-23.raw", "out.px"},
         {"quotes-2026-12-23.raw", "quotes-2.raw"},
         "quotes-2026-12-23.raw"},
        {".RAW added", {"-D", "longquotes"}, {"longquotes.RAW", "longquot.raw"}, "longquotes"},
        {".RAW added, the file in other letters",
         {"-D", "LongQuotes"},
         {"longquotes.raw", "longquot.raw"},
         "LongQuotes"},
        // Two files in other letters: neither is the one typed, and the cut
        // name, found in other letters, is no file the user named.
        {"the file in other letters, twice",
         {"-D", "Quotes-2026-12-23.raw"},
         {"QUOTES-2026-12-23.RAW", "quotes-2026-12-23.raw", "QUOTES-2.RAW"},
         "Quotes-2026-12-23.raw"},
        {"named as typed, in other letters",
         {"-D", "Quotes-2026-12-23"},
         {"quotes-2026-12-23", "QUOTES-2.RAW"},
         "Quotes-2026-12-23"},
        {"the extension cut", {"-D", "q.quotes"}, {"q.quotes", "q.quo"}, "q.quotes"},
        // The name as typed, without the .RAW that the completion adds.
        {"named as typed, without an extension",
         {"-D", "quotes-2026-12-23"},
         {"quotes-2026-12-23", "quotes-2.RAW"},
         "quotes-2026-12-23"},
        // Blanks before the name, which the completion drops: the file named
        // as typed is found without them.
        {"after blanks, named as typed without an extension",
         {"-D", "  quotes-2026-12-23"},
         {"quotes-2026-12-23", "quotes-2.RAW"},
         "  quotes-2026-12-23"},
        // The directory part is cut at 65 characters, its separator with it.
        {"the directory cut",
         {"-D", dir68 + "/in.raw"},
         {dir68 + "/in.raw", dir68.substr(0, 65) + "in.raw"},
         dir68 + "/in.raw"},
        // Found in other letters, however short its own name.
        {"one letter, in other letters, the directory cut",
         {"-D", dir68 + "/q"},
         {dir68 + "/Q"},
         dir68 + "/q"},
        // Only blanks go before the name is looked up as typed: a tab
        // stays, as the message shows it.
        {"a tab first", {"-D", "\tLONGNAME1"}, {"\tLONGNAME1"}, "\tLONGNAME1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.make_dir(dir68);
        for (const std::string& f : c.files)
            dir.write(f, ibm);
        const auto before = entries(dir);
        Result r = run(dir, c.args, "y");
        EXPECT_EQ(r.out, crlf(std::string(banner) + "Input file name does not fit 8.3: " + c.typed +
                              ".\n" + std::string(usage)));
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(entries(dir), before);
        for (const std::string& f : c.files)
            expect_bytes(dir, f, ibm);
    }
}

// A long name that names nothing is cut as ever, to the file the cut names.
TEST(NothingLostNames, TypedNameThatNamesNothingFallsBackToTheShortName) {
    struct Case {
        std::vector<std::string> args;
        std::string file;
        std::string out_name;
    };
    const std::vector<Case> cases = {
        {{"-D", "quotes-2026-12-23.raw"}, "quotes-2.raw", "QUOTES-2.PX"},
        {{"-D", "longquotes"}, "longquot.raw", "LONGQUOT.PX"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TempDir dir;
        dir.write(c.file, ibm);
        Result r = run(dir, c.args);
        EXPECT_EQ(r.out, crlf(std::string(banner) + "\n" + ibm_echo + summary(1, c.out_name)));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(entries(dir), std::vector<std::string>{c.out_name});
        expect_bytes(dir, c.out_name, ibm_out);
    }
}

// ---------------------------------------------------------------------------
// Standard streams: missing where /dev/null is missing too, and
// non-blocking.

TEST(NothingLostStreams, WithoutDevNullClosedStandardInputGivesNoKeyFromTheInput) {
    if (!can_enter_bare_dev())
        GTEST_SKIP() << "skipped: a mount namespace with an empty /dev needs root";
    // The "y" of "Symbol" must not answer the question.
    const std::string input = "Symbol    Volume      High       Low     Close\n" + ibm;
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"QUOTES.RAW"}, {"-D", "QUOTES.RAW"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        TempDir dir;
        dir.write("QUOTES.RAW", input);
        dir.write("QUOTES.PX", old_px);
        Launch s;
        s.args = args;
        s.stdin_closed = true;
        s.bare_dev = true;
        Outcome r = run_with(dir, s);
        EXPECT_EQ(r.out, crlf(std::string(banner) + prompt("QUOTES.PX") + "\n\n"));
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(entries(dir), (std::vector<std::string>{"QUOTES.PX", "QUOTES.RAW"}));
        expect_bytes(dir, "QUOTES.PX", old_px);
        expect_bytes(dir, "QUOTES.RAW", input);
    }
}

TEST(NothingLostStreams, WithoutDevNullClosedStandardOutputNeverReachesThePriceFile) {
    if (!can_enter_bare_dev())
        GTEST_SKIP() << "skipped: a mount namespace with an empty /dev needs root";
    const std::string input = many(ibm, 5000);
    TempDir dir;
    dir.write("QUOTES.RAW", input);
    Launch s;
    s.args = {"-D", "QUOTES.RAW"};
    s.stdin_closed = true;
    s.stdout_closed = true;
    s.bare_dev = true;
    Outcome r = run_with(dir, s);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
    expect_bytes(dir, "QUOTES.PX", many(ibm_out, 5000), "holds the prices and nothing else");
    expect_bytes(dir, "QUOTES.RAW", input);
}

// Left non-blocking, the terminal still waits for the key; and, not read
// for a while, it fills, and the echo waits for room.
TEST(NothingLostStreams, NonBlockingTerminalWaitsForTheKeyAndForRoom) {
    const int count = 5000;
    TempDir dir;
    dir.write("QUOTES.RAW", many(ibm, count));
    dir.write("QUOTES.PX", old_px);
    Terminal t(dir, {"QUOTES.RAW"}, {}, Terminal::Start::session_leader, {}, true);
    t.wait_for(crlf(prompt("QUOTES.PX")));
    t.press('x');
    t.press('y');
    pause_ms(300);
    EXPECT_EQ(t.finish(), 0);
    const std::string expected = crlf(std::string(banner) + prompt("QUOTES.PX")) + "\aY" +
                                 crlf("\n" + many(ibm_echo, count) + summary(count, "QUOTES.PX"));
    EXPECT_TRUE(t.shown() == expected)
        << "shown " << t.shown().size() << " bytes of " << expected.size() << ", ending "
        << testing::PrintToString(
               t.shown().substr(t.shown().size() - std::min<std::size_t>(t.shown().size(), 80)));
    expect_line_mode(t.settings());
    expect_bytes(dir, "QUOTES.PX", many(ibm_out, count));
}

TEST(NothingLostStreams, NonBlockingPipesWait) {
    const std::string bells(70000, '\a');
    struct Case {
        const char* what;
        std::function<void(Launch&)> set;
        Pace pace;
        bool old; // an old price file, the question asked
        std::string err;
    };
    const std::vector<Case> cases = {
        {"standard input, the key late",
         [](Launch& s) {
             s.nonblocking_in = true;
             s.keys = "y";
             s.keys_after_ms = 200;
         },
         {},
         true,
         "Y"},
        {"standard output, read slowly",
         [](Launch& s) { s.nonblocking_out = true; },
         {200, 1, 4096},
         false,
         ""},
        // Without a terminal the bells go to standard error: more of them
        // than its pipe holds.
        {"standard error, read slowly",
         [&](Launch& s) {
             s.nonblocking_err = true;
             s.keys = std::string(bells.size(), 'x') + "y";
         },
         {200, 1, 4096},
         true,
         bells + "Y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("QUOTES.RAW", lots_in);
        if (c.old)
            dir.write("QUOTES.PX", old_px);
        Launch s;
        s.args = {"QUOTES.RAW"};
        c.set(s);
        Outcome r = run_with(dir, s, c.pace);
        const std::string expected = crlf(std::string(banner) + (c.old ? prompt("QUOTES.PX") : "") +
                                          "\n" + lots_echo + summary(lots, "QUOTES.PX"));
        EXPECT_TRUE(r.out == expected)
            << "standard output: " << r.out.size() << " bytes of " << expected.size();
        EXPECT_TRUE(r.err == c.err)
            << "standard error: " << r.err.size() << " bytes of " << c.err.size();
        EXPECT_EQ(r.status, 0);
        expect_bytes(dir, "QUOTES.PX", lots_out);
    }
}

// ---------------------------------------------------------------------------
// A replacement: the old file stays until the new one is complete, and the
// new one takes its place as it stood.

TEST(NothingLostReplace, ReplacementKeepsTheModeAndTheLink) {
    struct Case {
        const char* what;
        std::function<void(const TempDir&)> setup;
        std::string target; // the file that gets the prices
        bool old;           // the target held old prices
    };
    const std::vector<Case> cases = {
        {"permission bits 0604",
         [](const TempDir& d) {
             d.write("QUOTES.PX", old_px);
             ASSERT_EQ(::chmod(d.at("QUOTES.PX").c_str(), 0604), 0);
         },
         "QUOTES.PX", true},
        {"a symbolic link into another directory",
         [](const TempDir& d) {
             d.write("data/REAL.PX", old_px);
             ASSERT_EQ(::chmod(d.at("data/REAL.PX").c_str(), 0640), 0);
             ASSERT_EQ(::symlink("data/REAL.PX", d.at("QUOTES.PX").c_str()), 0);
         },
         "data/REAL.PX", true},
        {"a dangling symbolic link",
         [](const TempDir& d) {
             ASSERT_EQ(::symlink("data/MADE.PX", d.at("QUOTES.PX").c_str()), 0);
         },
         "data/MADE.PX", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.make_dir("data");
        dir.write("QUOTES.RAW", lots_in);
        c.setup(dir);
        const auto before = entries(dir);
        struct stat old_st {};
        if (c.old) {
            ASSERT_EQ(::stat(dir.at(c.target).c_str(), &old_st), 0);
        }
        const std::string link = link_text(dir, "QUOTES.PX");
        Launch s;
        s.args = {"QUOTES.RAW"};
        s.keys = "y";
        Running prog(dir, s);
        ASSERT_TRUE(prog.read_out(256 * 1024));
        if (c.old) {
            expect_bytes(dir, c.target, old_px, "the old file while the run goes on");
        }
        expect_only_hidden_new_entries(dir, before, {c.target});
        Outcome r = prog.finish();
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "Y");
        expect_bytes(dir, c.target, lots_out);
        EXPECT_EQ(link_text(dir, "QUOTES.PX"), link) << "a link stays one";
        auto after = before;
        if (!c.old)
            after.push_back(c.target);
        std::sort(after.begin(), after.end());
        EXPECT_EQ(entries(dir), after) << "no temporary file left";
        struct stat st {};
        ASSERT_EQ(::stat(dir.at(c.target).c_str(), &st), 0);
        if (c.old) {
            EXPECT_EQ(st.st_mode & 07777, old_st.st_mode & 07777);
        }
    }
}

// A new price file, and the target a dangling link names, get the mode
// that any new file gets there: 0666 less the umask, or what the
// directory's default access list gives.
TEST(NothingLostReplace, NewFileGetsTheModeOfANewFile) {
    struct Case {
        const char* what;
        mode_t umask;
        bool default_acl;
        mode_t mode;
    };
    const Case cases[] = {
        {"umask 022", 022, false, 0644},
        {"umask 077", 077, false, 0600},
        {"umask 002", 002, false, 0664},
        {"a default access list", 077, true, 0640},
    };
    const bool have_setfacl = std::system("command -v setfacl >/dev/null 2>&1") == 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.make_dir("data");
        if (c.default_acl &&
            (!have_setfacl ||
             std::system(
                 ("setfacl -d -m u::rw,g::r,o::- '" + dir.at("data") + "' 2>/dev/null").c_str()) !=
                 0)) {
            std::printf("[ skipped  ] %s: setfacl is not installed (package acl) or the file "
                        "system takes no access lists\n",
                        c.what);
            continue;
        }
        dir.write("data/QUOTES.RAW", ibm);
        ASSERT_EQ(::symlink("TARGET.PX", dir.at("data/LINK.PX").c_str()), 0);
        const mode_t saved = ::umask(c.umask);
        Launch plain;
        plain.args = {"data/QUOTES.RAW"};
        Outcome made = run_with(dir, plain);
        Launch through_link;
        through_link.args = {"data/QUOTES.RAW", "data/LINK.PX"};
        through_link.keys = "y";
        Outcome linked = run_with(dir, through_link);
        ::umask(saved);
        EXPECT_EQ(made.status, 0);
        EXPECT_EQ(linked.status, 0);
        for (const char* name : {"data/QUOTES.PX", "data/TARGET.PX"}) {
            struct stat st {};
            ASSERT_EQ(::stat(dir.at(name).c_str(), &st), 0) << name;
            EXPECT_EQ(st.st_mode & 07777, c.mode) << name;
        }
        expect_bytes(dir, "data/TARGET.PX", ibm_out);
    }
}

// The new file is made with the run's owner and group, or the group of a
// directory that gives its own: where either differs from the old file's,
// the new one is given the old one's, a group above its own or below it.
TEST(NothingLostReplace, ReplacementKeepsTheOwnerAndTheGroup) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "skipped: giving the old file another owner needs root";
    const uid_t run_uid = ::geteuid();
    const gid_t run_gid = ::getegid();
    struct Case {
        const char* what;
        uid_t uid;
        gid_t gid;
        std::optional<gid_t> dir_group; // a set-group-ID directory's group
    };
    const std::vector<Case> cases = {
        {"another owner and group", 1234, 5678, std::nullopt},
        {"another owner alone", 1234, run_gid, std::nullopt},
        {"a group above the run's", run_uid, run_gid + 5678, std::nullopt},
        {"a group below the directory's", run_uid, run_gid + 100, run_gid + 5678},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.make_dir("data");
        if (c.dir_group) {
            ASSERT_EQ(::chown(dir.at("data").c_str(), run_uid, *c.dir_group), 0);
            ASSERT_EQ(::chmod(dir.at("data").c_str(), 02755), 0);
        }
        dir.write("QUOTES.RAW", lots_in);
        dir.write("data/QUOTES.PX", old_px);
        ASSERT_EQ(::chown(dir.at("data/QUOTES.PX").c_str(), c.uid, c.gid), 0);
        ASSERT_EQ(::chmod(dir.at("data/QUOTES.PX").c_str(), 0640), 0);
        const auto before = entries(dir);
        Launch s;
        s.args = {"QUOTES.RAW", "data/QUOTES.PX"};
        s.keys = "y";
        Running prog(dir, s);
        ASSERT_TRUE(prog.read_out(256 * 1024));
        expect_bytes(dir, "data/QUOTES.PX", old_px, "the old file while the run goes on");
        Outcome r = prog.finish();
        EXPECT_EQ(r.status, 0);
        expect_bytes(dir, "data/QUOTES.PX", lots_out);
        EXPECT_EQ(entries(dir), before) << "no temporary file left";
        struct stat st {};
        ASSERT_EQ(::stat(dir.at("data/QUOTES.PX").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, c.uid);
        EXPECT_EQ(st.st_gid, c.gid);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
    }
}

// Where the new file cannot stand in for the old one, the old one is
// written in place, the same file as before: for a user other than root,
// in a directory that the user may not write, and where the old file's
// owner is another user, whom only root may give a file to. Run as
// nobody where the test is root. A run that hangs is killed at the time
// limit, and fails.
TEST(NothingLostReplace, ReplacementTheUserCannotMakeIsWrittenInPlace) {
    struct Case {
        const char* what;
        mode_t dir_mode;
        bool other_owner; // the old file another user's, in the run's group
    };
    const std::vector<Case> cases = {
        {"a directory the user may not write", 0555, false},
        {"an owner the user cannot give the file to", 0777, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.make_dir("data");
        dir.write("QUOTES.RAW", ibm);
        dir.write("data/QUOTES.PX", old_px);
        ASSERT_EQ(::chmod(dir.at("QUOTES.RAW").c_str(), 0644), 0);
        ASSERT_EQ(::chmod(dir.at("data/QUOTES.PX").c_str(), 0664), 0);
        Launch s;
        s.args = {"QUOTES.RAW", "data/QUOTES.PX"};
        s.keys = "y";
        s.user = nobody_in(dir);
        if (::geteuid() == 0 && !s.user)
            GTEST_SKIP() << "skipped: the user nobody cannot run the program in " << dir.path();
        const uid_t owner = s.user ? (c.other_owner ? 1234 : s.user->uid) : ::geteuid();
        const gid_t group = s.user ? s.user->gid : ::getegid();
        if (c.other_owner && !s.user)
            GTEST_SKIP() << "skipped: a file of another owner needs root to make";
        ASSERT_EQ(::chown(dir.at("data/QUOTES.PX").c_str(), owner, group), 0);
        struct stat old_st {};
        ASSERT_EQ(::stat(dir.at("data/QUOTES.PX").c_str(), &old_st), 0);
        ASSERT_EQ(::chmod(dir.at("data").c_str(), c.dir_mode), 0);
        Outcome r = run_with(dir, s);
        ::chmod(dir.at("data").c_str(), 0755);
        EXPECT_EQ(r.out, crlf(std::string(banner) + prompt("data/QUOTES.PX") + "\n" + ibm_echo +
                              summary(1, "data/QUOTES.PX")));
        EXPECT_EQ(r.status, 0);
        expect_bytes(dir, "data/QUOTES.PX", ibm_out);
        EXPECT_EQ(entries(dir), (std::vector<std::string>{"QUOTES.RAW", "data", "data/QUOTES.PX"}))
            << "no temporary file left";
        struct stat st {};
        ASSERT_EQ(::stat(dir.at("data/QUOTES.PX").c_str(), &st), 0);
        EXPECT_EQ(st.st_ino, old_st.st_ino) << "the same file";
        EXPECT_EQ(st.st_uid, owner);
        EXPECT_EQ(st.st_gid, group);
    }
}

// Renaming would part the links: the file is written where it is.
TEST(NothingLostReplace, FileWithSeveralLinksIsWrittenInPlace) {
    TempDir dir;
    dir.write("QUOTES.RAW", ibm);
    dir.write("QUOTES.PX", old_px);
    ASSERT_EQ(::link(dir.at("QUOTES.PX").c_str(), dir.at("OTHER.PX").c_str()), 0);
    struct stat old_st {};
    ASSERT_EQ(::stat(dir.at("QUOTES.PX").c_str(), &old_st), 0);
    const auto before = entries(dir);
    Result r = run(dir, {"QUOTES.RAW"}, "y");
    EXPECT_EQ(r.out, crlf(std::string(banner) + prompt("QUOTES.PX") + "\n" + ibm_echo +
                          summary(1, "QUOTES.PX")));
    EXPECT_EQ(r.status, 0);
    expect_bytes(dir, "QUOTES.PX", ibm_out);
    expect_bytes(dir, "OTHER.PX", ibm_out, "the other link sees the prices");
    struct stat st {};
    ASSERT_EQ(::stat(dir.at("QUOTES.PX").c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, old_st.st_ino);
    EXPECT_EQ(entries(dir), before);
}

// A file bind-mounted over the price file's name cannot be renamed over:
// it is written where it is, as a file with several links is.
TEST(NothingLostReplace, FileMountedOverThePriceFileIsWrittenInPlace) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "skipped: a bind mount needs root";
    TempDir dir;
    dir.make_dir("data");
    dir.write("QUOTES.RAW", ibm);
    dir.write("QUOTES.PX", old_px);
    dir.write("data/BOUND.PX", old_px);
    const std::pair<std::string, std::string> bound{dir.at("data/BOUND.PX"), dir.at("QUOTES.PX")};
    if (!can_enter([&] { return enter_bound(bound.first, bound.second); }))
        GTEST_SKIP() << "skipped: a private mount namespace or a bind mount is not allowed here";
    auto after = entries(dir);
    after.erase(std::find(after.begin(), after.end(), "QUOTES.RAW"));
    Launch s;
    s.args = {"-D", "QUOTES.RAW"};
    s.keys = "y";
    s.bound = bound;
    Outcome r = run_with(dir, s);
    EXPECT_EQ(r.out, crlf(std::string(banner) + prompt("QUOTES.PX") + "\n" + ibm_echo +
                          summary(1, "QUOTES.PX")));
    EXPECT_EQ(r.err, "Y");
    EXPECT_EQ(r.status, 0);
    expect_bytes(dir, "data/BOUND.PX", ibm_out, "the file mounted over the name");
    expect_bytes(dir, "QUOTES.PX", old_px, "the file under the mount, out of the run's sight");
    EXPECT_EQ(entries(dir), after) << "no temporary file left; the input deleted";
}

} // namespace
} // namespace e2e
