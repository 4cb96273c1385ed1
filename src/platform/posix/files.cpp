// The POSIX host: the primitives of the output's policy (host.h: what a
// name is, the opens and the files made, owner and mode, links, mounts,
// renames and syncs), the input's open, and the states of files.
#include "platform/host.h"
#include "platform/platform.h"
#include "platform/posix/shared.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace prixfer::platform {

namespace posix {

int open_retrying(const char* name, int flags, mode_t mode) {
    return retrying([&] { return ::open(name, flags, mode); });
}

} // namespace posix

namespace {

using posix::open_retrying;
using posix::retrying;

// The directory of path, as a path: its directory up to and with its last
// slash, then "."; "." for a path in the current directory.
bool directory_of(const char* path, std::array<char, PATH_MAX>& dir) {
    const char* slash = std::strrchr(path, '/');
    std::size_t size = slash == nullptr ? 0 : static_cast<std::size_t>(slash - path) + 1;
    if (size + 2 > dir.size())
        return false;
    std::memcpy(dir.data(), path, size);
    dir[size] = '.';
    dir[size + 1] = '\0';
    return true;
}

bool copy_path(std::array<char, PATH_MAX>& to, const char* from) {
    std::size_t n = std::strlen(from);
    if (n >= to.size())
        return false;
    std::memcpy(to.data(), from, n + 1);
    return true;
}

FileState state_from(const struct stat& st) {
    FileState s;
    s.device = static_cast<std::uint64_t>(st.st_dev);
    s.inode = static_cast<std::uint64_t>(st.st_ino);
    s.size = static_cast<std::uint64_t>(st.st_size);
    s.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.changed = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    s.regular = S_ISREG(st.st_mode);
    return s;
}

// Syncs the whole file system that holds the file at path, on Linux
// through a descriptor of the file (opened for reading or, where it may
// only be written, for writing), elsewhere or without one every file
// system.
bool sync_file_system_of(const char* path) {
#ifdef __linux__
    constexpr int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    int fd = open_retrying(path, O_RDONLY | flags);
    if (fd < 0)
        fd = open_retrying(path, O_WRONLY | flags);
    if (fd >= 0) {
        bool ok = ::syncfs(fd) == 0;
        ::close(fd);
        return ok;
    }
#endif
    ::sync();
    return true;
}

bool same_identity(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The ids of the mounts of the file open on fd and of the directory dir,
// as the kernel gives them: statx's, where both come with one (an
// emulator may pass the call on and leave the id 0), else those of
// name_to_handle_at; false where neither tells.
bool mount_ids(int fd, const char* dir, std::uint64_t& file_id, std::uint64_t& dir_id) {
#ifdef STATX_MNT_ID
    struct statx file {};
    struct statx parent {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &file) == 0 &&
        ::statx(AT_FDCWD, dir, 0, STATX_MNT_ID, &parent) == 0 &&
        (file.stx_mask & parent.stx_mask & STATX_MNT_ID) != 0 && file.stx_mnt_id != 0 &&
        parent.stx_mnt_id != 0) {
        file_id = file.stx_mnt_id;
        dir_id = parent.stx_mnt_id;
        return true;
    }
#endif
#ifdef MAX_HANDLE_SZ
    alignas(file_handle) std::array<unsigned char, sizeof(file_handle) + MAX_HANDLE_SZ> buf;
    auto* handle = reinterpret_cast<file_handle*>(buf.data());
    int file_mount = 0;
    int dir_mount = 0;
    handle->handle_bytes = MAX_HANDLE_SZ;
    if (::name_to_handle_at(fd, "", handle, &file_mount, AT_EMPTY_PATH) != 0)
        return false;
    handle->handle_bytes = MAX_HANDLE_SZ;
    if (::name_to_handle_at(AT_FDCWD, dir, handle, &dir_mount, 0) != 0)
        return false;
    file_id = static_cast<std::uint64_t>(file_mount);
    dir_id = static_cast<std::uint64_t>(dir_mount);
    return true;
#else
    (void)fd;
    (void)dir;
    (void)file_id;
    (void)dir_id;
    return false;
#endif
}

} // namespace

namespace host {

int open_read_fd(const char* name) {
    int fd = open_retrying(name, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return -1;
    // A directory opens here but is no input file.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool path_of(const char* name, Path& path, bool& device) {
    device = false;
    return copy_path(path, name);
}

namespace {

Look look_from(int answer, const struct stat& st) {
    if (answer != 0)
        return {errno == ENOENT ? Kind::missing : Kind::unknown};
    return {S_ISLNK(st.st_mode) ? Kind::link : Kind::entry, static_cast<std::uint64_t>(st.st_dev),
            static_cast<std::uint64_t>(st.st_ino), static_cast<std::uint64_t>(st.st_nlink)};
}

} // namespace

Look look(const Char* path) {
    struct stat st {};
    int answer = ::lstat(path, &st);
    return look_from(answer, st);
}

Look look(const Dir& dir, const Char* name) {
    struct stat st {};
    int answer = ::fstatat(dir.fd, name, &st, AT_SYMLINK_NOFOLLOW);
    return look_from(answer, st);
}

// Opened for its path alone (O_PATH), which asks for no permission on the
// directory itself: one that can be written but not read (0333) serves as
// well. "dir/." names a directory or nothing.
bool open_directory(const Char* path, Dir& dir) {
    std::array<char, PATH_MAX> name;
    if (!directory_of(path, name))
        return false;
    dir.fd = open_retrying(name.data(), O_PATH | O_CLOEXEC);
    return dir.fd >= 0;
}

void close_directory(Dir& dir) {
    if (dir.fd >= 0)
        ::close(dir.fd);
    dir.fd = -1;
}

bool movable_onto(const Char*) {
    return true;
}

bool read_link(const Char* path, Path& text) {
    ssize_t n = ::readlink(path, text.data(), text.size() - 1);
    if (n <= 0)
        return false;
    text[static_cast<std::size_t>(n)] = '\0';
    return true;
}

int open_for_writing(const Char* path, bool& replaceable, bool& dangling) {
    replaceable = true;
    int fd = open_retrying(path, O_WRONLY | O_CLOEXEC | O_NOCTTY);
    dangling = fd < 0 && errno == ENOENT;
    return fd;
}

bool facts_of(int fd, Facts& facts) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    facts.regular = S_ISREG(st.st_mode);
    facts.writable = (st.st_mode & 0222) != 0;
    facts.links = static_cast<std::uint64_t>(st.st_nlink);
    facts.device = static_cast<std::uint64_t>(st.st_dev);
    facts.owner = static_cast<std::uint32_t>(st.st_uid);
    facts.group = static_cast<std::uint32_t>(st.st_gid);
    facts.mode = static_cast<std::uint32_t>(st.st_mode & 07777);
    return true;
}

bool same_open_file(int fd, int other) {
    struct stat a {};
    struct stat b {};
    return ::fstat(fd, &a) == 0 && ::fstat(other, &b) == 0 && same_identity(a, b);
}

bool names_file(const Char* path, int fd) {
    struct stat open_file {};
    struct stat named {};
    return ::fstat(fd, &open_file) == 0 && ::stat(path, &named) == 0 &&
           same_identity(open_file, named);
}

Resolved resolve(const Char* path, int, Path& target) {
    struct stat seen {};
    if (::lstat(path, &seen) != 0)
        return Resolved::unknown;
    if (!S_ISLNK(seen.st_mode))
        return copy_path(target, path) ? Resolved::found : Resolved::unknown;
    if (::realpath(path, target.data()) != nullptr)
        return Resolved::found;
    // It opened, yet has no path: such a file.
    return errno == ENOENT ? Resolved::no_path : Resolved::unknown;
}

// Where the kernel does not tell a file's mount, only a mount of another
// file system shows, by its device.
bool mounted_over(int fd, std::uint64_t device, const Char* target) {
    std::array<char, PATH_MAX> dir;
    if (!directory_of(target, dir))
        return false;
    std::uint64_t file_id = 0;
    std::uint64_t dir_id = 0;
    if (mount_ids(fd, dir.data(), file_id, dir_id))
        return file_id != dir_id;
    struct stat up {};
    return ::stat(dir.data(), &up) == 0 && static_cast<std::uint64_t>(up.st_dev) != device;
}

bool empty(int fd) {
    return retrying([&] { return ::ftruncate(fd, 0); }) == 0;
}

int create(const Dir& dir, const Char* name, const Facts* like, Refusal& why) {
    constexpr int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY;
    // A replacement is for the owner alone until it has the old file's bits.
    const mode_t mode = like == nullptr ? 0666 : 0600;
    int fd = retrying([&] { return ::openat(dir.fd, name, flags, mode); });
    if (fd >= 0) {
        why = Refusal::none;
        return fd;
    }
    switch (errno) {
    case EEXIST:
        why = Refusal::taken;
        break;
    case EACCES:
    case EPERM:
        why = Refusal::denied;
        break;
    case EROFS:
        why = Refusal::read_only;
        break;
    case EINVAL:
    case EILSEQ:
        why = Refusal::bad_name;
        break;
    case ENAMETOOLONG:
        why = Refusal::too_long;
        break;
    default:
        why = Refusal::other;
        break;
    }
    return -1;
}

Kept keep_owner_and_mode(int fd, const Facts& old) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return Kept::failed;
    if ((static_cast<std::uint32_t>(st.st_uid) != old.owner ||
         static_cast<std::uint32_t>(st.st_gid) != old.group) &&
        ::fchown(fd, static_cast<uid_t>(old.owner), static_cast<gid_t>(old.group)) != 0)
        return errno == EPERM || errno == EINVAL ? Kept::cannot : Kept::failed;
    return ::fchmod(fd, static_cast<mode_t>(old.mode)) == 0 ? Kept::yes : Kept::failed;
}

bool mark(int fd, Mark& m) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    m.first = static_cast<std::uint64_t>(st.st_dev);
    m.second = static_cast<std::uint64_t>(st.st_ino);
    return true;
}

// fstatat and unlinkat: both safe in a signal handler.
void remove_marked(const Dir& dir, const Char* name, const Mark& m) {
    struct stat st {};
    if (::fstatat(dir.fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        static_cast<std::uint64_t>(st.st_dev) == m.first &&
        static_cast<std::uint64_t>(st.st_ino) == m.second)
        ::unlinkat(dir.fd, name, 0);
}

void drop_mark(Mark& m) {
    m = {};
}

bool sync(int fd) {
    return retrying([&] { return ::fsync(fd); }) == 0 || errno == EINVAL || errno == EROFS;
}

Moved rename_without_replacing(const Dir& dir, const Char* from, const Char* to) {
#ifdef RENAME_NOREPLACE
    if (retrying([&] { return ::renameat2(dir.fd, from, AT_FDCWD, to, RENAME_NOREPLACE); }) == 0)
        return Moved::yes;
    if (errno == EEXIST)
        return Moved::taken;
    return errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ? Moved::unsupported
                                                                     : Moved::failed;
#else
    (void)dir;
    (void)from;
    (void)to;
    return Moved::unsupported;
#endif
}

Moved link(const Dir& dir, const Char* from, const Char* to) {
    if (retrying([&] { return ::linkat(dir.fd, from, AT_FDCWD, to, 0); }) == 0)
        return Moved::yes;
    if (errno == EEXIST)
        return Moved::taken;
    return errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS ? Moved::unsupported
                                                                    : Moved::failed;
}

bool rename_over(const Dir& dir, const Char* from, const Char* to) {
    return retrying([&] { return ::renameat(dir.fd, from, AT_FDCWD, to); }) == 0;
}

// unlinkat: safe in a signal handler.
bool remove(const Dir& dir, const Char* name) {
    return ::unlinkat(dir.fd, name, 0) == 0;
}

// The lock is one byte far past any end a file can have, taken as a lock
// of the open file description (F_OFD_SETLK) on the file itself, already
// open for writing: runs of this program exclude each other there, and on
// NFS too, while the whole-file flocks that other programs take (flock(1)
// around a command, a reader's shared lock) stay out of its way. Where
// the system has no such lock, a flock of the whole file.
#ifdef F_OFD_SETLK
constexpr off_t lock_byte = off_t{1} << 62;

bool ofd_lock(int fd, short type) {
    struct flock l {};
    l.l_type = type;
    l.l_whence = SEEK_SET;
    l.l_start = lock_byte;
    l.l_len = 1;
    return retrying([&] { return ::fcntl(fd, F_OFD_SETLK, &l); }) == 0;
}

Locking lock(int fd, Lock& lock) {
    if (ofd_lock(fd, F_WRLCK)) {
        lock.held = static_cast<std::uint64_t>(fd);
        return Locking::yes;
    }
    if (errno == EAGAIN || errno == EACCES)
        return Locking::busy;
    return errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL ? Locking::unsupported
                                                                     : Locking::failed;
}

void unlock(Lock& lock) {
    ofd_lock(static_cast<int>(lock.held), F_UNLCK);
    lock = {};
}
#else
Locking lock(int fd, Lock& lock) {
    if (retrying([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) == 0) {
        lock.held = static_cast<std::uint64_t>(fd);
        return Locking::yes;
    }
    if (errno == EWOULDBLOCK)
        return Locking::busy;
    return errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL ? Locking::unsupported
                                                                     : Locking::failed;
}

void unlock(Lock& lock) {
    ::flock(static_cast<int>(lock.held), LOCK_UN);
    lock = {};
}
#endif

void pause_briefly() {
    timespec pause{0, 10000000}; // 10 ms
    ::nanosleep(&pause, nullptr);
}

// A directory that may be written but not read (mode 0333) cannot be
// opened to be synced: its file system is synced instead.
bool sync_directory(const Char* path) {
    std::array<char, PATH_MAX> dir;
    if (!directory_of(path, dir))
        return false;
    int fd = open_retrying(dir.data(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno == EACCES && sync_file_system_of(path);
    bool ok = sync(fd);
    ::close(fd);
    return ok;
}

} // namespace host

bool host::state_of_fd(int fd, FileState& state) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    state = state_from(st);
    return true;
}

bool state_of(const char* name, FileState& state) {
    struct stat st {};
    if (::stat(name, &st) != 0)
        return false;
    state = state_from(st);
    return true;
}

bool same_file(const File& f, const char* name) {
    FileState a;
    FileState b;
    return state_of(f, a) && state_of(name, b) && a.device == b.device && a.inode == b.inode;
}

bool remove_file(const char* name) {
    return ::unlink(name) == 0;
}

} // namespace prixfer::platform
