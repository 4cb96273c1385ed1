// The POSIX host's reads, writes and closes (src/platform/posix/io.cpp):
// calls to make again, failures, short writes, the null device.
#include "platform/posix/host_fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <pty.h>
#include <string>
#include <unistd.h>

namespace prixfer::platform {
namespace {

using namespace posix_test;

// An interrupted read or write is to be made again, and so is one on a
// descriptor that was not ready, once it is.
TEST_F(PosixHost, InterruptedCallsAreToBeMadeAgain) {
    put("abc");
    int fd = host::open_read_fd(at("file").c_str());
    ASSERT_GE(fd, 0);
    char buf[8] = {};
    for (int err : {EINTR, EAGAIN}) {
        reads = {1, err};
        EXPECT_EQ(host::read_some(fd, buf, sizeof buf), host::io_again);
    }
    EXPECT_EQ(host::read_some(fd, buf, sizeof buf), 3);
    EXPECT_EQ(std::string(buf, 3), "abc");
    // A read at an offset is made again at once.
    preads = {1, EINTR};
    EXPECT_EQ(host::read_at(fd, buf, sizeof buf, 1), 2);
    EXPECT_EQ(preads.n, 0);
    EXPECT_EQ(std::string(buf, 2), "bc");
    // A close interrupted by a signal has closed the descriptor all the same.
    closes = {1, EINTR};
    EXPECT_TRUE(host::close_fd(fd));
    __real_close(fd);

    fd = output::open(at("file").c_str(), true);
    ASSERT_GE(fd, 0);
    for (int err : {EINTR, EAGAIN}) {
        writes = {1, err};
        EXPECT_EQ(host::write_some(fd, "xyz", 3), host::io_again);
    }
    EXPECT_EQ(host::write_some(fd, "xyz", 3), 3);
    EXPECT_EQ(output::finish(fd, false), output::Placed::yes);
    EXPECT_EQ(bytes(), "xyz");
}

TEST_F(PosixHost, OtherErrorsFailTheCall) {
    put("abc");
    int fd = host::open_read_fd(at("file").c_str());
    ASSERT_GE(fd, 0);
    char buf[8];
    reads = {1, EIO};
    EXPECT_EQ(host::read_some(fd, buf, sizeof buf), host::io_failed);
    closes = {1, EIO};
    EXPECT_FALSE(host::close_fd(fd));
    __real_close(fd);

    fd = output::open(at("file").c_str(), true);
    ASSERT_GE(fd, 0);
    writes = {1, ENOSPC};
    EXPECT_EQ(host::write_some(fd, "xyz", 3), host::io_failed);
    // A write that takes nothing would be made again for ever.
    short_writes = {1, 0};
    EXPECT_EQ(host::write_some(fd, "xyz", 3), host::io_failed);
    output::discard(fd);
    EXPECT_EQ(bytes(), "abc");
}

// A write that takes only part of what it is given is followed by one for
// the rest, from where it stopped.
TEST_F(PosixHost, ShortWritesAreFollowedByTheRest) {
    auto f = std::make_unique<File>();
    ASSERT_TRUE(open_write(*f, at("file").c_str()));
    write(*f, "abcdefghijklmnop");
    short_writes = {3, 3};
    writes = {1, EINTR};
    EXPECT_TRUE(close(*f));
    EXPECT_EQ(short_writes.n, 0);
    EXPECT_EQ(bytes(), "abcdefghijklmnop");
}

// The null device is told by its device number: not by being a device (a
// terminal is one too), and not where either status is unknown.
TEST_F(PosixHost, NullDeviceIsToldByItsDeviceNumber) {
    put("abc");
    int file = host::open_read_fd(at("file").c_str());
    int null = ::open("/dev/null", O_RDONLY);
    int master = -1;
    int slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    EXPECT_FALSE(host::is_null_device(file));
    EXPECT_FALSE(host::is_null_device(slave));
    EXPECT_TRUE(host::is_null_device(null));
    fstats = {1, EIO};
    EXPECT_FALSE(host::is_null_device(null));
    stats = {1, EIO};
    EXPECT_FALSE(host::is_null_device(null));
    for (int fd : {file, null, slave, master})
        ::close(fd);
}

} // namespace
} // namespace prixfer::platform
