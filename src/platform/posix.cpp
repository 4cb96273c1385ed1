// The POSIX host.
#include "platform/host.h"
#include "platform/platform.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace prixfer::platform {

namespace host {

int open_read(const char* name) {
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

int open_write(const char* name) {
    constexpr int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY;
    int fd = ::open(name, flags | O_CREAT | O_EXCL, 0666);
    if (fd >= 0)
        return fd;
    if (errno != EEXIST)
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

Date today() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    return {static_cast<std::uint16_t>(tm.tm_year + 1900),
            static_cast<std::uint8_t>(tm.tm_mon + 1)};
}

namespace {

// The terminal settings to put back, also from a signal handler.
termios saved_tty;
constexpr int restore_signals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE};

extern "C" void restore_and_die(int sig) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_tty);
    ::raise(sig); // the handler was reset: the default action ends the process
}

int read_byte() {
    unsigned char c = 0;
    return host::read_some(STDIN_FILENO, reinterpret_cast<char*>(&c), 1) == 1 ? c : -1;
}

} // namespace

int read_key() {
    if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &saved_tty) != 0)
        return read_byte();

    struct sigaction sa {};
    sa.sa_handler = restore_and_die;
    sa.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER);
    sigemptyset(&sa.sa_mask);
    struct sigaction old[std::size(restore_signals)];
    for (std::size_t i = 0; i < std::size(restore_signals); ++i)
        ::sigaction(restore_signals[i], &sa, &old[i]);

    // Single keys without echo; the interrupt key and the flow-control keys
    // arrive as codes. TCSANOW keeps whatever was typed ahead.
    termios raw = saved_tty;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);

    int key = read_byte();

    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_tty);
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
