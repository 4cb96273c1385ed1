// What the files of the POSIX host share. Not for use outside
// src/platform/posix/.
//
// io.cpp: reads, writes and the waits for a descriptor that is not ready.
// files.cpp: the output's temporary file, owner and mode, links, mounts,
// syncs and the record of what is being made; the opens and the states.
// signals.cpp: set_up_process, the ending signals and their handler.
// terminal.cpp: the key mode, job control while a key is awaited, the echo.
// names.cpp: names in any case, existence, the date, random bits.
#pragma once

#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <sys/types.h>

namespace prixfer::platform::posix {

// A call made again for as long as a signal interrupts it; answers its
// last answer, -1 (errno set) for a failure.
template <class Call>
auto retrying(Call call) {
    for (;;) {
        auto answer = call();
        if (answer != -1 || errno != EINTR)
            return answer;
    }
}

// ::open, made again for as long as a signal interrupts it.
int open_retrying(const char* name, int flags, mode_t mode = 0);

// A name beside path: path's directory, up to and with its last slash,
// then name; name alone for a path in the current directory.
bool beside(const char* path, const char* name, std::array<char, PATH_MAX>& to);

// Holds the handled signals off while the record of what is made changes
// (signals.cpp, which chooses them).
struct SignalsHeld {
    sigset_t before;
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;
};

// For the handler of an ending signal; each makes only calls that are safe
// in a signal handler.
// Removes what every output being made has made (files.cpp).
void remove_everything_made();
// Puts a terminal in key mode back as it was, where the program is in the
// foreground (terminal.cpp).
void give_terminal_back();

} // namespace prixfer::platform::posix
