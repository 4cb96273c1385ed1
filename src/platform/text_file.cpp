// Text mode done by our own code, the same on every host: CR dropped and
// Ctrl-Z as the end on reading, LF written as CR LF.
#include "platform/text_file.h"
#include "platform/host.h"
#include "platform/output.h"
#include "platform/platform.h"
#include "platform/simd/kernels.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace prixfer::platform {

namespace {

// memcpy for the short runs of a line, without a library call: fixed-size
// copies that the compiler turns into a few moves, the last ones
// overlapping (micro_bench read_lines).
void copy_bytes(char* to, const char* from, std::size_t n) {
    if (n >= 16) {
        for (std::size_t i = 0; i + 16 < n; i += 16)
            std::memcpy(to + i, from + i, 16);
        std::memcpy(to + n - 16, from + n - 16, 16);
    } else if (n >= 8) {
        std::memcpy(to, from, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + n - 4, from + n - 4, 4);
    } else {
        for (std::size_t i = 0; i < n; ++i)
            to[i] = from[i];
    }
}

// Most lines end in LF or CR LF within the room and within the block (the
// CR's LF in the block too): such a line is found with one scan and put in
// the buffer, its LF and the NULs after it, in one pass. Answers its
// characters; 0, with nothing taken, for any other line, which read_line
// then takes in pieces, as it takes every line at the scalar level.
// Measured by micro_bench read_lines and bench/run.sh.
std::size_t read_line_at_once(Scalar, File&, std::span<char>) {
    return 0;
}

template <class Level>
std::size_t read_line_at_once(Level level, File& f, std::span<char> line) {
    const std::size_t room = line.size() - 1;
    if (line.size() < 16 || line.size() > 128 || f.own.len - f.own.pos <= room + 1)
        return 0;
    const char* from = f.own.buf.data() + f.own.pos;
    std::size_t k = find_special(level, from, room);
    std::size_t used = 0;
    if (k < room && from[k] == '\n')
        used = k + 1;
    else if (k < room && from[k] == '\r' && from[k + 1] == '\n')
        used = k + 2;
    if (used == 0)
        return 0;
    put_line_buffer(level, line, from, k);
    f.own.pos += used;
    return k + 1;
}

// The mix of two words into a lane: the first goes in before a rotation
// and a multiplication by an odd number, the second is added after them,
// and the high bits are folded down. With either word held, each step is
// invertible in the other; two words changed together cancel only for a
// lane state that depends on the run's key. Two words a multiplication,
// in four lanes, each its own chain, keep the processor busy
// (bench/README.md).
std::uint64_t mix(std::uint64_t h, std::uint64_t first, std::uint64_t second) {
    h ^= first;
    h = (h << 31 | h >> 33) * 0x9E3779B97F4A7C15u + second;
    return h ^ (h >> 29);
}

void mix_block(ContentHash& c, const unsigned char* p) {
    for (std::size_t lane = 0; lane < 4; ++lane) {
        std::uint64_t first = 0;
        std::uint64_t second = 0;
        std::memcpy(&first, p + 8 * lane, 8);
        std::memcpy(&second, p + 32 + 8 * lane, 8);
        c.lanes[lane] = mix(c.lanes[lane], first, second);
    }
}

void start_hash(ContentHash& c, std::uint64_t key) {
    c = {};
    c.key = key;
    for (std::size_t lane = 0; lane < 4; ++lane)
        c.lanes[lane] = key + lane;
}

void add(ContentHash& c, const char* text, std::size_t n) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    constexpr std::size_t block = sizeof c.pending;
    std::size_t held = c.count % block;
    c.count += n;
    if (held != 0) {
        std::size_t k = std::min(n, block - held);
        std::memcpy(c.pending.data() + held, p, k);
        p += k;
        n -= k;
        if (held + k < block)
            return;
        mix_block(c, c.pending.data());
    }
    for (; n >= block; p += block, n -= block)
        mix_block(c, p);
    std::memcpy(c.pending.data(), p, n);
}

// The hash of everything added, the bytes still held and the count
// included; c itself is left as it is.
std::uint64_t value(const ContentHash& c) {
    ContentHash last = c;
    std::fill(last.pending.begin() + static_cast<std::ptrdiff_t>(c.count % sizeof c.pending),
              last.pending.end(), 0);
    mix_block(last, last.pending.data());
    std::uint64_t h = c.count;
    for (std::uint64_t lane : last.lanes)
        h = mix(h, lane, 0);
    return h;
}

// A second descriptor that an earlier run of the stream kept and never
// needed.
void drop_watch(File& f) {
    if (f.own.watch_fd >= 0)
        host::close_fd(f.own.watch_fd);
    f.own.watch_fd = -1;
}

void reset(File& f, int fd, bool output) {
    f.own.fd = fd;
    f.own.output = output;
    f.own.error = false;
    f.own.at_end = false;
    f.own.unbuffered = false;
    f.own.made = false;
    f.own.stopped = false;
    f.own.unsynced = false;
    f.own.in_place = false;
    f.own.bytes_read = 0;
    f.own.watched = false;
    f.own.pos = 0;
    f.own.len = 0;
}

bool fill(File& f) {
    long n = host::io_again;
    while (n == host::io_again)
        n = host::read_some(f.own.fd, f.own.buf.data(), block_size);
    f.own.pos = 0;
    f.own.len = n > 0 ? static_cast<std::size_t>(n) : 0;
    f.own.bytes_read += f.own.len;
    if (f.own.watch_fd >= 0)
        add(f.own.hash, f.own.buf.data(), f.own.len);
    if (n < 0)
        f.own.error = true;
    if (n <= 0)
        f.own.at_end = true;
    return n > 0;
}

// Every byte, however few each write takes.
bool write_all(int fd, const char* buf, std::size_t size) {
    while (size > 0) {
        long n = host::write_some(fd, buf, size);
        if (n == host::io_again)
            continue;
        if (n <= 0)
            return false;
        buf += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void write_out(File& f) {
    if (!f.own.output)
        return;
    if (f.own.pos > 0 && !f.own.error && !write_all(f.own.fd, f.own.buf.data(), f.own.pos))
        f.own.error = true;
    f.own.pos = 0;
}

// read_line at one level.
template <class Level>
std::size_t read_line_at(Level level, File& f, std::span<char> line) {
    const std::size_t room = line.size() - 1;
    std::size_t n = 0;
    while (n < room) {
        if (f.own.pos == f.own.len && (f.own.at_end || !fill(f)))
            break;
        if (n == 0) // at a line's start, after any CR dropped there
            if (std::size_t whole = read_line_at_once(level, f, line); whole != 0)
                return whole;
        // Copy up to the next byte that text mode treats specially.
        const char* from = f.own.buf.data() + f.own.pos;
        std::size_t take = std::min(f.own.len - f.own.pos, room - n);
        std::size_t k = find_special(level, from, take);
        copy_bytes(line.data() + n, from, k);
        n += k;
        f.own.pos += k;
        if (k == take)
            continue;
        char c = from[k];
        ++f.own.pos;
        if (c == '\n') {
            line[n++] = '\n';
            break;
        }
        if (c == ctrl_z) {
            f.own.at_end = true;
            f.own.stopped = true;
            f.own.pos = f.own.len;
            break;
        }
        // a CR is dropped wherever it stands
    }
    std::memset(line.data() + n, 0, line.size() - n);
    return n;
}

} // namespace

bool open_read(File& f, const char* name) {
    drop_watch(f);
    reset(f, host::open_read_fd(name), false);
    f.own.buf.fill('\0'); // block scans look past the bytes read, into the slack
    return f.own.fd >= 0;
}

void watch_content(File& f) {
    if (f.own.fd < 0 || f.own.watch_fd >= 0)
        return;
    f.own.watched = true;
    f.own.watch_fd = host::keep_fd(f.own.fd);
    start_hash(f.own.hash, host::random_bits());
}

bool content_unchanged(File& f) {
    // Watched without a second descriptor (none could be had): the bytes
    // cannot be read again, so the file cannot be told unchanged.
    if (f.own.watch_fd < 0)
        return !f.own.watched;
    ContentHash again;
    start_hash(again, f.own.hash.key);
    std::uint64_t offset = 0;
    bool complete = true;
    while (offset < f.own.bytes_read) {
        std::size_t want = static_cast<std::size_t>(
            std::min<std::uint64_t>(block_size, f.own.bytes_read - offset));
        long n = host::read_at(f.own.watch_fd, f.own.buf.data(), want, offset);
        if (n <= 0) {
            complete = false;
            break;
        }
        add(again, f.own.buf.data(), static_cast<std::size_t>(n));
        offset += static_cast<std::uint64_t>(n);
    }
    drop_watch(f);
    return complete && value(again) == value(f.own.hash);
}

namespace {

// The stream over what the output's open gave: a file made, or -1.
void open_made(File& f, int fd) {
    reset(f, fd, true);
    f.own.made = fd >= 0;
    f.own.in_place = f.own.made && output::in_place(fd);
}

} // namespace

bool open_write(File& f, const char* name, bool may_replace) {
    open_made(f, output::open(name, may_replace));
    return f.own.fd >= 0;
}

Opened open_write(File& f, const char* name, bool may_replace, const File& input,
                  const FileState* asked) {
    bool is_input = false;
    open_made(f, output::open(name, may_replace, input.own.fd, asked, is_input));
    return f.own.fd >= 0 ? Opened::yes : is_input ? Opened::input : Opened::no;
}

bool state_of(const File& f, FileState& state) {
    return host::state_of_fd(f.own.fd, state);
}

void open_stdout(File& f) {
    reset(f, host::stdout_fd(), true);
    f.own.unbuffered = host::is_device(f.own.fd) && !host::is_null_device(f.own.fd);
}

// The AVX-512 level reads with the SSE2 kernels (Widest).
std::size_t read_line(File& f, std::span<char> line) {
    return at_run_level<Sse2>(
        [](auto level, File* in, std::span<char> buffer) {
            return read_line_at(level, *in, buffer);
        },
        &f, line);
}

void write(File& f, std::string_view text) {
    while (!text.empty() && !f.own.error) {
        if (block_size - f.own.pos < 2)
            write_out(f);
        // Up to the next LF, leaving room for the CR that goes before it.
        std::size_t chunk = std::min(text.size(), block_size - f.own.pos - 1);
        const void* lf = std::memchr(text.data(), '\n', chunk);
        std::size_t k = lf != nullptr
                            ? static_cast<std::size_t>(static_cast<const char*>(lf) - text.data())
                            : chunk;
        std::memcpy(f.own.buf.data() + f.own.pos, text.data(), k);
        f.own.pos += k;
        if (k < chunk) {
            f.own.buf[f.own.pos++] = '\r';
            f.own.buf[f.own.pos++] = '\n';
            ++k;
        }
        text.remove_prefix(k);
    }
    if (f.own.unbuffered)
        write_out(f);
}

void write_line(File& f, std::string_view text) {
    if (f.own.error)
        return;
    if (block_size - f.own.pos < text.size() + 2)
        write_out(f);
    if (block_size - f.own.pos < text.size() + 2) { // longer than the buffer
        write(f, text);
        write(f, "\n");
        return;
    }
    // The whole line in one memcpy: copy_bytes, the reader's, is no faster
    // here (bench/run.sh).
    std::memcpy(f.own.buf.data() + f.own.pos, text.data(), text.size());
    f.own.pos += text.size();
    f.own.buf[f.own.pos++] = '\r';
    f.own.buf[f.own.pos++] = '\n';
    if (f.own.unbuffered)
        write_out(f);
}

bool flush(File& f) {
    write_out(f);
    return !f.own.error;
}

bool close(File& f, bool durable) {
    if (f.own.fd < 0)
        return !f.own.error;
    write_out(f);
    if (f.own.error) { // what a failed stream's open made is not put in place
        discard(f);
        return false;
    }
    if (f.own.made) {
        output::Placed placed = output::finish(f.own.fd, durable);
        f.own.error = placed != output::Placed::yes;
        f.own.unsynced = placed == output::Placed::unsynced;
    } else if (!host::close_fd(f.own.fd)) {
        f.own.error = true;
    }
    f.own.fd = -1;
    return !f.own.error;
}

void discard(File& f) {
    if (f.own.fd < 0)
        return;
    if (f.own.made)
        output::discard(f.own.fd);
    else
        host::close_fd(f.own.fd);
    f.own.fd = -1;
}

} // namespace prixfer::platform
