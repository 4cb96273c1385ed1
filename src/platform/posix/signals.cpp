// The POSIX host: the process set up for a run, and the signals that would
// end it, whose handler removes what is being made and gives the terminal
// back first.
#include "platform/host.h"
#include "platform/output.h"
#include "platform/platform.h"
#include "platform/posix/shared.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>

namespace prixfer::platform {

namespace {

// The signals whose default action ends the process and that the program
// handles: all of them but SIGKILL, which cannot be, SIGPIPE and SIGXFSZ,
// which are ignored so that the failed write is reported, and the real-time
// signals, added at run time.
constexpr int ending_signals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE, SIGUSR1,
    SIGSEGV,   SIGUSR2, SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
#ifdef SIGLOST
    SIGLOST,
#endif
};

// The handled signals, once set_up_process has chosen them.
sigset_t handled;

#if defined(PRIXFER_COVERAGE)
// A coverage build writes its counts before the signal ends the process,
// which would end it before exit writes them.
extern "C" void __gcov_dump();
#endif

// The file that was being made goes, and a terminal in key mode comes back
// as it was; then the signal ends the process as it would have without the
// handler, which it reset on entry.
extern "C" void clean_up_and_die(int sig) {
    output::remove_everything_made();
    posix::give_terminal_back();
#if defined(PRIXFER_COVERAGE)
    __gcov_dump();
#endif
    ::raise(sig);
}

} // namespace

namespace host {

namespace {

// While the record of what is made changes: the mask to put back, and how
// many holds are open.
sigset_t before_held;
int holds = 0;

} // namespace

void hold_ending() {
    if (holds++ == 0)
        ::sigprocmask(SIG_BLOCK, &handled, &before_held);
}

void let_ending() {
    if (--holds == 0)
        ::sigprocmask(SIG_SETMASK, &before_held, nullptr);
}

// The handler runs with the other ending signals held, and the main
// thread, the only one, is stopped in it: nothing to take.
void ending() {}

} // namespace host

void set_up_process() {
    // Each closed standard descriptor gets the lowest free number, its own,
    // as lower ones are open: the null device, opened for reading only, or
    // where there is none the root directory, which gives no data either.
    for (int fd = 0; fd <= 2; ++fd)
        if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF &&
            posix::open_retrying("/dev/null", O_RDONLY) < 0)
            posix::open_retrying("/", O_RDONLY | O_DIRECTORY);

    // Every write is checked: a pipe whose reader has gone and a file that
    // reached the size limit are failed writes, reported as any other.
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGXFSZ, SIG_IGN);

    sigemptyset(&handled);
    auto handle = [](int sig) {
        struct sigaction old {};
        // An ignored signal stays ignored, and one that a runtime (such as a
        // sanitizer's) has taken is left to it.
        if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_DFL &&
            (old.sa_flags & SA_SIGINFO) == 0)
            sigaddset(&handled, sig);
    };
    for (int sig : ending_signals)
        handle(sig);
#if defined(SIGRTMIN) && defined(SIGRTMAX)
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
        handle(sig);
#endif
    // One handler at a time, and the end: the others are held off while it
    // runs, its own signal not, so that raising it again ends the process.
    struct sigaction sa {};
    sa.sa_handler = clean_up_and_die;
    sa.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER);
    for (int sig = 1; sig < NSIG; ++sig)
        if (sigismember(&handled, sig) == 1) {
            sa.sa_mask = handled;
            sigdelset(&sa.sa_mask, sig);
            ::sigaction(sig, &sa, nullptr);
        }
}

} // namespace prixfer::platform
