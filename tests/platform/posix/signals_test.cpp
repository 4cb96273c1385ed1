// The POSIX host's set-up and ending signals (src/platform/posix/signals.cpp):
// the standard descriptors held, and a created name that no signal removes
// once it is complete.
#include "platform/posix/host_fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace prixfer::platform {
namespace {

using namespace posix_test;

// A standard descriptor closed at the start gets the null device, or
// where there is none the root directory: never a file that the run opens
// next, to which its messages would go.
TEST_F(PosixHost, ClosedStandardDescriptorGetsTheNullDeviceOrTheRoot) {
    for (bool null_missing : {false, true}) {
        SCOPED_TRACE(null_missing ? "no null device" : "the null device");
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(STDIN_FILENO);
            if (null_missing)
                other_opens = {1, ENOENT};
            set_up_process();
            struct stat st {};
            if (::fstat(STDIN_FILENO, &st) != 0)
                child_exit(2);
            const bool expected = null_missing ? S_ISDIR(st.st_mode) : S_ISCHR(st.st_mode);
            child_exit(expected ? 0 : 3);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
}

// A name created as it is, complete once its last close has returned: an
// ending signal that comes then no longer removes it. In a child, whose
// signals the program handles, and which the signal ends.
TEST_F(PosixHost, CreatedNameCompleteAtItsCloseIsNotRemovedByASignal) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        set_up_process();
        creating_opens = {1, EACCES}; // the hidden file refused: the name created
        int fd = output::open(at("file").c_str(), false);
        if (fd < 0 || host::write_some(fd, "new", 3) != 3)
            child_exit(2);
        signal_after_close_of = fd;
        signal_after_close = SIGTERM;
        output::finish(fd, false);
        child_exit(3); // the signal, held until the file was in place, ends it first
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
    EXPECT_EQ(bytes(), "new");
    EXPECT_EQ(names(), std::vector<std::string>{"file"});
}

} // namespace
} // namespace prixfer::platform
