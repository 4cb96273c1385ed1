// The Windows host. Files are C runtime descriptors in binary mode, standard
// output included, so that the CR and Ctrl-Z handling of text_file.cpp is
// the one translation and a file gets the same bytes as on any other host.
// The key is read from the console and its echo written there, straight,
// not through standard output.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif

#include "platform/host.h"
#include "platform/platform.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <conio.h>
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

namespace prixfer::platform {

namespace {

HANDLE os_handle(int fd) {
    return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

bool usable(HANDLE h) {
    return h != nullptr && h != INVALID_HANDLE_VALUE;
}

// Whether standard input is a console rather than a pipe, a file or NUL
// (which _isatty would also call a device).
bool stdin_is_console() {
    DWORD mode = 0;
    HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
    return usable(in) && ::GetConsoleMode(in, &mode) != 0;
}

} // namespace

namespace host {

int open_read_fd(const char* name) {
    int fd = ::_open(name, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0)
        return -1;
    // Should a directory open, it is still no input file.
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(os_handle(fd), &info) == 0 ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        ::_close(fd);
        return -1;
    }
    return fd;
}

int open_write_fd(const char* name, bool may_replace) {
    constexpr int flags = _O_WRONLY | _O_BINARY | _O_NOINHERIT;
    int fd = ::_open(name, flags | _O_CREAT | _O_EXCL, _S_IREAD | _S_IWRITE);
    if (fd >= 0 || errno != EEXIST || !may_replace)
        return fd < 0 ? -1 : fd;
    // The read-only attribute refuses the file whatever the account may do.
    // An existing file is emptied in place, which also works for a hidden
    // one, where creating it anew would be refused.
    DWORD attributes = ::GetFileAttributesA(name);
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0)
        return -1;
    fd = ::_open(name, flags | _O_TRUNC);
    return fd < 0 ? -1 : fd;
}

void reserve_standard_fds() {
    for (int fd = 0; fd <= 2; ++fd)
        if (::_get_osfhandle(fd) == -1)
            ::_open("NUL", _O_RDONLY | _O_BINARY); // the lowest free number: fd
}

int stdout_fd() {
    // The runtime's text mode would turn our CR LF into CR CR LF.
    ::_setmode(1, _O_BINARY);
    return 1;
}

bool is_device(int fd) {
    HANDLE h = os_handle(fd);
    return usable(h) && ::GetFileType(h) == FILE_TYPE_CHAR;
}

bool is_null_device(int fd) {
    // NUL is a character device as the console is; only the device type
    // that the system reports for the handle tells them apart.
    struct DeviceInfo {
        ULONG type;
        ULONG characteristics;
    };
    struct IoStatus {
        void* status;
        ULONG_PTR information;
    };
    using Query = LONG(WINAPI*)(HANDLE, IoStatus*, void*, ULONG, int);
    constexpr int device_information = 4;
    constexpr ULONG null_device = 0x15;
    HANDLE h = os_handle(fd);
    HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
    if (!usable(h) || ::GetFileType(h) != FILE_TYPE_CHAR || ntdll == nullptr)
        return false;
    auto query = reinterpret_cast<Query>(
        reinterpret_cast<void (*)()>(::GetProcAddress(ntdll, "NtQueryVolumeInformationFile")));
    IoStatus io{};
    DeviceInfo info{};
    return query != nullptr && query(h, &io, &info, sizeof info, device_information) >= 0 &&
           info.type == null_device;
}

long read_some(int fd, char* buf, std::size_t size) {
    auto n = static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30));
    return ::_read(fd, buf, n);
}

bool write_all(int fd, const char* buf, std::size_t size) {
    while (size > 0) {
        auto chunk = static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30));
        int n = ::_write(fd, buf, chunk);
        if (n <= 0)
            return false;
        buf += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool close_fd(int fd) {
    return ::_close(fd) == 0;
}

} // namespace host

bool same_file(const File& f, const char* name) {
    // Opened for its identity only: no access asked, every sharing allowed,
    // and a directory too (backup semantics).
    HANDLE other = ::CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (!usable(other))
        return false;
    BY_HANDLE_FILE_INFORMATION a{};
    BY_HANDLE_FILE_INFORMATION b{};
    bool same = ::GetFileInformationByHandle(os_handle(f.fd), &a) != 0 &&
                ::GetFileInformationByHandle(other, &b) != 0 &&
                a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
                a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
    ::CloseHandle(other);
    return same;
}

bool exists(const char* name) {
    // Any entry counts, read-only files and
    // directories included.
    return ::GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES;
}

bool remove_file(const char* name) {
    return ::DeleteFileA(name) != 0;
}

bool match_case(char*) {
    // Names ignore case here already: what the open did not find is not there.
    return false;
}

Date today() {
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    return {static_cast<std::uint16_t>(now.wYear), static_cast<std::uint8_t>(now.wMonth)};
}

namespace {

// The console's input mode to put back, also when the wait is ended.
HANDLE key_console = nullptr;
DWORD saved_mode = 0;

// Called on a thread of its own while a key is awaited. A console that
// turns Ctrl-C into an event even without processed input (as wine's does
// on a terminal) has it put back as the key it is. Anything else ends the
// process as it would, with the console as it was.
BOOL WINAPI on_console_event(DWORD event) {
    if (event == CTRL_C_EVENT) {
        INPUT_RECORD key{};
        key.EventType = KEY_EVENT;
        key.Event.KeyEvent.bKeyDown = TRUE;
        key.Event.KeyEvent.wRepeatCount = 1;
        key.Event.KeyEvent.wVirtualKeyCode = 'C';
        key.Event.KeyEvent.uChar.AsciiChar = 3;
        key.Event.KeyEvent.dwControlKeyState = LEFT_CTRL_PRESSED;
        DWORD written = 0;
        ::WriteConsoleInputA(key_console, &key, 1, &written);
        return TRUE;
    }
    ::SetConsoleMode(key_console, saved_mode);
    return FALSE;
}

} // namespace

int read_key() {
    HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
    if (!usable(in) || ::GetConsoleMode(in, &saved_mode) == 0) {
        // A pipe or a file: its next byte, as it stands.
        unsigned char c = 0;
        DWORD got = 0;
        return usable(in) && ::ReadFile(in, &c, 1, &got, nullptr) != 0 && got == 1 ? c : -1;
    }
    // Without processed input Ctrl-C is a key like any other and raises no
    // interrupt; keys typed ahead stay in the console's buffer.
    key_console = in;
    ::SetConsoleCtrlHandler(on_console_event, TRUE);
    constexpr DWORD cooked = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT;
    ::SetConsoleMode(in, saved_mode & ~cooked);
    int key = ::_getch();
    ::SetConsoleMode(in, saved_mode);
    ::SetConsoleCtrlHandler(on_console_event, FALSE);
    // The runtime answers EOF only when the console cannot be read.
    return key == EOF ? -1 : key & 0xFF;
}

void console_put(char c) {
    static HANDLE console = nullptr;
    static bool looked = false;
    if (!looked) {
        looked = true;
        if (stdin_is_console())
            console = ::CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                    nullptr);
    }
    DWORD written = 0;
    if (usable(console) && ::WriteConsoleA(console, &c, 1, &written, nullptr) != 0 && written == 1)
        return;
    HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
    if (usable(err))
        ::WriteFile(err, &c, 1, &written, nullptr);
}

} // namespace prixfer::platform
