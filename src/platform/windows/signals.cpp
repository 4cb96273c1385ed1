// The Windows host: the process set up for a run, and the console's
// events, whose handler removes what is being made and gives the console
// back before the process ends.
#include "platform/windows/shared.h"

#include "platform/output.h"
#include "platform/platform.h"

#include <cstdint>
#include <fcntl.h>
#include <io.h>

namespace prixfer::platform {

namespace {

using windows::os_handle;
using windows::share_all;
using windows::usable;

// Whether h names a handle that this process holds, of whatever kind. A
// parent can pass on the number of a handle it never let the child inherit;
// the system may give that number to a file opened later. Only a number
// that the system itself calls invalid is taken for none.
bool held(HANDLE h) {
    if (!usable(h))
        return false;
    ::SetLastError(NO_ERROR);
    return ::GetFileType(h) != FILE_TYPE_UNKNOWN || ::GetLastError() != ERROR_INVALID_HANDLE;
}

// Called on a thread of its own for each console event. A console that
// turns Ctrl-C into an event even without processed input (as wine's does
// on a terminal) has it put back as the key it is, while a key is awaited.
// Any other event ends the process: the console goes back as it was, what
// is being made goes, and the next handler, the system's, ends the process
// as it would have. The lock is never given back, so that the main thread
// makes nothing more meanwhile.
BOOL WINAPI on_console_event(DWORD event) {
    if (windows::taken_as_key(event))
        return TRUE;
    output::remove_everything_made();
    return FALSE;
}

// A handle that gives no data and takes none: NUL opened for reading, or,
// where NUL cannot be opened, the root directory, which can be neither
// read nor written.
HANDLE placeholder() {
    HANDLE h = ::CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    if (!usable(h))
        h = ::CreateFileA("\\", 0, share_all, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                          nullptr);
    return h;
}

// A standard stream that the process was started without gets the
// placeholder, both as the system's standard handle and as the runtime's
// descriptor: the number cannot then name a file opened later, so keys are
// never read from the input file nor echoes written into the output file.
// The runtime may hold the descriptor's number as open with no handle, so
// the placeholder is put on it with _dup2.
void reserve_standard_streams() {
    constexpr DWORD ids[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (int fd = 0; fd <= 2; ++fd) {
        DWORD id = ids[fd];
        if (held(::GetStdHandle(id)) && held(os_handle(fd)))
            continue;
        HANDLE h = placeholder();
        if (!usable(h))
            continue;
        int spare = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(h), _O_RDONLY | _O_BINARY);
        if (spare >= 0 && spare != fd && ::_dup2(spare, fd) == 0)
            ::_close(spare);
        ::SetStdHandle(id, held(os_handle(fd)) ? os_handle(fd) : h);
    }
}

} // namespace

void set_up_process() {
    reserve_standard_streams();
    // The runtime's text mode would turn our CR LF into CR CR LF.
    ::_setmode(1, _O_BINARY);
    ::SetConsoleCtrlHandler(on_console_event, TRUE);
}

} // namespace prixfer::platform
