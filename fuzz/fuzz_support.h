// What the fuzz targets share: a failed property ends the run with its
// reason, which libFuzzer (or the corpus replay, replay_main.cpp) then
// reports with the input that broke it; a scratch file that the program's
// own file code opens by name; and the text-mode reading rules done one
// byte at a time, as the reference.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>
#if defined(__linux__)
#include <fcntl.h>
#include <unistd.h>
#else
#include <atomic>
#include <filesystem>
#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif
#endif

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

#if defined(__linux__)
// A file without a name of its own, which open() reaches by its
// descriptor's name in /proc/self/fd, so that a target can run the
// program's file code on it and leave nothing behind. It is made in a
// directory of its own, which is then removed with the file's name: the
// descriptor's link names a path in that directory, so that file code
// that went wrong and followed the link could reach no file of the
// machine's, and could make none where there is no directory.
class MemFile {
  public:
    MemFile() {
        const char* tmp = std::getenv("TMPDIR");
        std::string dir = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
        dir += "/prixfer-fuzz-XXXXXX";
        if (::mkdtemp(dir.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        const std::string name = dir + "/file";
        fd_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd_ < 0 || ::unlink(name.c_str()) != 0 || ::rmdir(dir.c_str()) != 0) {
            std::perror("the scratch file");
            std::abort();
        }
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    ~MemFile() { ::close(fd_); }
    MemFile(const MemFile&) = delete;
    MemFile& operator=(const MemFile&) = delete;

    const char* path() const { return path_.c_str(); }

    // The name for the program to write to, emptied. A file without a
    // name has no path of its own to put a replacement at, so it is
    // written as it stands.
    const char* path_to_write() const {
        check(::ftruncate(fd_, 0) == 0, "scratch file truncate");
        return path();
    }

    void set(std::string_view bytes) const {
        check(::ftruncate(fd_, 0) == 0, "scratch file truncate");
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n =
                ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
            check(n > 0, "scratch file write");
            done += static_cast<std::size_t>(n);
        }
    }

    // The bytes from offset from on.
    std::string get(std::size_t from = 0) const {
        std::string bytes;
        char buf[4096];
        for (auto at = static_cast<off_t>(from);;) {
            ssize_t n = ::pread(fd_, buf, sizeof buf, at);
            check(n >= 0, "scratch file read");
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
#else
// Where there is no /proc/self/fd, as on Windows: a file of the same use
// in the temporary folder, removed at the end.
class MemFile {
  public:
    MemFile() {
        static std::atomic<unsigned> made{0};
        std::error_code ec;
        std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
        check(!ec, "a temporary folder");
#ifdef _WIN32
        const int pid = ::_getpid();
#else
        const int pid = static_cast<int>(::getpid());
#endif
        path_ =
            (dir / ("prixfer-fuzz-" + std::to_string(pid) + "-" + std::to_string(made++))).string();
        second_name_ = path_ + "-second";
        set({});
    }
    ~MemFile() {
        if (held_ != nullptr)
            std::fclose(held_);
        std::remove(second_name_.c_str());
        std::remove(path_.c_str());
    }
    MemFile(const MemFile&) = delete;
    MemFile& operator=(const MemFile&) = delete;

    const char* path() const {
        return path_.c_str();
    }

    // The name for the program to write to, emptied, and written as it
    // stands, where a new or a lone file would be put under its name only
    // as the program closes it: a file of two names is, and on Windows one
    // that another program holds open without letting it be renamed, as the
    // runtime's fopen does here (the program's own handle then asks for no
    // access that would refuse this file's reads meanwhile).
    const char* path_to_write() const {
        set({});
        std::error_code ec;
        if (!std::filesystem::exists(second_name_, ec)) {
            std::filesystem::create_hard_link(path_, second_name_, ec);
            check(!ec, "scratch file second name");
        }
        if (held_ == nullptr)
            held_ = std::fopen(path_.c_str(), "rb");
        check(held_ != nullptr, "scratch file held");
        return path();
    }

    void set(std::string_view bytes) const {
        std::FILE* f = std::fopen(path_.c_str(), "wb");
        check(f != nullptr, "scratch file open");
        bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        check(std::fclose(f) == 0 && written, "scratch file write");
    }

    // The bytes from offset from on.
    std::string get(std::size_t from = 0) const {
        std::FILE* f = std::fopen(path_.c_str(), "rb");
        check(f != nullptr, "scratch file open");
        std::string bytes;
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
            bytes.append(buf, n);
        check(!std::ferror(f), "scratch file read");
        std::fclose(f);
        return bytes.substr(std::min(from, bytes.size()));
    }

  private:
    std::string path_;
    std::string second_name_;
    mutable std::FILE* held_ = nullptr;
};
#endif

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
