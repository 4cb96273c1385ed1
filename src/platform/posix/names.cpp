// The POSIX host: names, whose case matters here, and whether an entry
// exists; today's date and bits for names that cannot be guessed.
#include "platform/host.h"
#include "platform/platform.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace prixfer::platform {

namespace {

bool same_but_case(const char* a, const char* b, std::size_t n) {
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    for (std::size_t i = 0; i < n; ++i)
        if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The entries of name's directory that have its last component's name but
// for the case of the ASCII letters, itself included: how many, the first
// of them put in found. 0 where the directory cannot be read.
int count_case_matches(const char* name, std::array<char, NAME_MAX + 1>& found) {
    const char* base = std::strrchr(name, '/');
    base = base == nullptr ? name : base + 1;
    std::size_t len = std::strlen(base);
    std::array<char, PATH_MAX> dir;
    auto dir_len = static_cast<std::size_t>(base - name);
    if (len == 0 || len > NAME_MAX || dir_len >= dir.size())
        return 0;
    if (dir_len == 0) {
        dir[dir_len++] = '.';
    } else {
        std::memcpy(dir.data(), name, dir_len);
    }
    dir[dir_len] = '\0';

    DIR* d = ::opendir(dir.data());
    if (d == nullptr)
        return 0;
    int matches = 0;
    while (const dirent* e = ::readdir(d))
        if (std::strlen(e->d_name) == len && same_but_case(e->d_name, base, len) && ++matches == 1)
            std::memcpy(found.data(), e->d_name, len + 1);
    ::closedir(d);
    return matches;
}

} // namespace

bool exists(const char* name) {
    struct stat st {};
    return ::lstat(name, &st) == 0;
}

bool match_case(char* name) {
    struct stat st {};
    if (::lstat(name, &st) == 0 || errno != ENOENT)
        return false;
    std::array<char, NAME_MAX + 1> found;
    if (count_case_matches(name, found) != 1)
        return false;
    char* base = std::strrchr(name, '/');
    base = base == nullptr ? name : base + 1;
    std::memcpy(base, found.data(), std::strlen(base));
    return true;
}

bool exists_in_any_case(const char* name) {
    std::array<char, NAME_MAX + 1> found;
    return exists(name) || count_case_matches(name, found) > 0;
}

Date today() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    return {static_cast<std::uint16_t>(tm.tm_year + 1900),
            static_cast<std::uint8_t>(tm.tm_mon + 1)};
}

std::uint64_t host::random_bits() {
    std::uint64_t bits = 0;
    if (::getentropy(&bits, sizeof bits) == 0)
        return bits;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return (static_cast<std::uint64_t>(now.tv_nsec) << 32) ^
           static_cast<std::uint64_t>(now.tv_sec) ^ (static_cast<std::uint64_t>(::getpid()) << 16);
}

} // namespace prixfer::platform
