// The wrapped system calls of wraps.h, and the failures they take.
#include "platform/posix/wraps.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace posix_test {

// Each wrapper below looks at state declared here before it passes a call on, so a test arms a
// failure by assignment and the next matching call in the process takes it. The state belongs to
// the process: a forked child starts with a copy, and what it uses up there is not seen by its
// parent.
Failures reads, writes, closes, fstats, tcgetattrs, realpaths, fchmods, fchowns;
Failures directory_opens, other_opens, syncfss;
Failures temp_makes, renames, ftruncates;
Failures noreplace_renames, links;
// Used up by the first link that succeeds, made by link or linkat: the name then exists although
// the caller is told EEXIST.
bool link_made_anyway = false;
Failures creating_opens;
Failures preads;
Failures fsyncs, mount_id_calls;
std::string shifted_path;
int shift = 0;
Failures getentropies, stats, lstats, flocks;
int realpaths_as_named = 0;
int zero_entropy = 0;
std::string before_stat_of;
std::function<void()> before_stat;
int syncfs_calls = 0;
std::function<void()> before_rename;
int signal_after_close_of = -1;
int signal_after_close = 0;
ShortWrites short_writes;
int stats_elsewhere = 0;
// Decides for one call and uses up what is armed. With n 2 and after 1, the first call passes and
// lowers after to 0, the next two fail with errno set to err, and the fourth passes since n is 0.
// Each call that asks counts, so a wrapper must ask only for calls its counter is meant for.
bool fails(Failures& f) {
    if (f.n == 0)
        return false;
    if (f.after > 0) {
        --f.after;
        return false;
    }
    --f.n;
    errno = f.err;
    return true;
}

// The fixture runs this on both sides of a test, so that a failure armed but not used up cannot
// hit the next test.
void reset() {
    reads = writes = closes = fstats = tcgetattrs = realpaths = fchmods = fchowns = {};
    directory_opens = other_opens = syncfss = temp_makes = renames = ftruncates = {};
    noreplace_renames = links = creating_opens = preads = {};
    fsyncs = mount_id_calls = {};
    shifted_path.clear();
    shift = 0;
    link_made_anyway = false;
    getentropies = stats = lstats = flocks = {};
    realpaths_as_named = 0;
    zero_entropy = 0;
    // With no name to match, before_stat is not called.
    before_stat_of.clear();
    syncfs_calls = 0;
    // Drops the function together with whatever it captured, which may refer to locals of a test
    // that has ended.
    before_rename = nullptr;
    signal_after_close_of = -1;
    short_writes = {};
    stats_elsewhere = 0;
}

} // namespace posix_test

using namespace posix_test;

extern "C" {
// With the linker's --wrap, a call to read goes to __wrap_read, and __real_read names the function
// of the system. Both need C linkage, as the linker matches the plain symbol names.
ssize_t __real_read(int fd, void* buf, size_t n);
ssize_t __real_write(int fd, const void* buf, size_t n);
int __real_close(int fd);
int __real_fstat(int fd, struct stat* st);
int __real_tcgetattr(int fd, termios* t);
int __real_stat(const char* name, struct stat* st);
char* __real_realpath(const char* name, char* resolved);
int __real_fchmod(int fd, mode_t mode);
int __real_fchown(int fd, uid_t owner, gid_t group);

char* __real___realpath_chk(const char* name, char* resolved, size_t size);
int __real_open(const char* name, int flags, ...);
int __real_syncfs(int fd);
int __real_rename(const char* from, const char* to);
int __real_ftruncate(int fd, off_t size);
int __real_renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags);
int __real_link(const char* from, const char* to);
int __real_getentropy(void* buf, size_t n);

int __wrap_getentropy(void* buf, size_t n) {
    // Zero bytes handed back as a success come before the failures: with zero_entropy 1 and one
    // failure armed, the first call gives zeros, the second fails and the third is real.
    if (zero_entropy > 0) {
        --zero_entropy;
        std::memset(buf, 0, n);
        return 0;
    }
    return fails(getentropies) ? -1 : __real_getentropy(buf, n);
}

int __wrap_renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
    return fails(noreplace_renames) ? -1 : __real_renameat2(from_dir, from, to_dir, to, flags);
}
int __real_fsync(int fd);
int __wrap_fsync(int fd) {
    struct stat st {};
    // Only a descriptor known not to be a directory asks fails, so syncing a directory uses up no
    // failure. The status comes from __real_fstat, which leaves fstats untouched.
    if (__real_fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode) && fails(fsyncs))
        return -1;
    return __real_fsync(fd);
}
int __real_statx(int dir, const char* name, int flags, unsigned mask, struct statx* st);
int __wrap_statx(int dir, const char* name, int flags, unsigned mask, struct statx* st) {
    // The count is not lowered here: statx and name_to_handle_at both keep failing until a test or
    // reset sets n to 0, and after plays no part.
    if (mount_id_calls.n > 0) {
        errno = mount_id_calls.err;
        return -1;
    }
    return __real_statx(dir, name, flags, mask, st);
}
int __real_name_to_handle_at(int dir, const char* name, file_handle* handle, int* mount, int flags);
int __wrap_name_to_handle_at(int dir, const char* name, file_handle* handle, int* mount,
                             int flags) {
    if (mount_id_calls.n > 0) {
        errno = mount_id_calls.err;
        return -1;
    }
    return __real_name_to_handle_at(dir, name, handle, mount, flags);
}
ssize_t __real_pread(int fd, void* buf, size_t n, off_t offset);
ssize_t __wrap_pread(int fd, void* buf, size_t n, off_t offset) {
    return fails(preads) ? -1 : __real_pread(fd, buf, n, offset);
}
int __wrap_link(const char* from, const char* to) {
    if (fails(links))
        return -1;
    int r = __real_link(from, to);
    if (r == 0 && link_made_anyway) {
        link_made_anyway = false;
        errno = EEXIST;
        return -1;
    }
    return r;
}

int __wrap_rename(const char* from, const char* to) {
    return fails(renames) ? -1 : __real_rename(from, to);
}
// The output's files are made and named relative to their directory.
int __real_renameat(int from_dir, const char* from, int to_dir, const char* to);
int __wrap_renameat(int from_dir, const char* from, int to_dir, const char* to) {
    // The function is taken out and the global emptied before it runs, so a rename that it makes
    // itself does not call it again. It runs even where the rename then fails, and plain rename
    // does not run it.
    if (auto other = std::move(before_rename)) {
        before_rename = nullptr;
        other();
    }
    return fails(renames) ? -1 : __real_renameat(from_dir, from, to_dir, to);
}
int __real_linkat(int from_dir, const char* from, int to_dir, const char* to, int flags);
int __wrap_linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
    if (fails(links))
        return -1;
    int r = __real_linkat(from_dir, from, to_dir, to, flags);
    if (r == 0 && link_made_anyway) {
        link_made_anyway = false;
        errno = EEXIST;
        return -1;
    }
    return r;
}
int __real_openat(int dir, const char* name, int flags, ...);
int __wrap_openat(int dir, const char* name, int flags, ...) {
    mode_t mode = 0;
    // A caller passes a mode only with these flags, so it is read only then. O_TMPFILE includes
    // the bit of O_DIRECTORY: testing for any common bit would take a plain directory open for one
    // with a mode.
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    // Asked before temp_makes: an open failed here does not count there.
    if ((flags & O_CREAT) != 0 && fails(creating_opens))
        return -1;
    // The hidden file made beside a name, for a new file or a replacement.
    if ((flags & O_CREAT) != 0 && std::strncmp(name, ".prixfer-", 9) == 0 && fails(temp_makes))
        return -1;
    return __real_openat(dir, name, flags, mode);
}
int __wrap_ftruncate(int fd, off_t size) {
    return fails(ftruncates) ? -1 : __real_ftruncate(fd, size);
}

int __wrap_open(const char* name, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    // Every open counts in exactly one of these two first, a creating one too, before
    // creating_opens and temp_makes are asked. An O_TMPFILE open carries the O_DIRECTORY bit and
    // so counts as a directory's.
    if (fails((flags & O_DIRECTORY) != 0 ? directory_opens : other_opens))
        return -1;
    if ((flags & O_CREAT) != 0 && fails(creating_opens))
        return -1;
    // The hidden file made beside a name, for a new file or a replacement.
    if ((flags & O_CREAT) != 0 && std::strstr(name, "/.prixfer-") != nullptr && fails(temp_makes))
        return -1;
    return __real_open(name, flags, mode);
}
int __wrap_syncfs(int fd) {
    // Counts failed calls too.
    ++syncfs_calls;
    return fails(syncfss) ? -1 : __real_syncfs(fd);
}

// A name that it answers as it stands.
char* as_named(const char* name, char* resolved) {
    // The name is neither looked up nor resolved, so a missing one succeeds as well. The caller
    // must give a buffer with room for the name and its ending zero, as the size is not looked at.
    --realpaths_as_named;
    return std::strcpy(resolved, name);
}
char* __wrap_realpath(const char* name, char* resolved) {
    if (realpaths_as_named > 0)
        return as_named(name, resolved);
    return fails(realpaths) ? nullptr : __real_realpath(name, resolved);
}
// What a fortified build calls for realpath.
char* __wrap___realpath_chk(const char* name, char* resolved, size_t size) {
    if (realpaths_as_named > 0)
        return as_named(name, resolved);
    return fails(realpaths) ? nullptr : __real___realpath_chk(name, resolved, size);
}
int __real_flock(int fd, int operation);
int __wrap_flock(int fd, int operation) {
    return fails(flocks) ? -1 : __real_flock(fd, operation);
}
// fcntl's lock of an open file description is the host's lock where it
// has one: flocks fail it too. Every other command is passed on.
int __real_fcntl(int fd, int cmd, ...);
int __wrap_fcntl(int fd, int cmd, ...) {
    va_list args;
    va_start(args, cmd);
    void* arg = va_arg(args, void*);
    va_end(args);
#ifdef F_OFD_SETLK
    // The command is compared first, so that other commands use up no failure of flocks.
    if (cmd == F_OFD_SETLK && fails(flocks))
        return -1;
#endif
    return __real_fcntl(fd, cmd, arg);
}
int __real_lstat(const char* name, struct stat* st);
int __wrap_lstat(const char* name, struct stat* st) {
    return fails(lstats) ? -1 : __real_lstat(name, st);
}
int __wrap_fchmod(int fd, mode_t mode) {
    return fails(fchmods) ? -1 : __real_fchmod(fd, mode);
}
int __wrap_fchown(int fd, uid_t owner, gid_t group) {
    return fails(fchowns) ? -1 : __real_fchown(fd, owner, group);
}

ssize_t __wrap_read(int fd, void* buf, size_t n) {
    return fails(reads) ? -1 : __real_read(fd, buf, n);
}
ssize_t __wrap_write(int fd, const void* buf, size_t n) {
    if (fails(writes))
        return -1;
    // A call failed by writes leaves the short writes as they were. For 16 bytes with one EINTR
    // and short_writes {3, 3}, the first call fails, three calls take 3 bytes each, and the next
    // can take the remaining 7.
    if (short_writes.n > 0) {
        --short_writes.n;
        n = std::min(n, short_writes.most);
    }
    return __real_write(fd, buf, n);
}
int __wrap_close(int fd) {
    // A close failed here leaves the descriptor open, so the test has to close it with
    // __real_close.
    if (fails(closes))
        return -1;
    int r = __real_close(fd);
    if (fd == signal_after_close_of) {
        // Cleared before the signal is raised, so that a handler closing a reused descriptor of
        // the same number does not raise it again.
        signal_after_close_of = -1;
        ::raise(signal_after_close);
    }
    return r;
}
int __wrap_fstat(int fd, struct stat* st) {
    if (fails(fstats))
        return -1;
    return __real_fstat(fd, st);
}
int __wrap_tcgetattr(int fd, termios* t) {
    return fails(tcgetattrs) ? -1 : __real_tcgetattr(fd, t);
}
int __wrap_stat(const char* name, struct stat* st) {
    if (!before_stat_of.empty() && before_stat_of == name) {
        before_stat_of.clear();
        before_stat();
    }
    if (fails(stats))
        return -1;
    int r = __real_stat(name, st);
    // Applies to each successful stat of that name until reset. The sum is signed, so a shift of
    // -1 turns device 50 into 49.
    if (r == 0 && !shifted_path.empty() && shifted_path == name)
        st->st_dev = static_cast<dev_t>(static_cast<long long>(st->st_dev) + shift);
    // Unlike the shift, this is used up by successful calls, whatever the name, and adds to a
    // shift made above.
    if (r == 0 && stats_elsewhere > 0) {
        --stats_elsewhere;
        ++st->st_dev;
    }
    return r;
}
}
