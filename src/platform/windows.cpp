// The Windows host. Files are C runtime descriptors in binary mode, standard
// output included, so that the CR and Ctrl-Z handling of text_file.cpp is
// the one translation and a file gets the same bytes as on any other host.
// The key is read from the console and its echo written there, straight,
// not through standard output.
//
// The runtime declares rand_s only when asked, before its first header.
#define _CRT_RAND_S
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
#include <array>
#include <atomic>
#include <conio.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <io.h>

namespace prixfer::platform {

namespace {

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE os_handle(int fd) {
    return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

bool usable(HANDLE h) {
    return h != nullptr && h != INVALID_HANDLE_VALUE;
}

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

// Whether standard input is a console rather than a pipe, a file or NUL
// (which _isatty would also call a device).
bool stdin_is_console() {
    DWORD mode = 0;
    HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
    return usable(in) && ::GetConsoleMode(in, &mode) != 0;
}

// A descriptor over a handle of ours, which it then owns; -1, the handle
// closed, when the runtime has no room for another.
int wrap(HANDLE h, int flags) {
    int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(h), flags | _O_BINARY);
    if (fd < 0)
        ::CloseHandle(h);
    return fd;
}

// Opened for its identity and state only: no access asked, every sharing
// allowed, and a directory too (backup semantics).
HANDLE open_to_look_at(const char* name) {
    return ::CreateFileA(name, 0, share_all, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                         nullptr);
}

// The output being made, which an event that ends the process removes: a
// file created under the name it was asked for, or the new file that is to
// replace another. Changed by the main thread only, with made_lock held;
// the console's handler, on a thread of its own, takes the lock to remove
// what is listed. Created files are opened with FILE_SHARE_DELETE, so that
// the handler can delete them while they are still open.
constexpr std::size_t path_room = 1024; // a full path, "\\?\" and all
struct Made {
    int fd = -1;
    bool replacing = false;
    std::array<char, MAX_PATH> name{};       // created: as asked for
    std::array<wchar_t, path_room> path{};   // replacing: the new file
    std::array<wchar_t, path_room> target{}; // and the file it goes over
};
// Room for the outputs that one process has open at a time.
std::array<Made, 4> made;
std::size_t made_count = 0;
SRWLOCK made_lock = SRWLOCK_INIT;

struct MadeLocked {
    MadeLocked() { ::AcquireSRWLockExclusive(&made_lock); }
    ~MadeLocked() { ::ReleaseSRWLockExclusive(&made_lock); }
    MadeLocked(const MadeLocked&) = delete;
    MadeLocked& operator=(const MadeLocked&) = delete;
};

Made* made_for(int fd) {
    for (std::size_t i = 0; i < made_count; ++i)
        if (made[i].fd == fd)
            return &made[i];
    return nullptr;
}

void remove_made(const Made& m) {
    if (m.replacing)
        ::DeleteFileW(m.path.data());
    else
        ::DeleteFileA(m.name.data());
}

// With the lock held; the last record is moved into the place of this one.
void forget_made(Made& m) {
    Made& last = made[made_count - 1];
    if (&m != &last)
        m = last;
    last.fd = -1;
    --made_count;
}

// A new file of that name, and nothing else: an entry of that name already
// there is refused. Answers its descriptor, recorded, or -1 with the
// system's error code in error.
int create_new(const char* name, DWORD& error) {
    std::size_t n = std::strlen(name);
    MadeLocked lock;
    if (made_count == made.size() || n >= MAX_PATH) {
        error = ERROR_TOO_MANY_OPEN_FILES;
        return -1;
    }
    HANDLE h = ::CreateFileA(name, GENERIC_WRITE, share_all, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (!usable(h)) {
        error = ::GetLastError();
        return -1;
    }
    int fd = wrap(h, _O_WRONLY);
    if (fd < 0) {
        ::DeleteFileA(name);
        error = ERROR_TOO_MANY_OPEN_FILES;
        return -1;
    }
    Made& m = made[made_count];
    m.fd = fd;
    m.replacing = false;
    std::memcpy(m.name.data(), name, n + 1);
    ++made_count;
    return fd;
}

// The attributes that the new file takes from the one it replaces. The
// read-only one refuses a file before it gets here; archive is always set,
// as any write to the old file would have set it: the data is new.
constexpr DWORD kept_attributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_TEMPORARY;

// Letters and digits from the system's generator, so that the name cannot
// be guessed and made ahead of the program; one case only, as names here
// ignore it.
bool random_letters(wchar_t* to, std::size_t n) {
    constexpr wchar_t alphabet[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
    for (std::size_t i = 0; i < n; ++i) {
        unsigned r = 0;
        if (::rand_s(&r) != 0)
            return false;
        to[i] = alphabet[r % (std::size(alphabet) - 1)];
    }
    to[n] = L'\0';
    return true;
}

// A new file in the directory of target (a full path), to be renamed over
// it: ".prixfer-" and random letters, a name that no pattern of price files
// matches, with the old file's attributes. Answers its descriptor, recorded
// with both paths, or -1 with the system's error code in error.
int make_replacement(const wchar_t* target, DWORD old_attributes, DWORD& error) {
    constexpr wchar_t prefix[] = L".prixfer-";
    constexpr std::size_t prefix_len = std::size(prefix) - 1;
    constexpr std::size_t letters = 8;
    std::size_t target_len = std::wcslen(target);
    const wchar_t* slash = std::wcsrchr(target, L'\\');
    std::size_t dir_len = slash == nullptr ? 0 : static_cast<std::size_t>(slash - target) + 1;
    if (target_len >= path_room || dir_len + prefix_len + letters >= path_room) {
        error = ERROR_FILENAME_EXCED_RANGE;
        return -1;
    }
    DWORD attributes = (old_attributes & kept_attributes) | FILE_ATTRIBUTE_ARCHIVE;

    MadeLocked lock;
    if (made_count == made.size()) {
        error = ERROR_TOO_MANY_OPEN_FILES;
        return -1;
    }
    Made& m = made[made_count];
    std::wmemcpy(m.target.data(), target, target_len + 1);
    std::wmemcpy(m.path.data(), target, dir_len);
    std::wmemcpy(m.path.data() + dir_len, prefix, prefix_len);
    wchar_t* random = m.path.data() + dir_len + prefix_len;
    // A name taken already is another try's, or someone else's: draw again.
    for (int tries = 0; tries < 100; ++tries) {
        if (!random_letters(random, letters)) {
            error = ERROR_GEN_FAILURE;
            return -1;
        }
        HANDLE h = ::CreateFileW(m.path.data(), GENERIC_WRITE, share_all, nullptr, CREATE_NEW,
                                 attributes, nullptr);
        if (!usable(h)) {
            error = ::GetLastError();
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
                continue;
            return -1;
        }
        int fd = wrap(h, _O_WRONLY);
        if (fd < 0) {
            ::DeleteFileW(m.path.data());
            error = ERROR_TOO_MANY_OPEN_FILES;
            return -1;
        }
        m.fd = fd;
        m.replacing = true;
        ++made_count;
        return fd;
    }
    return -1;
}

// Writes an existing file in place, as it cannot be replaced; only a disk
// file is emptied (a fresh handle stands at its start).
int in_place(HANDLE h, bool disk) {
    if (disk && ::SetEndOfFile(h) == 0) {
        ::CloseHandle(h);
        return -1;
    }
    return wrap(h, _O_WRONLY);
}

// Syncs a file to the disk. NUL, a console or a pipe has nothing to sync;
// a pipe would even wait for its reader.
bool sync_handle(HANDLE h) {
    return ::GetFileType(h) != FILE_TYPE_DISK || ::FlushFileBuffers(h) != 0;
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

int open_output_fd(const char* name, bool may_replace) {
    DWORD error = 0;
    int fd = create_new(name, error);
    if (fd >= 0 || (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || !may_replace)
        return fd;
    // The read-only attribute refuses the file whatever the account may do.
    DWORD attributes = ::GetFileAttributesA(name);
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0)
        return -1;
    // Opened for writing, not emptied: a file that cannot be written is
    // refused here, before anything is converted. The rename over it needs
    // DELETE, and no other program holding it without FILE_SHARE_DELETE;
    // without those it can only be written in place.
    constexpr DWORD access = GENERIC_WRITE | FILE_READ_ATTRIBUTES;
    bool replaceable = true;
    HANDLE h = ::CreateFileA(name, access | DELETE, share_all, nullptr, OPEN_EXISTING, 0, nullptr);
    if (!usable(h)) {
        replaceable = false;
        h = ::CreateFileA(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                          0, nullptr);
        if (!usable(h))
            return -1;
    }
    // NUL, a console, a pipe: no file to replace.
    if (::GetFileType(h) != FILE_TYPE_DISK)
        return in_place(h, false);
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(h, &info) == 0) {
        ::CloseHandle(h);
        return -1;
    }
    // Another name of the file would keep the old bytes.
    if (!replaceable || info.nNumberOfLinks > 1)
        return in_place(h, true);
    // The file's own path, through any symbolic link, which stays one; a
    // path too long to keep is written in place.
    std::array<wchar_t, path_room> target;
    DWORD n = ::GetFinalPathNameByHandleW(h, target.data(), path_room,
                                          FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0 || n >= path_room)
        return in_place(h, true);
    fd = make_replacement(target.data(), info.dwFileAttributes, error);
    if (fd >= 0) {
        ::CloseHandle(h);
        return fd;
    }
    // Where the directory takes no new file, the old one is written as it
    // stands; any other failure (a full disk) leaves it untouched.
    if (error == ERROR_ACCESS_DENIED || error == ERROR_FILENAME_EXCED_RANGE)
        return in_place(h, true);
    ::CloseHandle(h);
    return -1;
}

bool finish_output(int fd, bool durable) {
    Made* m = made_for(fd);
    bool replacing = m != nullptr && m->replacing;
    bool ok = !(replacing || durable) || sync_handle(os_handle(fd));
    ok = close_fd(fd) && ok;
    if (m == nullptr)
        return ok;
    // Write-through: the rename is on the disk when the call returns. A
    // created file's entry goes to the disk with the file's own flush.
    if (ok && replacing)
        ok = ::MoveFileExW(m->path.data(), m->target.data(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    MadeLocked lock;
    if (!ok)
        remove_made(*m);
    forget_made(*m);
    return ok;
}

void discard_output(int fd) {
    MadeLocked lock;
    Made* m = made_for(fd);
    ::_close(fd);
    if (m != nullptr) {
        remove_made(*m);
        forget_made(*m);
    }
}

int stdout_fd() {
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

// The runtime counts bytes in an int: at most 1 GiB a call.
unsigned chunk(std::size_t size) {
    return static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30));
}

// Nothing here is interrupted or answers "not ready": a call that moved
// nothing has failed, or, reading, reached the end.
long read_some(int fd, char* buf, std::size_t size) {
    int n = ::_read(fd, buf, chunk(size));
    return n < 0 ? failed : n;
}

long write_some(int fd, const char* buf, std::size_t size) {
    int n = ::_write(fd, buf, chunk(size));
    return n > 0 ? n : failed;
}

bool close_fd(int fd) {
    return ::_close(fd) == 0;
}

} // namespace host

namespace {

// The console's input mode to put back, also when the wait is ended; set
// before key_awaited, which the console's handler reads on its own thread.
HANDLE key_console = nullptr;
DWORD saved_mode = 0;
std::atomic<bool> key_awaited{false};

// Called on a thread of its own for each console event. A console that
// turns Ctrl-C into an event even without processed input (as wine's does
// on a terminal) has it put back as the key it is, while a key is awaited.
// Any other event ends the process: the console goes back as it was, what
// is being made goes, and the next handler, the system's, ends the process
// as it would have. The lock is never given back, so that the main thread
// makes nothing more meanwhile.
BOOL WINAPI on_console_event(DWORD event) {
    if (key_awaited.load()) {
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
    }
    ::AcquireSRWLockExclusive(&made_lock);
    for (std::size_t i = 0; i < made_count; ++i)
        remove_made(made[i]);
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

namespace {

bool state_from(HANDLE h, FileState& state) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!usable(h) || ::GetFileInformationByHandle(h, &info) == 0)
        return false;
    auto join = [](DWORD high, DWORD low) { return (std::uint64_t{high} << 32) | low; };
    state.device = info.dwVolumeSerialNumber;
    state.inode = join(info.nFileIndexHigh, info.nFileIndexLow);
    state.size = join(info.nFileSizeHigh, info.nFileSizeLow);
    state.modified = static_cast<std::int64_t>(
        join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime));
    // The change time, which a rename or a new attribute also moves; a file
    // system that keeps none has the write time stand in for it.
    FILE_BASIC_INFO basic{};
    state.changed = ::GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic) != 0
                        ? basic.ChangeTime.QuadPart
                        : state.modified;
    return true;
}

} // namespace

bool state_of(const File& f, FileState& state) {
    return state_from(os_handle(f.fd), state);
}

bool state_of(const char* name, FileState& state) {
    HANDLE h = open_to_look_at(name);
    if (!usable(h))
        return false;
    bool known = state_from(h, state);
    ::CloseHandle(h);
    return known;
}

bool same_file(const File& f, const char* name) {
    HANDLE other = open_to_look_at(name);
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

bool exists_in_any_case(const char* name) {
    // Names ignore case here: an entry in other letters is the same one.
    return exists(name);
}

Date today() {
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    return {static_cast<std::uint16_t>(now.wYear), static_cast<std::uint8_t>(now.wMonth)};
}

int read_key() {
    HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (!usable(in) || ::GetConsoleMode(in, &mode) == 0) {
        // A pipe or a file: its next byte, as it stands.
        unsigned char c = 0;
        DWORD got = 0;
        return usable(in) && ::ReadFile(in, &c, 1, &got, nullptr) != 0 && got == 1 ? c : -1;
    }
    // Without processed input Ctrl-C is a key like any other and raises no
    // interrupt; keys typed ahead stay in the console's buffer.
    key_console = in;
    saved_mode = mode;
    key_awaited.store(true);
    constexpr DWORD cooked = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT;
    ::SetConsoleMode(in, mode & ~cooked);
    int key = ::_getch();
    ::SetConsoleMode(in, mode);
    key_awaited.store(false);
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
