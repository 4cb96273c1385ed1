// The POSIX host.
#include "platform/host.h"
#include "platform/platform.h"

#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace prixfer::platform {

namespace host {

int open_read_fd(const char* name) {
    int fd = ::open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return -1;
    // A directory opens here but is no input file.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int open_write_fd(const char* name, bool may_replace) {
    constexpr int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY;
    int fd = ::open(name, flags | O_CREAT | O_EXCL, 0666);
    if (fd >= 0)
        return fd;
    if (errno != EEXIST || !may_replace)
        return -1;
    fd = ::open(name, flags);
    if (fd < 0 && errno == ENOENT) // a dangling link: create what it names
        return ::open(name, flags | O_CREAT, 0666);
    if (fd < 0)
        return -1;
    // An entry without any write bit is read-only, for root as for anyone;
    // only a regular file is emptied, and only once that is known.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || (st.st_mode & 0222) == 0 ||
        (S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void reserve_standard_fds() {
    for (int fd = 0; fd <= 2; ++fd)
        if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF)
            ::open("/dev/null", O_RDONLY); // the lowest free number: fd, as lower ones are open
}

int stdout_fd() {
    // Every write is checked: a pipe whose reader has gone is a failed
    // write, reported as any other, and not the end of the process.
    ::signal(SIGPIPE, SIG_IGN);
    return STDOUT_FILENO;
}

bool is_device(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode);
}

bool is_null_device(int fd) {
    struct stat st {};
    struct stat null {};
    return ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && ::stat("/dev/null", &null) == 0 &&
           S_ISCHR(null.st_mode) && st.st_rdev == null.st_rdev;
}

long read_some(int fd, char* buf, std::size_t size) {
    for (;;) {
        ssize_t n = ::read(fd, buf, size);
        if (n >= 0 || errno != EINTR)
            return static_cast<long>(n);
    }
}

bool write_all(int fd, const char* buf, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, buf, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        buf += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool close_fd(int fd) {
    return ::close(fd) == 0 || errno == EINTR;
}

} // namespace host

bool same_file(const File& f, const char* name) {
    struct stat a {};
    struct stat b {};
    return ::fstat(f.fd, &a) == 0 && ::stat(name, &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

bool exists(const char* name) {
    struct stat st {};
    return ::lstat(name, &st) == 0;
}

bool remove_file(const char* name) {
    return ::unlink(name) == 0;
}

namespace {

bool same_but_case(const char* a, const char* b, std::size_t n) {
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    for (std::size_t i = 0; i < n; ++i)
        if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace

bool match_case(char* name) {
    struct stat st {};
    if (::lstat(name, &st) == 0 || errno != ENOENT)
        return false;
    char* base = std::strrchr(name, '/');
    base = base == nullptr ? name : base + 1;
    std::size_t len = std::strlen(base);
    std::array<char, PATH_MAX> dir;
    auto dir_len = static_cast<std::size_t>(base - name);
    if (len == 0 || len > NAME_MAX || dir_len >= dir.size())
        return false;
    if (dir_len == 0) {
        dir[dir_len++] = '.';
    } else {
        std::memcpy(dir.data(), name, dir_len);
    }
    dir[dir_len] = '\0';

    DIR* d = ::opendir(dir.data());
    if (d == nullptr)
        return false;
    std::array<char, NAME_MAX + 1> found;
    int matches = 0;
    while (const dirent* e = ::readdir(d))
        if (std::strlen(e->d_name) == len && same_but_case(e->d_name, base, len) && ++matches == 1)
            std::memcpy(found.data(), e->d_name, len);
    ::closedir(d);
    if (matches != 1)
        return false;
    std::memcpy(base, found.data(), len);
    return true;
}

Date today() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    return {static_cast<std::uint16_t>(tm.tm_year + 1900),
            static_cast<std::uint8_t>(tm.tm_mon + 1)};
}

namespace {

// The terminal settings to put back and the key mode, also from a signal
// handler.
termios saved_tty;
termios key_tty;
constexpr int restore_signals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};
// Stopped, and later continued, while a key is awaited.
constexpr int stop_signals[] = {SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT};
constexpr std::size_t stops = std::size(stop_signals) - 1; // SIGCONT is not one

extern "C" void restore_and_die(int sig) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_tty);
    ::raise(sig); // the handler was reset: the default action ends the process
}

// The terminal is the program's only while it is in the foreground; in the
// background it belongs to whoever is in the foreground.
bool in_foreground() {
    return ::tcgetpgrp(STDIN_FILENO) == ::getpgrp();
}

// The terminal goes back as it was, then the process stops as it would have
// without the handler. Continued, it is back here, and goes on waiting in
// key mode; so also when the stop was discarded, as it is for a process
// group without a parent in its session to continue it.
extern "C" void restore_and_stop(int sig) {
    int saved_errno = errno;
    if (in_foreground())
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_tty);
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    struct sigaction mine {};
    ::sigaction(sig, &stop, &mine);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(sig);
    ::sigprocmask(SIG_BLOCK, &only, nullptr);
    ::sigaction(sig, &mine, nullptr);
    if (in_foreground())
        ::tcsetattr(STDIN_FILENO, TCSANOW, &key_tty);
    errno = saved_errno;
}

// Continued in the foreground: the key mode again, whatever the terminal
// was set to while the program was stopped, also by SIGSTOP.
extern "C" void resume_key_mode(int) {
    int saved_errno = errno;
    if (in_foreground())
        ::tcsetattr(STDIN_FILENO, TCSANOW, &key_tty);
    errno = saved_errno;
}

int read_byte() {
    unsigned char c = 0;
    return host::read_some(STDIN_FILENO, reinterpret_cast<char*>(&c), 1) == 1 ? c : -1;
}

} // namespace

int read_key() {
    if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &saved_tty) != 0)
        return read_byte();

    // Single keys without echo; the interrupt key and the flow-control keys
    // arrive as codes. TCSANOW keeps whatever was typed ahead.
    key_tty = saved_tty;
    key_tty.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    key_tty.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
    key_tty.c_cc[VMIN] = 1;
    key_tty.c_cc[VTIME] = 0;

    struct sigaction sa {};
    sa.sa_handler = restore_and_die;
    sa.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER);
    sigemptyset(&sa.sa_mask);
    struct sigaction old[std::size(restore_signals)];
    for (std::size_t i = 0; i < std::size(restore_signals); ++i)
        ::sigaction(restore_signals[i], &sa, &old[i]);
    // No restart: an interrupted read is retried by read_some.
    sigset_t stop_set;
    sigemptyset(&stop_set);
    for (int sig : stop_signals)
        sigaddset(&stop_set, sig);
    struct sigaction on_stop {};
    on_stop.sa_handler = restore_and_stop;
    on_stop.sa_mask = stop_set;
    struct sigaction on_cont = on_stop;
    on_cont.sa_handler = resume_key_mode;
    struct sigaction old_stop[std::size(stop_signals)];
    for (std::size_t i = 0; i < std::size(stop_signals); ++i)
        ::sigaction(stop_signals[i], i < stops ? &on_stop : &on_cont, &old_stop[i]);

    // Started in the background, the program stops here until it is in the
    // foreground, where the handler of SIGCONT sets the key mode.
    ::tcsetattr(STDIN_FILENO, TCSANOW, &key_tty);

    int key = read_byte();

    // A stop that comes now waits until the terminal is as it was and the
    // handlers are gone, and then stops the program as usual.
    sigset_t mask;
    ::sigprocmask(SIG_BLOCK, &stop_set, &mask);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_tty);
    for (std::size_t i = 0; i < std::size(stop_signals); ++i)
        ::sigaction(stop_signals[i], &old_stop[i], nullptr);
    ::sigprocmask(SIG_SETMASK, &mask, nullptr);
    for (std::size_t i = 0; i < std::size(restore_signals); ++i)
        ::sigaction(restore_signals[i], &old[i], nullptr);
    return key;
}

void console_put(char c) {
    static int tty = -2;
    if (tty == -2)
        tty = ::isatty(STDIN_FILENO) ? ::open("/dev/tty", O_WRONLY | O_CLOEXEC | O_NOCTTY) : -1;
    if (tty < 0 || !host::write_all(tty, &c, 1))
        host::write_all(STDERR_FILENO, &c, 1);
}

} // namespace prixfer::platform
