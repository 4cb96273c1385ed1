// Everything that a host implements (posix/, windows/, and the tests'
// fake host) beside platform.h's own functions: the raw operations of the
// text streams, and the primitives over which the output's policy
// (output.cpp) makes, replaces, places and removes a price file. Each
// primitive is one plain call with one plain answer; every rule of which
// way a file is made, and when, stands in output.cpp. Not for use outside
// src/platform/.
#pragma once

#include "platform/platform.h"

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>

namespace prixfer::platform::host {

// What a read or a write answers when it moved no bytes: a failure, or a
// call to make again (interrupted by a signal, or on a descriptor that was
// not ready and that the host has waited for).
constexpr long io_failed = -1;
constexpr long io_again = -2;

int open_read_fd(const char* name); // a descriptor, or -1
// A second descriptor of the open file, or -1; closed with close_fd.
int keep_fd(int fd);
// Bytes read from offset on, 0 at the end, or io_failed; the descriptor's own
// position does not matter.
long read_at(int fd, char* buf, std::size_t size, std::uint64_t offset);
// 64 bits that no one can guess before the run.
std::uint64_t random_bits();
int stdout_fd();
bool is_device(int fd);
// Whether fd is the null device: nobody sees what it takes, so standard
// output there is buffered as a file is.
bool is_null_device(int fd);
// Bytes read, 0 at the end, io_failed or io_again.
long read_some(int fd, char* buf, std::size_t size);
// Bytes written, at least 1 and at most size; io_failed or io_again.
long write_some(int fd, const char* buf, std::size_t size);
bool close_fd(int fd);

// ---- The primitives of the output's policy (output.cpp).

// Paths as the host's file calls take them: on Windows wide, and full
// ("\\?\C:\..."), with room for the 32,767 characters that such a path
// may have.
#if defined(_WIN32) && !defined(PRIXFER_FAKE_HOST)
using Char = wchar_t;
constexpr std::size_t path_room = 32768;
constexpr Char separator = L'\\';
// Names ignore case: the letters of a hidden name are of one case.
constexpr bool names_ignore_case = true;
// A file that is open, even by a handle that reads nothing, cannot have
// another renamed over it: the old file is closed before the rename.
constexpr bool open_file_blocks_rename = true;
#else
using Char = char;
constexpr std::size_t path_room = PATH_MAX;
constexpr Char separator = '/';
constexpr bool names_ignore_case = false;
constexpr bool open_file_blocks_rename = false;
#endif
using Path = std::array<Char, path_room>;
// The name of one entry in its directory.
constexpr std::size_t name_room = 256;
using Name = std::array<Char, name_room>;

// The directory that holds a path, held while files are made in it and
// given their names: each is known by its short name in the directory,
// however long the directory's own path. POSIX: a descriptor, opened only
// for its path (O_PATH), so that a directory that cannot be read (mode
// 0333) serves too; Windows: its full path, up to and with its last
// separator.
#if defined(_WIN32) && !defined(PRIXFER_FAKE_HOST)
struct Dir {
    Path path{};
};
#else
struct Dir {
    int fd = -1;
};
#endif
bool open_directory(const Char* path, Dir& dir);
void close_directory(Dir& dir);

// The path of name for the calls below; device set where the system takes
// the name for a device or a pipe rather than a file (Windows: NUL, CON,
// NUL.PX), path then holding the name as given. False where the name has
// no path (it does not fit, or cannot be converted).
bool path_of(const char* name, Path& path, bool& device);

// What is at a path, a last symbolic link not followed.
enum class Kind : unsigned char {
    missing, // no entry of that name
    unknown, // the call failed: nothing can be said
    entry,   // a file, a directory, a pipe, a device ...
    link,    // a symbolic link
    device,  // (Windows) a device or a pipe rather than a file on a disk
};
struct Look {
    Kind kind = Kind::unknown;
    std::uint64_t device = 0; // which file: with inode
    std::uint64_t inode = 0;
    std::uint64_t links = 0; // its hard links
};
Look look(const Char* path);
// The same for the entry name of the directory.
Look look(const Dir& dir, const Char* name);
// Whether another file can be moved onto path: not a stream of a file
// (Windows: NAME:STREAM).
bool movable_onto(const Char* path);
// The text of the symbolic link at path; false where it cannot be read.
bool read_link(const Char* path, Path& text);

// Opens the entry at path for writing, links followed, neither creating it
// nor emptying it; -1 where it cannot be. replaceable: the open lets
// another file be renamed over it (Windows: no other program holds it
// without letting it be deleted). dangling: it failed for a name that
// leads nowhere, a symbolic link to a missing file.
int open_for_writing(const Char* path, bool& replaceable, bool& dangling);

// What the file open on fd is.
struct Facts {
    bool regular = false;  // a regular file (a disk file), not a pipe or a device
    bool writable = false; // it has a write permission bit (Windows: not read-only)
    std::uint64_t links = 0;
    std::uint64_t device = 0; // the file system that holds it
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    std::uint32_t mode = 0; // the permission bits (Windows: the attributes)
};
bool facts_of(int fd, Facts& facts);
// Whether two descriptors have one file open.
bool same_open_file(int fd, int other);
// The state of the file open on fd, as platform.h's state_of tells it.
bool state_of_fd(int fd, FileState& state);
// Whether path, links followed, names the file open on fd: compared while
// the file is open, as some file systems give a closed file's number to
// another.
bool names_file(const Char* path, int fd);
// The path of the file open on fd, which path names: path itself where it
// is no link, else the file it resolves to.
enum class Resolved : unsigned char {
    found,   // in target
    no_path, // the file has no path of its own (/proc/self/fd/N of a deleted file)
    unknown, // it cannot be told (a link that cannot be resolved)
};
Resolved resolve(const Char* path, int fd, Path& target);
// Whether the file open on fd, found at target, is mounted there over
// target's name (a bind mount), which no rename can replace. device: the
// file's, from facts_of.
bool mounted_over(int fd, std::uint64_t device, const Char* target);
// Empties the file open on fd.
bool empty(int fd);

// Why create() made nothing.
enum class Refusal : unsigned char {
    none,
    taken,     // an entry has the name already
    denied,    // the directory takes no such file (permission, a rule by name)
    read_only, // the file system is read-only
    bad_name,  // the file system takes no such name
    too_long,  // the path is too long
    other,     // a full disk, an I/O error, no descriptor left
};
// Creates a new file, name in dir, exclusively, for writing. like: nullptr for
// a new file as any other made there (mode 0666 less the umask, or the
// directory's default access list); else the old file that it is to
// replace, whose owner and mode keep_owner_and_mode gives it later, the
// new one open to its owner alone until then (Windows: it takes like's
// attributes). -1 with why set where it makes nothing.
int create(const Dir& dir, const Char* name, const Facts* like, Refusal& why);
// Gives the new file open on fd the owner, group and permission bits of
// the old one.
enum class Kept : unsigned char {
    yes,
    cannot, // the owner or group may not be given (EPERM): the old file stays as it is
    failed,
};
Kept keep_owner_and_mode(int fd, const Facts& old);
// What tells the file open on fd from any other for remove_marked, once it
// is closed: its numbers, or a handle of its own.
struct Mark {
    std::uint64_t first = 0;
    std::uint64_t second = 0;
};
bool mark(int fd, Mark& m);
// Removes the entry name of dir while it still is the file marked. Safe in
// a signal handler (POSIX) and on the console handler's thread (Windows).
void remove_marked(const Dir& dir, const Char* name, const Mark& m);
// Lets go of what mark() holds.
void drop_mark(Mark& m);

bool sync(int fd); // a file that takes no sync (a pipe, a device) counts as synced
// What a rename or a link that replaces nothing came to.
enum class Moved : unsigned char {
    yes,
    taken,       // an entry has the name
    unsupported, // not on this system or file system
    failed,
};
// The entry from of dir given the path to.
Moved rename_without_replacing(const Dir& dir, const Char* from, const Char* to);
Moved link(const Dir& dir, const Char* from, const Char* to);
bool rename_over(const Dir& dir, const Char* from, const Char* to);

// A lock that runs of this program take on the old file a replacement
// keeps (open on fd), from the check that the name still names it until
// after the rename, and on a file written in place from before it is
// emptied until it is closed: POSIX, an exclusive lock of one byte far past
// the file's end, of the open file description (a flock of the whole file
// where the system has none), so that other programs' flocks of the file
// do not meet it; Windows, a named mutex of its volume and id, as the file
// is closed before its rename.
enum class Locking : unsigned char {
    yes,
    busy,        // another holds it: try again
    unsupported, // refused here (ENOLCK, EOPNOTSUPP): no lock to be had
    failed,
};
struct Lock {
    std::uint64_t held = 0; // what unlock lets go of
};
Locking lock(int fd, Lock& lock);
void unlock(Lock& lock);
// A pause between two tries of a lock that is busy.
void pause_briefly();
// Removes the entry name of dir. Safe in a signal handler (POSIX) and on
// the console handler's thread (Windows).
bool remove(const Dir& dir, const Char* name);
// Syncs the directory that holds path, so that its entry is on the disk;
// where the system's rename is written through, there is nothing to do.
bool sync_directory(const Char* path);

// Holds off the events that end the process, for a change of the record
// of what is made: the POSIX host blocks the ending signals, the Windows
// host takes the lock that its console handler takes. Held again while
// held, it is let go with the last let_ending.
void hold_ending();
void let_ending();
// Called by the handler of an ending event before it removes what is
// made: on Windows, takes that lock for good, so that the main thread
// makes nothing more; on POSIX nothing, as the handler runs with the other
// ending signals held and the main thread stopped.
void ending();

} // namespace prixfer::platform::host
