// Text mode done by our own code, the same on every host: CR dropped and
// Ctrl-Z as the end on reading, LF written as CR LF.
#include "platform/host.h"
#include "platform/platform.h"

#include <algorithm>

namespace prixfer::platform {

namespace {

constexpr char ctrl_z = 26;

void reset(File& f, int fd, bool output) {
    f.fd = fd;
    f.output = output;
    f.error = false;
    f.at_end = false;
    f.unbuffered = false;
    f.pos = 0;
    f.len = 0;
}

bool fill(File& f) {
    long n = host::read_some(f.fd, f.buf.data(), f.buf.size());
    f.pos = 0;
    f.len = n > 0 ? static_cast<std::size_t>(n) : 0;
    if (n < 0)
        f.error = true;
    if (n <= 0)
        f.at_end = true;
    return n > 0;
}

void write_out(File& f) {
    if (!f.output)
        return;
    if (f.pos > 0 && !f.error && !host::write_all(f.fd, f.buf.data(), f.pos))
        f.error = true;
    f.pos = 0;
}

} // namespace

bool open_read(File& f, const char* name) {
    reset(f, host::open_read(name), false);
    return f.fd >= 0;
}

bool open_write(File& f, const char* name) {
    reset(f, host::open_write(name), true);
    return f.fd >= 0;
}

void open_stdout(File& f) {
    reset(f, host::stdout_fd(), true);
    f.unbuffered = host::is_device(f.fd);
}

std::size_t read_line(File& f, std::span<char> line) {
    std::size_t room = line.size() - 1;
    std::size_t n = 0;
    while (n < room) {
        if (f.pos == f.len && (f.at_end || !fill(f)))
            break;
        char c = f.buf[f.pos++];
        if (c == '\r')
            continue;
        if (c == ctrl_z) {
            f.at_end = true;
            f.pos = f.len;
            break;
        }
        line[n++] = c;
        if (c == '\n')
            break;
    }
    std::fill(line.begin() + static_cast<std::ptrdiff_t>(n), line.end(), '\0');
    return n;
}

void write(File& f, std::string_view text) {
    if (f.error)
        return;
    for (char c : text) {
        if (f.pos + 2 > f.buf.size())
            write_out(f);
        if (c == '\n')
            f.buf[f.pos++] = '\r';
        f.buf[f.pos++] = c;
    }
    if (f.unbuffered)
        write_out(f);
}

bool flush(File& f) {
    write_out(f);
    return !f.error;
}

bool close(File& f) {
    if (f.fd < 0)
        return !f.error;
    write_out(f);
    if (!host::close_fd(f.fd))
        f.error = true;
    f.fd = -1;
    return !f.error;
}

} // namespace prixfer::platform
