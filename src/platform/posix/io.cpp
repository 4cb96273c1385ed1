// The POSIX host: reads, writes and closes, and the wait for a descriptor
// that is not ready.
#include "platform/host.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace prixfer::platform::host {

namespace {

// A descriptor that is not ready, opened non-blocking by whoever passed it
// on, is waited for; the call is then made again.
long wait_until_ready(int fd, short events) {
    pollfd p{fd, events, 0};
    while (::poll(&p, 1, -1) < 0)
        if (errno != EINTR)
            return io_failed;
    return io_again;
}

} // namespace

int keep_fd(int fd) {
    return ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
}

long read_at(int fd, char* buf, std::size_t size, std::uint64_t offset) {
    for (;;) {
        ssize_t n = ::pread(fd, buf, size, static_cast<off_t>(offset));
        if (n >= 0)
            return static_cast<long>(n);
        if (errno != EINTR)
            return io_failed;
    }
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
    ssize_t n = ::read(fd, buf, size);
    if (n >= 0)
        return static_cast<long>(n);
    if (errno == EINTR)
        return io_again;
    if (errno == EAGAIN || errno == EWOULDBLOCK)
        return wait_until_ready(fd, POLLIN);
    return io_failed;
}

long write_some(int fd, const char* buf, std::size_t size) {
    ssize_t n = ::write(fd, buf, size);
    if (n > 0)
        return static_cast<long>(n);
    if (n < 0 && errno == EINTR)
        return io_again;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return wait_until_ready(fd, POLLOUT);
    return io_failed;
}

bool close_fd(int fd) {
    return ::close(fd) == 0 || errno == EINTR;
}

} // namespace prixfer::platform::host
