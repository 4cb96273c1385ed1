// The Windows host: the primitives of the output's policy (host.h: what a
// name is, the opens and the files made with their attributes, the moves
// and the syncs, the lock on the record of what is made), the input's
// open, and the states of files.
#include "platform/windows/shared.h"

#include "platform/host.h"
#include "platform/platform.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fcntl.h>

namespace prixfer::platform {

namespace {

using windows::join;
using windows::os_handle;
using windows::share_all;
using windows::usable;

// A descriptor over a handle of ours, which it then owns; -1, the handle
// closed, when the runtime has no room for another.
int wrap(HANDLE h, int flags) {
    int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(h), flags | _O_BINARY);
    if (fd < 0)
        ::CloseHandle(h);
    return fd;
}

using host::path_room; // a full path, "\\?\" and all
using WidePath = host::Path;

// Opened for its identity and state only: no access asked, every sharing
// allowed, and a directory too (backup semantics); by a name as the user
// gave it, or by a full path.
HANDLE look_at(const char* name) {
    return ::CreateFileA(name, 0, share_all, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                         nullptr);
}

HANDLE look_at(const wchar_t* name) {
    return ::CreateFileW(name, 0, share_all, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                         nullptr);
}

// Which file a handle has open, taken from two handles at one moment to
// tell whether they have one file open. NTFS and ReFS keep a file's
// 128-bit id (FileIdInfo, with the volume's 64-bit serial) for the file's
// life, across a move too. FAT and exFAT keep none: the index that they
// report comes from the file's directory entry, and a file moved onto a
// name may take the entry, and so the index, that the old file had. There,
// and on any other file system, the volume's serial, the index, the
// creation time and the size are compared instead, which a file moved
// onto the name shares with the old one only as a copy made with its
// times and its length.
struct Identity {
    std::uint64_t volume = 0;
    std::array<unsigned char, 16> id{};
    std::uint64_t created = 0; // without a lasting id: with the size
    std::uint64_t size = 0;
    bool operator==(const Identity&) const = default;
};

// Whether the volume of h keeps a file's id through a move.
bool ids_last(HANDLE h) {
    std::array<wchar_t, MAX_PATH + 1> system{};
    if (::GetVolumeInformationByHandleW(h, nullptr, 0, nullptr, nullptr, nullptr, system.data(),
                                        static_cast<DWORD>(system.size())) == 0)
        return false;
    return std::wcscmp(system.data(), L"NTFS") == 0 || std::wcscmp(system.data(), L"ReFS") == 0;
}

bool identity_of(HANDLE h, Identity& who) {
    who = {};
    FILE_ID_INFO ids{};
    if (ids_last(h) && ::GetFileInformationByHandleEx(h, FileIdInfo, &ids, sizeof ids) != 0) {
        static_assert(sizeof ids.FileId == sizeof who.id);
        who.volume = ids.VolumeSerialNumber;
        std::memcpy(who.id.data(), &ids.FileId, sizeof who.id);
        return true;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(h, &info) == 0)
        return false;
    std::uint64_t index = join(info.nFileIndexHigh, info.nFileIndexLow);
    who.volume = info.dwVolumeSerialNumber;
    std::memcpy(who.id.data(), &index, sizeof index);
    who.created = join(info.ftCreationTime);
    who.size = join(info.nFileSizeHigh, info.nFileSizeLow);
    return true;
}

// Whether the handle now, just opened on a name, has open the file that
// kept has: compared while both are open, since a file's index may go to
// another file once the first is gone. Closes now.
bool same_as(HANDLE now, HANDLE kept) {
    if (!usable(now))
        return false;
    Identity a;
    Identity b;
    bool same = identity_of(now, a) && identity_of(kept, b) && a == b;
    ::CloseHandle(now);
    return same;
}

// Marks the file open on h to go once its last handle is closed.
void delete_on_close(HANDLE h) {
    FILE_DISPOSITION_INFO gone{TRUE};
    ::SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone);
}

// Whether s begins with start, letters of either case alike.
bool begins(const wchar_t* s, const wchar_t* start) {
    return ::_wcsnicmp(s, start, std::wcslen(start)) == 0;
}

// The full path that the system makes of name, with "\\?\" before a drive
// or a share, so that a name beside it that is longer still opens. device
// is set where the system takes a name not written as one for a device
// (NUL, CON, COM1, NUL.PX: "\\.\NUL"), or the name is a pipe's.
bool full_path_of(const char* name, WidePath& full, bool& device) {
    WidePath wide;
    std::array<wchar_t, path_room - 8> plain;
    UINT page = ::AreFileApisANSI() ? CP_ACP : CP_OEMCP;
    if (::MultiByteToWideChar(page, 0, name, -1, wide.data(), static_cast<int>(wide.size())) == 0)
        return false;
    DWORD n =
        ::GetFullPathNameW(wide.data(), static_cast<DWORD>(plain.size()), plain.data(), nullptr);
    if (n == 0 || n >= plain.size())
        return false;
    device = (begins(plain.data(), L"\\\\.\\") && !begins(wide.data(), L"\\\\.\\")) ||
             begins(plain.data(), L"\\\\.\\pipe\\");
    const wchar_t* prefix = L"\\\\?\\";
    const wchar_t* rest = plain.data();
    if (begins(rest, L"\\\\?\\") || begins(rest, L"\\\\.\\")) {
        prefix = L"";
    } else if (begins(rest, L"\\\\")) {
        prefix = L"\\\\?\\UNC\\";
        rest += 2;
    }
    std::size_t prefix_len = std::wcslen(prefix);
    std::wmemcpy(full.data(), prefix, prefix_len);
    std::wmemcpy(full.data() + prefix_len, rest, std::wcslen(rest) + 1);
    return true;
}

// The attributes that the new file takes from the one it replaces. The
// read-only one refuses a file before it gets here; archive is always set,
// as any write to the old file would have set it: the data is new.
constexpr DWORD carried_attributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                     FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_TEMPORARY;

// Syncs a file to the disk. NUL, a console or a pipe has nothing to sync;
// a pipe would even wait for its reader.
bool sync_handle(HANDLE h) {
    return ::GetFileType(h) != FILE_TYPE_DISK || ::FlushFileBuffers(h) != 0;
}

// The record of what is made (output.cpp) changes only with this lock
// held; the console's handler, on a thread of its own, takes it for good
// before it removes what is listed. Files are made with FILE_SHARE_DELETE,
// so that the handler can delete them while they are still open.
SRWLOCK made_lock = SRWLOCK_INIT;
int holds = 0; // the main thread's holds of it

} // namespace

namespace host {

// A name that the system takes for a device keeps its own text: opened as
// any file of that name would be.
bool path_of(const char* name, Path& path, bool& device) {
    if (!full_path_of(name, path, device))
        return false;
    if (!device)
        return true;
    UINT page = ::AreFileApisANSI() ? CP_ACP : CP_OEMCP;
    return ::MultiByteToWideChar(page, 0, name, -1, path.data(), static_cast<int>(path.size())) !=
           0;
}

// Opened with no access, which creates nothing: a name that the system
// refuses (a*b.px), a missing directory or a dangling link is unknown; a
// name that opens as no disk file, a device.
Look look(const Char* path) {
    HANDLE h = look_at(path);
    if (!usable(h)) {
        bool missing = ::GetLastError() == ERROR_FILE_NOT_FOUND &&
                       ::GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES;
        return {missing ? Kind::missing : Kind::unknown};
    }
    Look seen{Kind::device};
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(h) == FILE_TYPE_DISK) {
        seen.kind = Kind::unknown;
        if (::GetFileInformationByHandle(h, &info) != 0) {
            seen = {Kind::entry, info.dwVolumeSerialNumber,
                    join(info.nFileIndexHigh, info.nFileIndexLow), info.nNumberOfLinks};
        }
    }
    ::CloseHandle(h);
    return seen;
}

namespace {

// The path of the entry name of dir; false where it does not fit.
bool in(const Dir& dir, const Char* name, Path& path) {
    std::size_t dir_size = std::wcslen(dir.path.data());
    std::size_t size = std::wcslen(name);
    if (dir_size + size >= path.size())
        return false;
    std::wmemcpy(path.data(), dir.path.data(), dir_size);
    std::wmemcpy(path.data() + dir_size, name, size + 1);
    return true;
}

} // namespace

Look look(const Dir& dir, const Char* name) {
    Path path;
    return in(dir, name, path) ? look(path.data()) : Look{Kind::unknown};
}

// Its full path, up to and with its last separator: the calls here take
// paths, of up to 32,767 characters in the "\\?\" form.
bool open_directory(const Char* path, Dir& dir) {
    const wchar_t* slash = std::wcsrchr(path, L'\\');
    if (slash == nullptr)
        return false;
    auto size = static_cast<std::size_t>(slash - path) + 1;
    std::wmemcpy(dir.path.data(), path, size);
    dir.path[size] = L'\0';
    return true;
}

void close_directory(Dir& dir) {
    dir.path[0] = L'\0';
}

// A stream of a file (NAME:STREAM): no file can be moved onto it.
bool movable_onto(const Char* path) {
    const wchar_t* file = std::wcsrchr(path, L'\\');
    return file == nullptr || std::wcschr(file, L':') == nullptr;
}

// A dangling link is refused by look() already.
bool read_link(const Char*, Path&) {
    return false;
}

// Opened for writing, not emptied. A rename over the file needs DELETE,
// and no other program holding it without FILE_SHARE_DELETE; without those
// it can only be written in place. A device (NUL, a console, a port) or a
// pipe may take neither: it is opened as any file of that name would be,
// and only as long as it is no disk file, which such an open would write
// over without emptying it.
int open_for_writing(const Char* path, bool& replaceable, bool& dangling) {
    constexpr DWORD access = GENERIC_WRITE | FILE_READ_ATTRIBUTES;
    dangling = false;
    replaceable = true;
    HANDLE h = ::CreateFileW(path, access | DELETE, share_all, nullptr, OPEN_EXISTING, 0, nullptr);
    if (!usable(h)) {
        replaceable = false;
        h = ::CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                          0, nullptr);
    }
    if (!usable(h)) {
        h = ::CreateFileW(path, GENERIC_WRITE, share_all, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (!usable(h))
            return -1;
        if (::GetFileType(h) == FILE_TYPE_DISK) {
            ::CloseHandle(h);
            return -1;
        }
    }
    return wrap(h, _O_WRONLY);
}

// NUL, a console, a pipe: no file, and none to replace.
bool facts_of(int fd, Facts& facts) {
    HANDLE h = os_handle(fd);
    if (!usable(h))
        return false;
    facts = {};
    if (::GetFileType(h) != FILE_TYPE_DISK) {
        facts.writable = true;
        facts.links = 1;
        return true;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(h, &info) == 0)
        return false;
    facts.regular = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    facts.writable = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0;
    facts.links = info.nNumberOfLinks;
    facts.device = info.dwVolumeSerialNumber;
    facts.mode = info.dwFileAttributes;
    return true;
}

bool same_open_file(int fd, int other) {
    Identity a;
    Identity b;
    HANDLE h = os_handle(fd);
    HANDLE g = os_handle(other);
    return usable(h) && usable(g) && identity_of(h, a) && identity_of(g, b) && a == b;
}

bool names_file(const Char* path, int fd) {
    return same_as(look_at(path), os_handle(fd));
}

// The file's own path, through any symbolic link, which stays one; a path
// too long to keep, or one that cannot be opened again, is no path.
Resolved resolve(const Char*, int fd, Path& target) {
    DWORD n = ::GetFinalPathNameByHandleW(os_handle(fd), target.data(), path_room,
                                          FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0 || n >= path_room)
        return Resolved::no_path;
    HANDLE there = look_at(target.data());
    if (!usable(there))
        return Resolved::no_path;
    ::CloseHandle(there);
    return Resolved::found;
}

// Nothing is mounted over a file's name here.
bool mounted_over(int, std::uint64_t, const Char*) {
    return false;
}

// A fresh handle stands at the file's start.
bool empty(int fd) {
    return ::SetEndOfFile(os_handle(fd)) != 0;
}

// A replacement takes the old file's attributes that carry over; archive
// is always set, as any write to the old file would have set it: the data
// is new. DELETE, so that a file created under the name itself can be
// removed through a handle of its own (mark).
int create(const Dir& dir, const Char* name, const Facts* like, Refusal& why) {
    Path full;
    if (!in(dir, name, full)) {
        why = Refusal::too_long;
        return -1;
    }
    const wchar_t* path = full.data();
    DWORD attributes = like == nullptr ? FILE_ATTRIBUTE_NORMAL
                                       : (like->mode & carried_attributes) | FILE_ATTRIBUTE_ARCHIVE;
    HANDLE h = ::CreateFileW(path, GENERIC_WRITE | DELETE, share_all, nullptr, CREATE_NEW,
                             attributes, nullptr);
    if (!usable(h)) {
        switch (::GetLastError()) {
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            why = Refusal::taken;
            break;
        case ERROR_ACCESS_DENIED:
            why = Refusal::denied;
            break;
        case ERROR_WRITE_PROTECT:
            why = Refusal::read_only;
            break;
        case ERROR_INVALID_NAME:
            why = Refusal::bad_name;
            break;
        case ERROR_FILENAME_EXCED_RANGE:
            why = Refusal::too_long;
            break;
        default:
            why = Refusal::other;
            break;
        }
        return -1;
    }
    int fd = wrap(h, _O_WRONLY);
    if (fd < 0) {
        ::DeleteFileW(path);
        why = Refusal::other;
        return -1;
    }
    why = Refusal::none;
    return fd;
}

// The attributes came with create(); the permissions are those that the
// folder gives new files.
Kept keep_owner_and_mode(int, const Facts&) {
    return Kept::yes;
}

// A second handle on the file, through which it is removed while the name
// still shows it, so that no other file can be taken for it.
bool mark(int fd, Mark& m) {
    HANDLE process = ::GetCurrentProcess();
    HANDLE kept = nullptr;
    if (::DuplicateHandle(process, os_handle(fd), process, &kept, 0, FALSE,
                          DUPLICATE_SAME_ACCESS) == 0)
        return false;
    m.first = reinterpret_cast<std::uintptr_t>(kept);
    return true;
}

void remove_marked(const Dir& dir, const Char* name, const Mark& m) {
    auto kept = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(m.first));
    Path path;
    if (kept != nullptr && in(dir, name, path) && same_as(look_at(path.data()), kept))
        delete_on_close(kept);
}

void drop_mark(Mark& m) {
    if (m.first != 0)
        ::CloseHandle(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(m.first)));
    m = {};
}

bool sync(int fd) {
    return sync_handle(os_handle(fd));
}

// A name taken since (ERROR_ALREADY_EXISTS) fails the move, the other file
// untouched.
Moved rename_without_replacing(const Dir& dir, const Char* name, const Char* to) {
    Path from;
    if (!in(dir, name, from))
        return Moved::failed;
    if (::MoveFileExW(from.data(), to, MOVEFILE_WRITE_THROUGH) != 0)
        return Moved::yes;
    DWORD error = ::GetLastError();
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? Moved::taken
                                                                       : Moved::failed;
}

// Never needed: the move above refuses to replace on every file system.
Moved link(const Dir&, const Char*, const Char*) {
    return Moved::unsupported;
}

bool rename_over(const Dir& dir, const Char* name, const Char* to) {
    Path from;
    return in(dir, name, from) &&
           ::MoveFileExW(from.data(), to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool remove(const Dir& dir, const Char* name) {
    Path path;
    return in(dir, name, path) && ::DeleteFileW(path.data()) != 0;
}

// The file itself cannot stay open across its rename: the lock is a mutex
// named after the file's volume and id, which every run that keeps the
// same file finds.
Locking lock(int fd, Lock& lock) {
    Identity who;
    HANDLE h = os_handle(fd);
    if (!usable(h) || !identity_of(h, who))
        return Locking::failed;
    constexpr wchar_t digits[] = L"0123456789abcdef";
    std::array<wchar_t, 96> name{};
    const wchar_t prefix[] = L"Global\\prixfer-lock-";
    std::size_t n = 0;
    for (const wchar_t* p = prefix; *p != L'\0'; ++p)
        name[n++] = *p;
    auto put = [&](const unsigned char* bytes, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) {
            name[n++] = digits[bytes[i] >> 4];
            name[n++] = digits[bytes[i] & 15];
        }
        name[n++] = L'-';
    };
    put(reinterpret_cast<const unsigned char*>(&who.volume), sizeof who.volume);
    put(who.id.data(), who.id.size());
    put(reinterpret_cast<const unsigned char*>(&who.created), sizeof who.created);
    name[n - 1] = L'\0';
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, name.data());
    if (mutex == nullptr)
        return Locking::unsupported;
    switch (::WaitForSingleObject(mutex, 0)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED: // a run that ended holding it
        lock.held = reinterpret_cast<std::uintptr_t>(mutex);
        return Locking::yes;
    case WAIT_TIMEOUT:
        ::CloseHandle(mutex);
        return Locking::busy;
    default:
        ::CloseHandle(mutex);
        return Locking::failed;
    }
}

void unlock(Lock& lock) {
    auto mutex = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(lock.held));
    ::ReleaseMutex(mutex);
    ::CloseHandle(mutex);
    lock = {};
}

void pause_briefly() {
    ::Sleep(10);
}

// A move with MOVEFILE_WRITE_THROUGH returns only once it is on the disk,
// the entry in its directory with it: there is no sync of the directory
// to fail after it.
bool sync_directory(const Char*) {
    return true;
}

void hold_ending() {
    if (holds++ == 0)
        ::AcquireSRWLockExclusive(&made_lock);
}

void let_ending() {
    if (--holds == 0)
        ::ReleaseSRWLockExclusive(&made_lock);
}

// On the console handler's thread: the lock is never given back, so that
// the main thread makes nothing more while the process ends.
void ending() {
    ::AcquireSRWLockExclusive(&made_lock);
}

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

} // namespace host

namespace {

bool state_from(HANDLE h, FileState& state) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!usable(h) || ::GetFileInformationByHandle(h, &info) == 0)
        return false;
    state.device = info.dwVolumeSerialNumber;
    state.inode = join(info.nFileIndexHigh, info.nFileIndexLow);
    state.size = join(info.nFileSizeHigh, info.nFileSizeLow);
    state.modified = static_cast<std::int64_t>(
        join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime));
    state.regular = ::GetFileType(h) == FILE_TYPE_DISK &&
                    (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    // The change time, which a rename or a new attribute also moves; a file
    // system that keeps none has the write time stand in for it.
    FILE_BASIC_INFO basic{};
    state.changed = ::GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic) != 0
                        ? basic.ChangeTime.QuadPart
                        : state.modified;
    return true;
}

} // namespace

bool host::state_of_fd(int fd, FileState& state) {
    return state_from(os_handle(fd), state);
}

bool state_of(const char* name, FileState& state) {
    HANDLE h = look_at(name);
    if (!usable(h))
        return false;
    bool known = state_from(h, state);
    ::CloseHandle(h);
    return known;
}

bool same_file(const File& f, const char* name) {
    HANDLE other = look_at(name);
    if (!usable(other))
        return false;
    BY_HANDLE_FILE_INFORMATION a{};
    BY_HANDLE_FILE_INFORMATION b{};
    bool same = ::GetFileInformationByHandle(os_handle(f.own.fd), &a) != 0 &&
                ::GetFileInformationByHandle(other, &b) != 0 &&
                a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
                a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
    ::CloseHandle(other);
    return same;
}

bool remove_file(const char* name) {
    return ::DeleteFileA(name) != 0;
}

} // namespace prixfer::platform
