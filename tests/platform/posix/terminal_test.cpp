// The POSIX host's key read and echo (src/platform/posix/terminal.cpp): a
// terminal without settings, the key mode set again on a continue, the
// echo's open interrupted.
#include "platform/posix/host_fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace prixfer::platform {
namespace {

using namespace posix_test;

// A terminal whose settings cannot be read is read as it stands: the key
// comes with the terminal's own line mode, which is left as it was.
TEST_F(PosixHost, TerminalWithoutSettingsIsReadAsItStands) {
    int master = -1;
    int slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    int saved_stdin = ::dup(STDIN_FILENO);
    ::dup2(slave, STDIN_FILENO);
    ASSERT_EQ(::write(master, "q\n", 2), 2);
    tcgetattrs = {1, EIO};
    int key = read_key();
    ::dup2(saved_stdin, STDIN_FILENO);
    ::close(saved_stdin);
    EXPECT_EQ(key, 'q');
    termios t{};
    ASSERT_EQ(::tcgetattr(slave, &t), 0);
    EXPECT_NE(t.c_lflag & ICANON, 0u);
    ::close(slave);
    ::close(master);
}

// A terminal that is not the program's controlling one has no foreground
// group: the program, which set its key mode, sets it again when it is
// continued, whatever was set meanwhile. In a child in a session of its
// own, whose standard input is the pseudo-terminal.
TEST_F(PosixHost, KeyModeOfATerminalNotControllingIsSetAgainOnAContinue) {
    int master = -1;
    int slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(master);
        if (::setsid() < 0 || ::dup2(slave, STDIN_FILENO) < 0)
            child_exit(2);
        child_exit(read_key() == 'y' ? 0 : 3);
    }
    auto line_mode = [slave] {
        termios t{};
        return ::tcgetattr(slave, &t) == 0 && (t.c_lflag & ICANON) != 0;
    };
    auto until = [](const std::function<bool()>& done) {
        for (int i = 0; i < 2000 && !done(); ++i)
            ::usleep(1000);
        return done();
    };
    EXPECT_TRUE(until([&] { return !line_mode(); })) << "the key mode set";
    termios t{};
    ASSERT_EQ(::tcgetattr(slave, &t), 0);
    t.c_lflag |= ICANON;
    ASSERT_EQ(::tcsetattr(slave, TCSANOW, &t), 0);
    ASSERT_EQ(::kill(child, SIGCONT), 0);
    EXPECT_TRUE(until([&] { return !line_mode(); })) << "the key mode set again";
    ASSERT_EQ(::write(master, "y\n", 2), 2); // a line, should the key mode be gone
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_TRUE(line_mode()) << "the terminal given back";
    ::close(slave);
    ::close(master);
}

// The echo goes to the terminal itself also when a signal interrupts the
// open of /dev/tty: the open is made again, and nothing goes to standard
// error instead; a terminal that takes no write has it go there. In a
// child with the pseudo-terminal as its controlling terminal and standard
// input, as the terminal is opened once a process.
TEST_F(PosixHost, InterruptedOpenOfTheTerminalForTheEchoIsMadeAgain) {
    for (bool write_fails : {false, true}) {
        SCOPED_TRACE(write_fails ? "the write to the terminal failing" : "the open interrupted");
        int master = -1;
        int slave = -1;
        ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        int err[2] = {-1, -1};
        ASSERT_EQ(::pipe(err), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (::setsid() < 0 || ::ioctl(slave, TIOCSCTTY, 0) != 0 ||
                ::dup2(slave, STDIN_FILENO) < 0 || ::dup2(err[1], STDERR_FILENO) < 0)
                child_exit(2);
            other_opens = {1, EINTR};
            if (write_fails)
                writes = {1, EIO};
            console_put('x');
            child_exit(other_opens.n == 0 && writes.n == 0 ? 0 : 3);
        }
        ::close(err[1]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        auto take = [](int fd) {
            std::string got;
            pollfd p{fd, POLLIN, 0};
            char c = 0;
            while (::poll(&p, 1, 200) == 1 && (p.revents & POLLIN) != 0 && ::read(fd, &c, 1) == 1)
                got += c;
            return got;
        };
        EXPECT_EQ(take(master), write_fails ? "" : "x") << "the echo on the terminal";
        EXPECT_EQ(take(err[0]), write_fails ? "x" : "") << "on standard error";
        ::close(err[0]);
        ::close(slave);
        ::close(master);
    }
}

} // namespace
} // namespace prixfer::platform
