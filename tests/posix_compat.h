// The few POSIX calls that the tests make, for a Windows build; elsewhere
// the system's own.
#pragma once

#ifdef _WIN32

#include <cerrno>
#include <cstring>
#include <direct.h>
#include <io.h>
#include <random>

// Replaces the Xs at the end of pattern and makes that directory, as POSIX
// mkdtemp does; pattern on success, null otherwise.
inline char* mkdtemp(char* pattern) {
    constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::size_t len = std::strlen(pattern);
    std::size_t xs = 0;
    while (xs < len && pattern[len - 1 - xs] == 'X')
        ++xs;
    if (xs < 6) {
        errno = EINVAL;
        return nullptr;
    }
    static std::minstd_rand next{std::random_device{}()};
    for (int attempt = 0; attempt < 1000; ++attempt) {
        for (std::size_t i = len - xs; i < len; ++i)
            pattern[i] = letters[next() % (sizeof letters - 1)];
        if (::_mkdir(pattern) == 0)
            return pattern;
        if (errno != EEXIST)
            return nullptr;
    }
    return nullptr;
}

#else

#include <stdlib.h>
#include <unistd.h>

#endif
