// What the fuzz targets share: a failed property ends the run with its
// reason, which libFuzzer then reports with the input that broke it; an
// in-memory file that the program's own file code opens by name; and the
// text-mode reading rules done one byte at a time, as the reference.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace fuzz {

// Shows a string with its control and high bytes escaped.
inline std::string shown(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        auto code = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (code >= 32 && code < 127) {
            out += c;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", code);
            out += hex;
        }
    }
    return out + "\"";
}

[[noreturn]] inline void fail(const char* property, const std::string& detail) {
    std::fprintf(stderr, "\n*** property broken: %s\n%s\n", property, detail.c_str());
    std::abort();
}

// Ends the run when a property does not hold; the detail, an expression
// that gives a string, is only worked out then.
#define FUZZ_CHECK(holds, property, detail)                                                        \
    do {                                                                                           \
        if (!(holds))                                                                              \
            ::fuzz::fail(property, detail);                                                        \
    } while (false)

inline void check(bool holds, const char* property) {
    if (!holds)
        fail(property, {});
}

// A file that lives in memory and has a name that open() accepts, so that
// a target can run the program's file code without touching the disk.
class MemFile {
  public:
    MemFile() : fd_(::memfd_create("prixfer-fuzz", MFD_CLOEXEC)) {
        if (fd_ < 0) {
            std::perror("memfd_create");
            std::abort();
        }
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    ~MemFile() { ::close(fd_); }
    MemFile(const MemFile&) = delete;
    MemFile& operator=(const MemFile&) = delete;

    const char* path() const { return path_.c_str(); }

    void set(std::string_view bytes) const {
        check(::ftruncate(fd_, 0) == 0, "memfd truncate");
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n =
                ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
            check(n > 0, "memfd write");
            done += static_cast<std::size_t>(n);
        }
    }

    // The bytes from offset from on.
    std::string get(off_t from = 0) const {
        std::string bytes;
        char buf[4096];
        for (off_t at = from;;) {
            ssize_t n = ::pread(fd_, buf, sizeof buf, at);
            check(n >= 0, "memfd read");
            if (n == 0)
                return bytes;
            bytes.append(buf, static_cast<std::size_t>(n));
            at += n;
        }
    }

  private:
    int fd_;
    std::string path_;
};

// The lines that text-mode reads deliver from bytes, each read taking at
// most max characters: every CR is dropped, the first Ctrl-Z ends the
// input, and a LF ends a line and stays in it. NULs are ordinary bytes.
// The lines are kept one after another in one string; lines is reused
// from one input to the next.
struct Lines {
    std::string chars;
    std::vector<std::size_t> ends; // where each line ends in chars

    std::size_t size() const { return ends.size(); }
    std::string_view operator[](std::size_t i) const {
        std::size_t begin = i == 0 ? 0 : ends[i - 1];
        return std::string_view(chars).substr(begin, ends[i] - begin);
    }
};

inline void reference_lines(std::string_view bytes, std::size_t max, Lines& lines) {
    lines.ends.clear();
    lines.chars.resize(bytes.size());
    std::size_t n = 0;
    std::size_t length = 0;
    for (char c : bytes) {
        if (c == '\x1a')
            break;
        if (c == '\r')
            continue;
        lines.chars[n++] = c;
        if (c == '\n' || ++length == max) {
            lines.ends.push_back(n);
            length = 0;
        }
    }
    if (length > 0)
        lines.ends.push_back(n);
    lines.chars.resize(n);
}

} // namespace fuzz
