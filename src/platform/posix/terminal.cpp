// The POSIX host: the key read without echo and without Enter, with the
// terminal given back on a stop and taken again on a continue, and the
// echo written straight to the terminal.
#include "platform/host.h"
#include "platform/platform.h"
#include "platform/posix/shared.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <iterator>
#include <termios.h>
#include <unistd.h>

namespace prixfer::platform {

namespace {

// Set while a key is awaited: the terminal settings to put back, and the
// key mode to set again after a stop.
termios saved_tty;
termios key_tty;
volatile std::sig_atomic_t in_key_mode = 0;

// The terminal is the program's only while it is in the foreground; in the
// background it belongs to whoever is in the foreground.
bool in_foreground() {
    // A terminal that is not the program's controlling one has no
    // foreground: the program set its modes, and gives them back.
    pid_t group = ::tcgetpgrp(STDIN_FILENO);
    return group == ::getpgrp() || (group < 0 && errno == ENOTTY);
}

// Stopped, and later continued, while a key is awaited.
constexpr int stop_signals[] = {SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT};
constexpr std::size_t stops = std::size(stop_signals) - 1; // SIGCONT is not one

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
    long n = host::io_again;
    while (n == host::io_again)
        n = host::read_some(STDIN_FILENO, reinterpret_cast<char*>(&c), 1);
    return n == 1 ? c : -1;
}

bool write_byte(int fd, char c) {
    long n = host::io_again;
    while (n == host::io_again)
        n = host::write_some(fd, &c, 1);
    return n == 1;
}

} // namespace

void posix::give_terminal_back() {
    if (in_key_mode != 0 && in_foreground())
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_tty);
}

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

    // No restart: an interrupted read is made again by read_byte.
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

    // From here a signal that ends the process puts the terminal back
    // first. Started in the background, the program stops here until it is
    // in the foreground, where the handler of SIGCONT sets the key mode.
    in_key_mode = 1;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &key_tty);

    int key = read_byte();

    // A stop that comes now waits until the terminal is as it was and the
    // handlers are gone, and then stops the program as usual.
    sigset_t mask;
    ::sigprocmask(SIG_BLOCK, &stop_set, &mask);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_tty);
    in_key_mode = 0;
    for (std::size_t i = 0; i < std::size(stop_signals); ++i)
        ::sigaction(stop_signals[i], &old_stop[i], nullptr);
    ::sigprocmask(SIG_SETMASK, &mask, nullptr);
    return key;
}

void console_put(char c) {
    static int tty = -2;
    if (tty == -2)
        tty = ::isatty(STDIN_FILENO)
                  ? posix::open_retrying("/dev/tty", O_WRONLY | O_CLOEXEC | O_NOCTTY)
                  : -1;
    if (tty < 0 || !write_byte(tty, c))
        write_byte(STDERR_FILENO, c);
}

} // namespace prixfer::platform
