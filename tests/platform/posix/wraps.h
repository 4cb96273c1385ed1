// The system calls that the POSIX host's tests make fail: this program is
// linked with --wrap for each of them (tests/CMakeLists.txt), so that a
// test can have the next calls fail with the error it chooses, or answer
// as a file system of another kind would; every other call is the real
// one. Shared by the tests of each job of the host (tests/platform/posix/).
#pragma once

#include "platform/posix/child_exit.h"

#include <cstddef>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace posix_test {

// The next n calls, after the first `after`, fail with err.
struct Failures {
    int n = 0;
    int err = 0;
    int after = 0;
};
extern Failures reads, writes, closes, fstats, tcgetattrs, realpaths, fchmods, fchowns;
// Opens of a directory (O_DIRECTORY) alone, and of anything else; and the
// syncs of a whole file system, which are also counted.
extern Failures directory_opens, other_opens, syncfss;
// The making of the hidden file beside a name; renames; ftruncates.
extern Failures temp_makes, renames, ftruncates;
// renameat2 that refuses to replace, and link, the ways a new file is
// given its name; link_made_anyway: the next link is made and then answers
// EEXIST, as a reply lost over NFS can.
extern Failures noreplace_renames, links;
extern bool link_made_anyway;
// Opens that create a file (O_CREAT), and fstats that lose the nanoseconds
// of the times, as a file system that keeps whole seconds gives them.
extern Failures creating_opens;
extern Failures preads;
// fsync of files (not of directories), and the two calls that tell
// a file's mount: failing, the mount is told by the device numbers alone.
extern Failures fsyncs, mount_id_calls;
// The stat of that path (a directory) reports a device numbered by delta
// away: a file system mounted there.
extern std::string shifted_path;
extern int shift;
// getentropy, which gives a new name its random letters; stat, and lstat;
// flock (or fcntl's F_OFD_SETLK), the lock of the old file a replacement
// keeps and of a file written in place.
extern Failures getentropies, stats, lstats, flocks;
// The next n realpaths answer the name itself, as realpath does where the
// readlink it makes fails with EINVAL (no link, it takes it to say).
extern int realpaths_as_named;
// The next n getentropies give bits 0.
extern int zero_entropy;
// Done once, just before the next stat of that name: another program at
// work on the file system.
extern std::string before_stat_of;
extern std::function<void()> before_stat;
extern int syncfs_calls;
// Done once, just before the next rename over a file: another run at its
// own end, in the moment between this one's check of the name and its
// rename.
extern std::function<void()> before_rename;
// A signal raised just after the close of that descriptor has returned.
extern int signal_after_close_of;
extern int signal_after_close;

// The next n writes take at most most bytes each, and answer how many they
// took, as a write to a pipe or a full disk may.
struct ShortWrites {
    int n = 0;
    std::size_t most = 0;
};
extern ShortWrites short_writes;

// The next n stats of a name report its file on a device of another number:
// the same file number on another file system.
extern int stats_elsewhere;

// Whether the next call counted by f fails (errno set).
bool fails(Failures& f);

// Every failure and answer above back to none.
void reset();

} // namespace posix_test

extern "C" {
// The real calls, for a test's own look at its files.
int __real_close(int fd);
int __real_stat(const char* name, struct stat* st);
}
