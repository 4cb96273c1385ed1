// The POSIX host: the output file made and put in place (a new file beside
// its name, or a replacement with the old file's owner and mode, a file
// written in place where no replacement can stand), the syncs, links and
// mounts that decides, and the record of what is being made; the input's
// open, and the states of files.
#include "platform/host.h"
#include "platform/made.h"
#include "platform/platform.h"
#include "platform/posix/shared.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace prixfer::platform {

namespace posix {

int open_retrying(const char* name, int flags, mode_t mode) {
    return retrying([&] { return ::open(name, flags, mode); });
}

// A name beside path: path's directory, up to and with its last slash,
// then name; name alone for a path in the current directory.
bool beside(const char* path, const char* name, std::array<char, PATH_MAX>& to) {
    const char* slash = std::strrchr(path, '/');
    std::size_t dir = slash == nullptr ? 0 : static_cast<std::size_t>(slash - path) + 1;
    std::size_t size = std::strlen(name);
    if (dir + size >= to.size())
        return false;
    std::memcpy(to.data(), path, dir);
    std::memcpy(to.data() + dir, name, size + 1);
    return true;
}

} // namespace posix

namespace {

using posix::beside;
using posix::open_retrying;
using posix::retrying;
using posix::SignalsHeld;

// The output being made, and what a signal that ends the process removes
// (platform/made.h). Set and cleared with those signals blocked; read by
// their handler.
struct Made {
    int fd = -1;
    Making making = Making::fresh;
    int kept = -1;            // replacing: the old file
    std::uint64_t device = 0; // created: the file made
    std::uint64_t inode = 0;
    std::array<char, PATH_MAX> path{};   // what the open made
    std::array<char, PATH_MAX> target{}; // fresh or replacing: the name it is to take
};
MadeList<Made> being_made;

// Removes what the open made: a file under a name of its own, or one it
// created under the name asked for, while the name still shows that file.
// Called by the signal handler too: lstat and unlink are safe there.
void remove_made(const Made& m) {
    if (m.making == Making::created) {
        struct stat st {};
        if (::lstat(m.path.data(), &st) != 0 || static_cast<std::uint64_t>(st.st_dev) != m.device ||
            static_cast<std::uint64_t>(st.st_ino) != m.inode)
            return;
    }
    ::unlink(m.path.data());
}

bool copy_path(std::array<char, PATH_MAX>& to, const char* from) {
    std::size_t n = std::strlen(from);
    if (n >= to.size())
        return false;
    std::memcpy(to.data(), from, n + 1);
    return true;
}

// Records what the open of fd made, called with the signals held. Without
// room or with a path too long to keep, answers false: the caller undoes it.
bool record_made(int fd, Making making, const char* path, const char* target, int kept = -1) {
    Made* slot = next_made(being_made);
    if (slot == nullptr)
        return false;
    Made& m = *slot;
    m.fd = fd;
    m.making = making;
    m.kept = kept;
    if (!copy_path(m.path, path) || (target != nullptr && !copy_path(m.target, target)))
        return false;
    if (making == Making::created) {
        struct stat st {};
        if (::fstat(fd, &st) != 0)
            return false;
        m.device = static_cast<std::uint64_t>(st.st_dev);
        m.inode = static_cast<std::uint64_t>(st.st_ino);
    }
    add_made(being_made);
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

// Syncs fd to the disk; a descriptor that cannot be synced, such as a pipe
// or a device, counts as synced.
bool sync_fd(int fd) {
    return retrying([&] { return ::fsync(fd); }) == 0 || errno == EINVAL || errno == EROFS;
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

// The entry of a new file or of a rename is on the disk once its directory
// is synced. A directory that may be written but not read (mode 0333)
// cannot be opened to be synced: its file system is synced instead.
bool sync_directory_of(const char* path) {
    std::array<char, PATH_MAX> dir;
    if (!beside(path, ".", dir))
        return false;
    int fd = open_retrying(dir.data(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno == EACCES && sync_file_system_of(path);
    bool ok = sync_fd(fd);
    ::close(fd);
    return ok;
}

// Writes an existing file in place, as the caller could not replace it;
// only a regular file is emptied.
int write_in_place(int fd, const struct stat& st) {
    if (S_ISREG(st.st_mode) && retrying([&] { return ::ftruncate(fd, 0); }) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool same_identity(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether name names the file open on fd (links followed): compared while
// the file is open, as some file systems give a closed file's number to
// another.
bool names_open_file(const char* name, int fd) {
    struct stat open_file {};
    struct stat named {};
    return ::fstat(fd, &open_file) == 0 && ::stat(name, &named) == 0 &&
           same_identity(open_file, named);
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

// Whether the file open on fd, found at target, is mounted there over
// target's name (a bind mount), which no rename can replace (EBUSY): its
// mount is not its directory's. Where the kernel does not tell a file's
// mount, only a mount of another file system shows, by its device.
bool mounted_over(int fd, const struct stat& st, const char* target) {
    std::array<char, PATH_MAX> dir;
    if (!beside(target, ".", dir))
        return false;
    std::uint64_t file_id = 0;
    std::uint64_t dir_id = 0;
    if (mount_ids(fd, dir.data(), file_id, dir_id))
        return file_id != dir_id;
    struct stat up {};
    return ::stat(dir.data(), &up) == 0 && up.st_dev != st.st_dev;
}

// Letters and digits that cannot be guessed: the system's entropy where
// it gives some, else the clock and the process.
void random_name_part(char* to, std::size_t n) {
    static constexpr char alphabet[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::uint64_t bits = host::random_bits();
    for (std::size_t i = 0; i < n; ++i) {
        to[i] = alphabet[bits % (std::size(alphabet) - 1)];
        bits /= std::size(alphabet) - 1;
    }
}

// A new file beside target, its path put in path: a hidden name with
// random letters that no pattern of price files matches, created with
// mode, less the umask or as the directory's default access list says.
// Answers its descriptor, or -1 (errno set).
int make_hidden(const char* target, std::array<char, PATH_MAX>& path, mode_t mode) {
    constexpr char pattern[] = ".prixfer-XXXXXX";
    constexpr int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY;
    if (!beside(target, pattern, path)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    char* letters = path.data() + std::strlen(path.data()) - 6;
    // A name taken already is someone else's: draw again.
    for (int tries = 0; tries < 100; ++tries) {
        random_name_part(letters, 6);
        int fd = open_retrying(path.data(), flags, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// A new file in the directory of target, to be renamed over it: a hidden
// name with random letters that no pattern of price files matches, with
// the old file's permission bits, owner and group. Answers its descriptor,
// recorded with its name and with old_fd, the old file's, kept open to
// check the name against it at the end; -1 when it cannot be made, with
// instead set where the old file is to be written as it stands instead:
// the directory takes no new file, or the new one cannot have the old
// one's owner or group. Any other failure (a full disk) leaves instead
// clear.
int make_replacement(const char* target, const struct stat& old, int old_fd, bool& instead) {
    instead = false;
    std::array<char, PATH_MAX> path;
    SignalsHeld held;
    // For the owner alone until it has the old file's bits.
    int fd = make_hidden(target, path, 0600);
    if (fd < 0) {
        instead = errno == EACCES || errno == EPERM || errno == EROFS;
        return -1;
    }
    auto undo = [&](bool write_old_instead) {
        ::unlink(path.data());
        ::close(fd);
        instead = write_old_instead;
        return -1;
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return undo(false);
    if ((st.st_uid != old.st_uid || st.st_gid != old.st_gid) &&
        ::fchown(fd, old.st_uid, old.st_gid) != 0)
        return undo(errno == EPERM || errno == EINVAL);
    if (::fchmod(fd, old.st_mode & 07777) != 0 ||
        !record_made(fd, Making::replacing, path.data(), target, old_fd))
        return undo(false);
    return fd;
}

// The output for a missing name, or for the missing target of a dangling
// link: a new file beside it. Where the directory refuses that name but
// might take the name itself (a file system that takes no leading dot, a
// rule by name), the name is created exclusively instead, as it is. Any
// other failure (no such directory, a full disk, no room for descriptors)
// refuses the output.
int open_new(const char* target) {
    // The end of a chain of links is a link too: nothing to make there.
    struct stat there {};
    if (::lstat(target, &there) == 0 || errno != ENOENT)
        return -1;
    std::array<char, PATH_MAX> path;
    SignalsHeld held;
    // As a new file of that name would be made: 0666.
    int fd = make_hidden(target, path, 0666);
    if (fd >= 0) {
        if (record_made(fd, Making::fresh, path.data(), target))
            return fd;
        ::unlink(path.data());
        ::close(fd);
        return -1;
    }
    if (errno != EINVAL && errno != EILSEQ && errno != EACCES && errno != EPERM &&
        errno != ENAMETOOLONG)
        return -1;
    fd = open_retrying(target, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0 && !record_made(fd, Making::created, target, nullptr)) {
        ::unlink(target);
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether a link from name to the file at path, answered EEXIST, was made
// after all, as a reply lost over NFS can have it.
bool linked_anyway(const char* path, const char* name) {
    struct stat made_file {};
    struct stat named {};
    return ::stat(path, &made_file) == 0 && made_file.st_nlink > 1 && ::lstat(name, &named) == 0 &&
           same_identity(made_file, named);
}

// Gives the file at path the name target, without replacing anything: an
// entry that has taken the name meanwhile fails it (EEXIST). The rename
// that refuses to replace where the system has it; else a hard link, and
// path removed; else, on a file system without hard links, a rename once
// the name is seen to be free, which leaves a moment in which another
// file could take it and be replaced.
bool give_name(const char* path, const char* target) {
#ifdef RENAME_NOREPLACE
    if (retrying([&] { return ::renameat2(AT_FDCWD, path, AT_FDCWD, target, RENAME_NOREPLACE); }) ==
        0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return false;
#endif
    if (retrying([&] { return ::link(path, target); }) == 0 ||
        (errno == EEXIST && linked_anyway(path, target))) {
        ::unlink(path);
        return true;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS)
        return false;
    struct stat st {};
    if (::lstat(target, &st) == 0 || errno != ENOENT) {
        errno = EEXIST;
        return false;
    }
    return retrying([&] { return ::rename(path, target); }) == 0;
}

// The file that a symbolic link names, as a path: the link's text, after
// the link's own directory where the text is relative.
bool link_target(const char* name, std::array<char, PATH_MAX>& target) {
    std::array<char, PATH_MAX> text;
    ssize_t n = ::readlink(name, text.data(), text.size() - 1);
    if (n <= 0)
        return false;
    text[static_cast<std::size_t>(n)] = '\0';
    return text[0] == '/' ? copy_path(target, text.data()) : beside(name, text.data(), target);
}

// An existing entry, open on fd for writing, which the user agreed to
// replace: a new file beside it that is to take its place, or the entry
// itself written in place; -1, fd closed, where it is refused.
int open_existing(const char* name, int fd) {
    // An entry without any write bit is read-only, for root as for anyone.
    // One that the name no longer names, displaced since the open, is
    // nobody's price file any more: it is refused, not written.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || (st.st_mode & 0222) == 0 || !names_open_file(name, fd)) {
        ::close(fd);
        return -1;
    }
    // Another name of the file would keep the old bytes; what is not a
    // regular file (a pipe, a device) is no file to replace.
    if (!S_ISREG(st.st_mode) || st.st_nlink > 1)
        return write_in_place(fd, st);
    // The replacement goes where the file is: beside the name itself, or
    // for a symbolic link beside the file it resolves to, which must be
    // the very file opened. A name such as /proc/self/fd/N may stand for a
    // file with no path of its own, which is written as it stands. A link
    // that cannot be resolved is refused, the old file untouched.
    const char* target = name;
    std::array<char, PATH_MAX> resolved;
    struct stat seen {};
    if (::lstat(name, &seen) == 0 && S_ISLNK(seen.st_mode)) {
        if (::realpath(name, resolved.data()) == nullptr) {
            if (errno == ENOENT) // it opened, yet has no path: such a file
                return write_in_place(fd, st);
            ::close(fd);
            return -1;
        }
        target = resolved.data();
        if (!names_open_file(target, fd)) {
            ::close(fd);
            return -1;
        }
    }
    // A file mounted over its name stays there: it is written as it stands.
    if (mounted_over(fd, st, target))
        return write_in_place(fd, st);
    bool instead = false;
    int replacement = make_replacement(target, st, fd, instead);
    if (replacement >= 0)
        return replacement;
    if (instead)
        return write_in_place(fd, st);
    ::close(fd);
    return -1;
}

} // namespace

void posix::remove_everything_made() {
    for (int i = 0; i < being_made.count; ++i)
        if (being_made.records[static_cast<std::size_t>(i)].fd >= 0)
            remove_made(being_made.records[static_cast<std::size_t>(i)]);
}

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

int open_output_fd(const char* name, bool may_replace) {
    struct stat seen {};
    if (::lstat(name, &seen) != 0)
        return errno == ENOENT ? open_new(name) : -1;
    // An entry that appeared since the name was found missing, perhaps
    // another run's output, is not the user's to replace.
    if (!may_replace)
        return -1;
    int fd = open_retrying(name, O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0 && errno == ENOENT) {
        // A dangling link: what it names is made, as a missing name is.
        std::array<char, PATH_MAX> target;
        return link_target(name, target) ? open_new(target.data()) : -1;
    }
    return fd < 0 ? -1 : open_existing(name, fd);
}

Placed finish_output(int fd, bool durable) {
    Made* m = find_made(being_made, fd);
    if (m == nullptr) { // written in place
        bool ok = !durable || sync_fd(fd);
        return host::close_fd(fd) && ok ? Placed::yes : Placed::no;
    }
    const Making making = m->making;
    bool ok = !(making == Making::replacing || durable) || sync_fd(fd);
    ok = host::close_fd(fd) && ok;
    // A replacement goes over the file opened, and only while the name
    // still names it; a new file takes a name that is still free.
    if (ok && making == Making::replacing)
        ok = names_open_file(m->target.data(), m->kept) &&
             retrying([&] { return ::rename(m->path.data(), m->target.data()); }) == 0;
    if (ok && making == Making::fresh)
        ok = give_name(m->path.data(), m->target.data());
    std::array<char, PATH_MAX> placed = making == Making::created ? m->path : m->target;
    {
        SignalsHeld held;
        if (!ok)
            remove_made(*m);
        if (m->kept >= 0)
            ::close(m->kept);
        // In place now: no signal may remove it.
        forget_made(being_made, *m);
    }
    if (!ok)
        return Placed::no;
    if ((making == Making::replacing || durable) && !sync_directory_of(placed.data()))
        return Placed::unsynced;
    return Placed::yes;
}

void discard_output(int fd) {
    SignalsHeld held;
    if (Made* m = find_made(being_made, fd)) {
        remove_made(*m);
        if (m->kept >= 0)
            ::close(m->kept);
        forget_made(being_made, *m);
    }
    ::close(fd);
}

} // namespace host

bool state_of(const File& f, FileState& state) {
    struct stat st {};
    if (::fstat(f.own.fd, &st) != 0)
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
