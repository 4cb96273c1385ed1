// The Windows host: the output file made and put in place (a new file
// beside its name, moved onto it at the end, with the old file's
// attributes where it replaces one; a file written in place where no
// replacement can stand), the syncs, and the record of what is being made;
// the input's open, and the states of files.
#include "platform/windows/shared.h"

#include "platform/host.h"
#include "platform/made.h"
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

constexpr std::size_t path_room = 1024; // a full path, "\\?\" and all
using WidePath = std::array<wchar_t, path_room>;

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

// The output being made, and what an event that ends the process removes
// (platform/made.h). Changed by the main thread only, with made_lock held;
// the console's handler, on a thread of its own, takes the lock to remove
// what is listed. Files are made with FILE_SHARE_DELETE, so that the
// handler can delete them while they are still open.
struct Made {
    int fd = -1;
    Making making = Making::fresh;
    HANDLE kept = nullptr; // created: the file made; replacing: the old file
    WidePath path{};       // what the open made
    WidePath target{};     // fresh or replacing: the name it is to take
};
MadeList<Made> being_made;
SRWLOCK made_lock = SRWLOCK_INIT;

struct MadeLocked {
    MadeLocked() { ::AcquireSRWLockExclusive(&made_lock); }
    ~MadeLocked() { ::ReleaseSRWLockExclusive(&made_lock); }
    MadeLocked(const MadeLocked&) = delete;
    MadeLocked& operator=(const MadeLocked&) = delete;
};

// Removes what the open made: a file under a name of its own, or the one
// it created under the name asked for, while the name still shows that
// file, through the handle kept on it, so that no other file can be taken
// for it. Called by the console's handler too.
void remove_made(const Made& m) {
    if (m.making != Making::created) {
        ::DeleteFileW(m.path.data());
        return;
    }
    if (m.kept != nullptr && same_as(look_at(m.path.data()), m.kept))
        delete_on_close(m.kept);
}

// With the lock held: closes the handle kept, and moves the last record
// into the place of this one.
void close_and_forget(Made& m) {
    if (m.kept != nullptr)
        ::CloseHandle(m.kept);
    forget_made(being_made, m);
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

// A new file in the directory of target (a full path), to take its name at
// the end: ".prixfer-" and random letters, a name that no pattern of price
// files matches, with the attributes given. Answers its descriptor,
// recorded with both paths and with kept, the old file's handle for a
// replacement, or -1 with the system's error code in error (kept is then
// still the caller's).
int make_beside(const wchar_t* target, Making making, DWORD attributes, HANDLE kept, DWORD& error) {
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

    MadeLocked lock;
    Made* slot = next_made(being_made);
    if (slot == nullptr) {
        error = ERROR_TOO_MANY_OPEN_FILES;
        return -1;
    }
    Made& m = *slot;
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
        m.making = making;
        m.kept = kept;
        add_made(being_made);
        return fd;
    }
    return -1;
}

// The name itself, created, where no file may be made beside it: recorded
// with a second handle on it, through which it is removed while the name
// still shows it. Answers its descriptor, or -1.
int create_new(const WidePath& target) {
    MadeLocked lock;
    Made* slot = next_made(being_made);
    if (slot == nullptr)
        return -1;
    HANDLE h = ::CreateFileW(target.data(), GENERIC_WRITE | DELETE, share_all, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (!usable(h))
        return -1;
    HANDLE process = ::GetCurrentProcess();
    HANDLE kept = nullptr;
    if (::DuplicateHandle(process, h, process, &kept, 0, FALSE, DUPLICATE_SAME_ACCESS) == 0) {
        delete_on_close(h);
        ::CloseHandle(h);
        return -1;
    }
    int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(h), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        delete_on_close(kept);
        ::CloseHandle(h);
        ::CloseHandle(kept);
        return -1;
    }
    Made& m = *slot;
    m.fd = fd;
    m.making = Making::created;
    m.kept = kept;
    m.path = target;
    m.target[0] = L'\0';
    add_made(being_made);
    return fd;
}

// The output for a missing name: a new file beside it, which finish_output
// gives the name. Where the directory refuses that file but might take the
// name itself (a rule by name, a path too long), the name is created, as
// it is; so is a stream of a file (NAME:STREAM), which no file can be
// moved onto. Any other failure (a full disk) refuses the output.
int open_new(const WidePath& target) {
    const wchar_t* file = std::wcsrchr(target.data(), L'\\');
    if (file != nullptr && std::wcschr(file, L':') != nullptr)
        return create_new(target);
    DWORD error = 0;
    int fd = make_beside(target.data(), Making::fresh, FILE_ATTRIBUTE_NORMAL, nullptr, error);
    if (fd >= 0 || (error != ERROR_ACCESS_DENIED && error != ERROR_INVALID_NAME &&
                    error != ERROR_FILENAME_EXCED_RANGE))
        return fd;
    return create_new(target);
}

// Writes an existing file in place, as it cannot be replaced; only a disk
// file is emptied (a fresh handle stands at its start).
int write_in_place(HANDLE h, bool disk) {
    if (disk && ::SetEndOfFile(h) == 0) {
        ::CloseHandle(h);
        return -1;
    }
    return wrap(h, _O_WRONLY);
}

// A device (NUL, a console, a port) or a pipe: written as it stands,
// opened as any file of that name would be, nothing made.
int open_device(const char* name) {
    HANDLE h = ::CreateFileA(name, GENERIC_WRITE, share_all, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (!usable(h))
        return -1;
    // A disk file by now would be written over without being emptied.
    if (::GetFileType(h) == FILE_TYPE_DISK) {
        ::CloseHandle(h);
        return -1;
    }
    return write_in_place(h, false);
}

// The existing disk file open on h, to be replaced: a new file beside it,
// with its attributes, that is to take its place at the end; else it is
// written in place, or refused (-1, h closed).
int open_replacement(HANDLE h, DWORD attributes) {
    // The file's own path, through any symbolic link, which stays one; a
    // path too long to keep, or one that cannot be opened again, is written
    // in place. A path that leads to another file is refused.
    WidePath target;
    DWORD n = ::GetFinalPathNameByHandleW(h, target.data(), path_room,
                                          FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0 || n >= path_room)
        return write_in_place(h, true);
    // Kept to see at the end that the name still names this file: a handle
    // that reads and writes nothing, which keeps no other program out.
    HANDLE kept = look_at(target.data());
    if (!usable(kept))
        return write_in_place(h, true);
    Identity opened;
    Identity there;
    if (!identity_of(h, opened) || !identity_of(kept, there) || opened != there) {
        ::CloseHandle(kept);
        ::CloseHandle(h);
        return -1;
    }
    DWORD error = 0;
    DWORD new_attributes = (attributes & carried_attributes) | FILE_ATTRIBUTE_ARCHIVE;
    int fd = make_beside(target.data(), Making::replacing, new_attributes, kept, error);
    if (fd >= 0) {
        ::CloseHandle(h);
        return fd;
    }
    ::CloseHandle(kept);
    // Where the directory takes no new file, the old one is written as it
    // stands; any other failure (a full disk) leaves it untouched.
    if (error == ERROR_ACCESS_DENIED || error == ERROR_FILENAME_EXCED_RANGE)
        return write_in_place(h, true);
    ::CloseHandle(h);
    return -1;
}

// An existing disk file, which the user agreed to replace.
int open_existing(const char* name) {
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
        return write_in_place(h, false);
    // One that the name no longer names, displaced since the open, is
    // nobody's price file any more: it is refused, not written.
    BY_HANDLE_FILE_INFORMATION info{};
    if (!same_as(look_at(name), h) || ::GetFileInformationByHandle(h, &info) == 0) {
        ::CloseHandle(h);
        return -1;
    }
    // Another name of the file would keep the old bytes.
    if (!replaceable || info.nNumberOfLinks > 1)
        return write_in_place(h, true);
    return open_replacement(h, info.dwFileAttributes);
}

// Syncs a file to the disk. NUL, a console or a pipe has nothing to sync;
// a pipe would even wait for its reader.
bool sync_handle(HANDLE h) {
    return ::GetFileType(h) != FILE_TYPE_DISK || ::FlushFileBuffers(h) != 0;
}

} // namespace

void windows::remove_everything_made() {
    ::AcquireSRWLockExclusive(&made_lock);
    for (int i = 0; i < being_made.count; ++i)
        remove_made(being_made.records[static_cast<std::size_t>(i)]);
}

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

// The name is looked at first, opened with no access, which creates
// nothing: a name that the system refuses (a*b.px) or whose directory is
// missing is refused there, before anything is converted, as is a dangling
// link; a device is written as it stands; a missing name gets a new file
// beside it; an existing file is replaced, where the user agreed.
int open_output_fd(const char* name, bool may_replace) {
    WidePath full;
    bool device = false;
    if (!full_path_of(name, full, device))
        return -1;
    if (device)
        return open_device(name);
    HANDLE look = look_at(name);
    if (!usable(look)) {
        if (::GetLastError() != ERROR_FILE_NOT_FOUND ||
            ::GetFileAttributesW(full.data()) != INVALID_FILE_ATTRIBUTES)
            return -1;
        return open_new(full);
    }
    bool disk = ::GetFileType(look) == FILE_TYPE_DISK;
    ::CloseHandle(look);
    if (!disk)
        return open_device(name);
    // An entry that appeared since the name was found missing, perhaps
    // another run's output, is not the user's to replace.
    return may_replace ? open_existing(name) : -1;
}

// Placed::unsynced never comes from here: a move with
// MOVEFILE_WRITE_THROUGH returns only once it is on the disk, the entry in
// its directory with it, and there is no sync of the directory to fail
// after it.
Placed finish_output(int fd, bool durable) {
    Made* m = find_made(being_made, fd);
    if (m == nullptr) { // written in place
        bool ok = !durable || sync_handle(os_handle(fd));
        return close_fd(fd) && ok ? Placed::yes : Placed::no;
    }
    const Making making = m->making;
    bool ok = !(making == Making::replacing || durable) || sync_handle(os_handle(fd));
    ok = close_fd(fd) && ok;
    // A replacement goes over the file opened, and only while the name
    // still names it. The system refuses to move a file over one that is
    // open, even by a handle that reads nothing: the old file's handle is
    // closed once the two are compared, just before the move.
    if (ok && making == Making::replacing) {
        ok = same_as(look_at(m->target.data()), m->kept);
        {
            MadeLocked lock;
            ::CloseHandle(m->kept);
            m->kept = nullptr;
        }
        ok = ok && ::MoveFileExW(m->path.data(), m->target.data(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    }
    // A new file takes a name that is still free: one taken since
    // (ERROR_ALREADY_EXISTS) fails the move, the other file untouched.
    if (ok && making == Making::fresh)
        ok = ::MoveFileExW(m->path.data(), m->target.data(), MOVEFILE_WRITE_THROUGH) != 0;
    MadeLocked lock;
    if (!ok)
        remove_made(*m);
    close_and_forget(*m);
    return ok ? Placed::yes : Placed::no;
}

void discard_output(int fd) {
    MadeLocked lock;
    Made* m = find_made(being_made, fd);
    ::_close(fd);
    if (m != nullptr) {
        remove_made(*m);
        close_and_forget(*m);
    }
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

bool state_of(const File& f, FileState& state) {
    return state_from(os_handle(f.own.fd), state);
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
