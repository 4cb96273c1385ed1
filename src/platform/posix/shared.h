// What the files of the POSIX host share. Not for use outside
// src/platform/posix/.
//
// io.cpp: reads, writes and the waits for a descriptor that is not ready.
// files.cpp: the primitives of the output's policy (host.h): what a name
// is, the files made, owner and mode, links, mounts, renames and syncs;
// the input's open and the states.
// signals.cpp: set_up_process, the ending signals, their handler, and
// their hold while the record of what is made changes.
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

// For the handler of an ending signal, which calls only what is safe in a
// signal handler: puts a terminal in key mode back as it was, where the program is in the
// foreground (terminal.cpp).
void give_terminal_back();

} // namespace prixfer::platform::posix
