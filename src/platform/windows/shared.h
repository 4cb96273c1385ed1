// What the files of the Windows host share. Not for use outside
// src/platform/windows/; each of them includes it first, as it sets what
// the system's and the runtime's headers declare.
//
// Files are C runtime descriptors in binary mode, standard output
// included, so that the CR and Ctrl-Z handling of text_file.cpp is the one
// translation and a file gets the same bytes as on any other host. The key
// is read from the console and its echo written there, straight, not
// through standard output.
//
// io.cpp: reads, writes and closes, and what a descriptor is.
// files.cpp: the primitives of the output's policy (host.h): what a name
// is, the files made with their attributes, the moves, the syncs and the
// lock on the record of what is made; the opens and the states.
// signals.cpp: set_up_process, the console's events and their handler.
// terminal.cpp: the key read from the console, the echo.
// names.cpp: existence, the date, random bits.
#pragma once

// The runtime declares rand_s only when asked, before its first header.
#define _CRT_RAND_S
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif

#include <windows.h>

#include <cstdint>
#include <io.h>

namespace prixfer::platform::windows {

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

inline HANDLE os_handle(int fd) {
    return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

inline bool usable(HANDLE h) {
    return h != nullptr && h != INVALID_HANDLE_VALUE;
}

inline std::uint64_t join(DWORD high, DWORD low) {
    return (std::uint64_t{high} << 32) | low;
}

inline std::uint64_t join(const FILETIME& t) {
    return join(t.dwHighDateTime, t.dwLowDateTime);
}

// What the system says of the device that holds the file open on h: its
// type and its characteristics. False where it cannot tell (io.cpp).
bool device_of(HANDLE h, ULONG& type, ULONG& characteristics);

// For the handler of the console's events, on a thread of its own.
// While a key is awaited: answers true for a Ctrl-C event, put back as the
// key it is; else gives the console its input mode back and answers false
// (terminal.cpp).
bool taken_as_key(DWORD event);

} // namespace prixfer::platform::windows
