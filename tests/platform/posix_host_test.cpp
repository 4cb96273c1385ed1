// The POSIX host's own error paths. This binary is linked with --wrap for
// the system calls that the POSIX host makes, so that a test can have the next
// calls fail with the error it chooses; every other call is the real one.
#include "platform/host.h"
#include "platform/output.h"
#include "platform/platform.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

// The next n calls, after the first `after`, fail with err.
struct Failures {
    int n = 0;
    int err = 0;
    int after = 0;
};
Failures reads, writes, closes, fstats, tcgetattrs, realpaths, fchmods, fchowns;
// Opens of a directory (O_DIRECTORY) alone, and of anything else; and the
// syncs of a whole file system, which are also counted.
Failures directory_opens, other_opens, syncfss;
// The making of the hidden file beside a name; renames; ftruncates.
Failures temp_makes, renames, ftruncates;
// renameat2 that refuses to replace, and link, the ways a new file is
// given its name; link_made_anyway: the next link is made and then answers
// EEXIST, as a reply lost over NFS can.
Failures noreplace_renames, links;
bool link_made_anyway = false;
// Opens that create a file (O_CREAT), and fstats that lose the nanoseconds
// of the times, as a file system that keeps whole seconds gives them.
Failures creating_opens;
Failures preads;
// fsync of files (not of directories), and the two calls that tell
// a file's mount: failing, the mount is told by the device numbers alone.
Failures fsyncs, mount_id_calls;
// The stat of that path (a directory) reports a device numbered by delta
// away: a file system mounted there.
std::string shifted_path;
int shift = 0;
int whole_second_fstats = 0;
// The next n fstats report the last change long ago, to the nanosecond.
int long_ago_fstats = 0;
// fstatfs failing, or reporting a file system of this type (0: its own).
Failures fstatfss;
unsigned long file_system_type = 0;
// getentropy, which gives a new name its random letters; stat, and lstat;
// flock, the lock of the old file a replacement keeps.
Failures getentropies, stats, lstats, flocks;
// The next n realpaths answer the name itself, as realpath does where the
// readlink it makes fails with EINVAL (no link, it takes it to say).
int realpaths_as_named = 0;
// The next n getentropies give bits 0.
int zero_entropy = 0;
// Done once, just before the next stat of that name: another program at
// work on the file system.
std::string before_stat_of;
std::function<void()> before_stat;
int syncfs_calls = 0;
// Done once, just before the next rename over a file: another run at its
// own end, in the moment between this one's check of the name and its
// rename.
std::function<void()> before_rename;
// A signal raised just after the close of that descriptor has returned.
int signal_after_close_of = -1;
int signal_after_close = 0;

// The next n writes take at most most bytes each, and answer how many they
// took, as a write to a pipe or a full disk may.
struct ShortWrites {
    int n = 0;
    std::size_t most = 0;
};
ShortWrites short_writes;

// The next n stats of a name report its file on a device of another number:
// the same file number on another file system.
int stats_elsewhere = 0;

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

#if defined(PRIXFER_COVERAGE)
extern "C" void __gcov_dump();
#endif

// The end of a forked child: in a coverage build its counts are written
// first, which _exit would lose.
[[noreturn]] void child_exit(int status) {
#if defined(PRIXFER_COVERAGE)
    __gcov_dump();
#endif
    ::_exit(status);
}

} // namespace

extern "C" {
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
int __real_fstatfs(int fd, struct statfs* st);
int __real_getentropy(void* buf, size_t n);

int __wrap_fstatfs(int fd, struct statfs* st) {
    if (fails(fstatfss))
        return -1;
    int r = __real_fstatfs(fd, st);
    if (r == 0 && file_system_type != 0)
        st->f_type = static_cast<decltype(st->f_type)>(file_system_type);
    return r;
}
int __wrap_getentropy(void* buf, size_t n) {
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
    if (__real_fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode) && fails(fsyncs))
        return -1;
    return __real_fsync(fd);
}
int __real_statx(int dir, const char* name, int flags, unsigned mask, struct statx* st);
int __wrap_statx(int dir, const char* name, int flags, unsigned mask, struct statx* st) {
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
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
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
    ++syncfs_calls;
    return fails(syncfss) ? -1 : __real_syncfs(fd);
}

// A name that it answers as it stands.
char* as_named(const char* name, char* resolved) {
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
    if (short_writes.n > 0) {
        --short_writes.n;
        n = std::min(n, short_writes.most);
    }
    return __real_write(fd, buf, n);
}
int __wrap_close(int fd) {
    if (fails(closes))
        return -1;
    int r = __real_close(fd);
    if (fd == signal_after_close_of) {
        signal_after_close_of = -1;
        ::raise(signal_after_close);
    }
    return r;
}
int __wrap_fstat(int fd, struct stat* st) {
    if (fails(fstats))
        return -1;
    int r = __real_fstat(fd, st);
    if (r == 0 && whole_second_fstats > 0) {
        --whole_second_fstats;
        st->st_mtim.tv_nsec = 0;
        st->st_ctim.tv_nsec = 0;
    }
    if (r == 0 && long_ago_fstats > 0) {
        --long_ago_fstats;
        st->st_ctim = {1000000000, 5};
    }
    return r;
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
    if (r == 0 && !shifted_path.empty() && shifted_path == name)
        st->st_dev = static_cast<dev_t>(static_cast<long long>(st->st_dev) + shift);
    if (r == 0 && stats_elsewhere > 0) {
        --stats_elsewhere;
        ++st->st_dev;
    }
    return r;
}
}

namespace prixfer::platform {
namespace {

class PosixHost : public ::testing::Test {
  protected:
    void SetUp() override { TearDown(); }
    void TearDown() override {
        reads = writes = closes = fstats = tcgetattrs = realpaths = fchmods = fchowns = {};
        directory_opens = other_opens = syncfss = temp_makes = renames = ftruncates = {};
        noreplace_renames = links = creating_opens = preads = {};
        fsyncs = mount_id_calls = {};
        shifted_path.clear();
        shift = 0;
        link_made_anyway = false;
        whole_second_fstats = long_ago_fstats = 0;
        fstatfss = getentropies = stats = lstats = flocks = {};
        realpaths_as_named = 0;
        file_system_type = 0;
        zero_entropy = 0;
        before_stat_of.clear();
        syncfs_calls = 0;
        before_rename = nullptr;
        signal_after_close_of = -1;
        short_writes = {};
        stats_elsewhere = 0;
    }
    std::string at(const char* name) const { return dir_.at(name); }
    void put(const std::string& bytes) { dir_.write("file", bytes); }
    std::string bytes() { return dir_.read("file"); }
    // Every entry of the directory, sorted.
    std::vector<std::string> names() const {
        std::vector<std::string> all;
        for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
            all.push_back(e.path().filename().string());
        std::sort(all.begin(), all.end());
        return all;
    }
    ino_t inode() const {
        struct stat st {};
        return __real_stat(at("file").c_str(), &st) == 0 ? st.st_ino : 0;
    }
    // Opens name for output, writes bytes and puts the file in place.
    output::Placed make(const std::string& name, std::string_view text, bool durable = false) {
        int fd = output::open(at(name.c_str()).c_str(), true);
        if (fd < 0)
            return output::Placed::no;
        EXPECT_EQ(host::write_some(fd, text.data(), text.size()), static_cast<long>(text.size()));
        return output::finish(fd, durable);
    }
    // A name "f" in directories down to a path of at least PATH_MAX - 15
    // bytes: ".prixfer-XXXXXX" does not fit beside it. "" where the
    // directories cannot be made.
    std::string deep_name() const {
        std::string path = dir_.path();
        while (path.size() < PATH_MAX - 15) {
            const std::size_t n = std::min<std::size_t>(200, PATH_MAX - 15 - path.size());
            path.push_back('/');
            path.append(n, 'd');
            if (!std::filesystem::create_directory(path))
                return "";
        }
        return path.size() < PATH_MAX - 3u ? path + "/f" : "";
    }
    // The number the next descriptor opened gets.
    static int next_fd() {
        int fd = ::open("/dev/null", O_RDONLY);
        ::close(fd);
        return fd;
    }

    test::TempDir dir_;
};

// An interrupted read or write is to be made again, and so is one on a
// descriptor that was not ready, once it is.
TEST_F(PosixHost, InterruptedCallsAreToBeMadeAgain) {
    put("abc");
    int fd = host::open_read_fd(at("file").c_str());
    ASSERT_GE(fd, 0);
    char buf[8] = {};
    for (int err : {EINTR, EAGAIN}) {
        reads = {1, err};
        EXPECT_EQ(host::read_some(fd, buf, sizeof buf), host::io_again);
    }
    EXPECT_EQ(host::read_some(fd, buf, sizeof buf), 3);
    EXPECT_EQ(std::string(buf, 3), "abc");
    // A read at an offset is made again at once.
    preads = {1, EINTR};
    EXPECT_EQ(host::read_at(fd, buf, sizeof buf, 1), 2);
    EXPECT_EQ(preads.n, 0);
    EXPECT_EQ(std::string(buf, 2), "bc");
    // A close interrupted by a signal has closed the descriptor all the same.
    closes = {1, EINTR};
    EXPECT_TRUE(host::close_fd(fd));
    __real_close(fd);

    fd = output::open(at("file").c_str(), true);
    ASSERT_GE(fd, 0);
    for (int err : {EINTR, EAGAIN}) {
        writes = {1, err};
        EXPECT_EQ(host::write_some(fd, "xyz", 3), host::io_again);
    }
    EXPECT_EQ(host::write_some(fd, "xyz", 3), 3);
    EXPECT_EQ(output::finish(fd, false), output::Placed::yes);
    EXPECT_EQ(bytes(), "xyz");
}

// The calls that make a replacement, put it in place, or empty a file
// written in place are made again when a signal interrupts them.
TEST_F(PosixHost, InterruptedFileCallsAreMadeAgain) {
    put("old prices");
    struct stat before {};
    ASSERT_EQ(__real_stat(at("file").c_str(), &before), 0);
    temp_makes = renames = {1, EINTR};
    int fd = output::open(at("file").c_str(), true);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(temp_makes.n, 0) << "the replacement was to be made";
    EXPECT_EQ(host::write_some(fd, "new", 3), 3);
    EXPECT_EQ(output::finish(fd, false), output::Placed::yes);
    EXPECT_EQ(renames.n, 0) << "the replacement was to be renamed";
    EXPECT_EQ(bytes(), "new");
    struct stat after {};
    ASSERT_EQ(__real_stat(at("file").c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "a new file, renamed into place";
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"file"}) << "no temporary file left";

    // Another link: written in place, emptied first.
    put("old prices");
    ASSERT_EQ(::link(at("file").c_str(), at("other").c_str()), 0);
    ftruncates = {1, EINTR};
    fd = output::open(at("file").c_str(), true);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(ftruncates.n, 0) << "the file was to be emptied";
    EXPECT_EQ(host::write_some(fd, "new", 3), 3);
    EXPECT_EQ(output::finish(fd, false), output::Placed::yes);
    EXPECT_EQ(dir_.read("other"), "new");
}

TEST_F(PosixHost, OtherErrorsFailTheCall) {
    put("abc");
    int fd = host::open_read_fd(at("file").c_str());
    ASSERT_GE(fd, 0);
    char buf[8];
    reads = {1, EIO};
    EXPECT_EQ(host::read_some(fd, buf, sizeof buf), host::io_failed);
    closes = {1, EIO};
    EXPECT_FALSE(host::close_fd(fd));
    __real_close(fd);

    fd = output::open(at("file").c_str(), true);
    ASSERT_GE(fd, 0);
    writes = {1, ENOSPC};
    EXPECT_EQ(host::write_some(fd, "xyz", 3), host::io_failed);
    // A write that takes nothing would be made again for ever.
    short_writes = {1, 0};
    EXPECT_EQ(host::write_some(fd, "xyz", 3), host::io_failed);
    output::discard(fd);
    EXPECT_EQ(bytes(), "abc");
}

// An old file is never written in place for want of a step that its
// replacement could not take: a name that is no link is replaced beside
// itself, with no resolving; a link that cannot be resolved, or a new file
// whose mode cannot be set, is refused, and the old file stays as it was.
TEST_F(PosixHost, ReplacementThatCannotBeMadeLeavesTheOldFile) {
    put("old");
    struct stat before {};
    ASSERT_EQ(__real_stat(at("file").c_str(), &before), 0);
    realpaths = {100, ENAMETOOLONG};
    int fd = output::open(at("file").c_str(), true);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(bytes(), "old") << "untouched until the new file is in place";
    EXPECT_EQ(host::write_some(fd, "new", 3), 3);
    EXPECT_EQ(output::finish(fd, false), output::Placed::yes);
    EXPECT_EQ(bytes(), "new");
    struct stat after {};
    ASSERT_EQ(__real_stat(at("file").c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "a new file, renamed into place";

    put("old");
    ASSERT_EQ(::symlink("file", at("link").c_str()), 0);
    realpaths = {1, ENAMETOOLONG};
    EXPECT_EQ(output::open(at("link").c_str(), true), -1);
    EXPECT_EQ(bytes(), "old");
    realpaths = {};
    fchmods = {1, EIO};
    EXPECT_EQ(output::open(at("file").c_str(), true), -1);
    EXPECT_EQ(bytes(), "old");
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"file", "link"})) << "no temporary file left";
}

// A symbolic link named as the output whose lstat fails once it is open,
// or whose resolving takes it for no link (realpath's own readlink
// failing with EINVAL), cannot be told from the file it names: it is
// refused, the link stays a link and its target as it was.
TEST_F(PosixHost, LinkThatCannotBeToldFromItsTargetIsRefused) {
    struct Case {
        const char* what;
        Failures failing_lstats;
        int as_named;
    };
    const Case cases[] = {
        {"the name's lstat failing after the open", {1, EIO, 1}, 0},
        {"the name's lstat failing at once", {1, EIO}, 0},
        {"the link resolved to itself", {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(at("link"));
        put("old");
        ASSERT_EQ(::symlink("file", at("link").c_str()), 0);
        lstats = c.failing_lstats;
        realpaths_as_named = c.as_named;
        const int fd = output::open(at("link").c_str(), true);
        if (fd >= 0)
            output::finish(fd, false);
        EXPECT_EQ(fd, -1);
        EXPECT_EQ(lstats.n, 0) << "the lstat was to be made";
        EXPECT_EQ(realpaths_as_named, 0) << "the link was to be resolved";
        EXPECT_TRUE(std::filesystem::is_symlink(at("link")));
        EXPECT_EQ(bytes(), "old");
        EXPECT_EQ(names(), (std::vector<std::string>{"file", "link"})) << "nothing left";
    }
}

// Two runs agreed to replace one file, and both put their prices in place
// at once: the second checks the name and renames in the moment between
// the first one's check and its rename. Of the two, one succeeds and has
// the name; the other fails, and its file goes; no run's prices are
// renamed over another's that the user of that run never saw.
TEST_F(PosixHost, TwoReplacementsOfOneFileAtOnceOnlyOneSucceeds) {
    put("old prices");
    int first = output::open(at("file").c_str(), true);
    int second = output::open(at("file").c_str(), true);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    EXPECT_EQ(host::write_some(first, "first", 5), 5);
    EXPECT_EQ(host::write_some(second, "second", 6), 6);
    output::Placed second_placed = output::Placed::no;
    before_rename = [&] { second_placed = output::finish(second, false); };
    const output::Placed first_placed = output::finish(first, false);
    EXPECT_FALSE(before_rename) << "the second run came to its end in between";
    EXPECT_EQ((first_placed == output::Placed::yes) + (second_placed == output::Placed::yes), 1);
    EXPECT_EQ(bytes(), first_placed == output::Placed::yes ? "first" : "second");
    EXPECT_EQ(names(), std::vector<std::string>{"file"}) << "no temporary file left";
}

// Where the file system takes no lock (ENOLCK, EOPNOTSUPP, EINVAL), the
// replacement is put in place without one; an interrupted lock is taken
// again; any other failure of the lock fails the replacement, the old
// file as it was.
TEST_F(PosixHost, OldFileThatTakesNoLockIsReplacedWithoutOne) {
    struct Case {
        Failures failing;
        bool placed;
    };
    const Case cases[] = {
        {{1, ENOLCK}, true}, {{1, EOPNOTSUPP}, true}, {{1, EINVAL}, true},
        {{1, EINTR}, true},  {{1, EIO}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::strerror(c.failing.err));
        put("old");
        flocks = c.failing;
        EXPECT_EQ(make("file", "new"), c.placed ? output::Placed::yes : output::Placed::no);
        EXPECT_EQ(flocks.n, 0) << "the lock was to be taken";
        EXPECT_EQ(bytes(), c.placed ? "new" : "old");
        EXPECT_EQ(names(), std::vector<std::string>{"file"}) << "no temporary file left";
    }
}

// A file whose directory's path leaves no room beside it for a path of
// the new file's name (a path of nearly PATH_MAX bytes) is replaced all
// the same: the new file is made and renamed in the directory by its
// short name.
TEST_F(PosixHost, NameWithoutRoomBesideItIsReplacedAllTheSame) {
    std::string path = deep_name();
    ASSERT_FALSE(path.empty());
    {
        std::FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("old", f);
        std::fclose(f);
    }
    struct stat before {};
    ASSERT_EQ(__real_stat(path.c_str(), &before), 0);
    int fd = output::open(path.c_str(), true);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(host::write_some(fd, "new", 3), 3);
    EXPECT_EQ(output::finish(fd, false), output::Placed::yes);
    struct stat after {};
    ASSERT_EQ(__real_stat(path.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "a new file, renamed into place";
    std::FILE* f = std::fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char buf[8] = {};
    EXPECT_EQ(std::fread(buf, 1, sizeof buf, f), 3u);
    std::fclose(f);
    EXPECT_EQ(std::string(buf), "new");
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(path.substr(0, path.size() - 2)))
        left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"f"}) << "no temporary file left";
}

// A directory that can be written but not read (mode 0333; root reads it
// all the same) cannot be opened to be synced once the file is in place:
// the file system that holds it is synced instead, and the file in place
// is the success it is, a replacement or a new file synced with it.
TEST_F(PosixHost, DirectoryThatCannotBeReadIsSyncedWithItsFileSystem) {
    for (bool old : {true, false}) {
        SCOPED_TRACE(old ? "a replacement" : "a new file, durable");
        for (bool sync_fails : {false, true}) {
            SCOPED_TRACE(sync_fails ? "the file system's sync failing" : "synced");
            std::filesystem::remove(at("file"));
            if (old)
                put("old");
            int fd = output::open(at("file").c_str(), true);
            ASSERT_GE(fd, 0);
            EXPECT_EQ(host::write_some(fd, "new", 3), 3);
            directory_opens = {1, EACCES};
            syncfss = {sync_fails ? 1 : 0, EIO};
            syncfs_calls = 0;
            EXPECT_EQ(output::finish(fd, !old),
                      sync_fails ? output::Placed::unsynced : output::Placed::yes);
            EXPECT_EQ(directory_opens.n, 0) << "the directory was to be opened";
            EXPECT_EQ(syncfs_calls, 1) << "its file system synced in its place";
            EXPECT_EQ(bytes(), "new");
            std::vector<std::string> names;
            for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
                names.push_back(e.path().filename().string());
            EXPECT_EQ(names, std::vector<std::string>{"file"}) << "no temporary file left";
        }
    }
}

// Where the file cannot be opened to sync its file system either, for
// reading or for writing, every file system is synced, which cannot fail.
TEST_F(PosixHost, FileThatCannotBeOpenedToBeSyncedSyncsEveryFileSystem) {
    for (int refused : {1, 2}) {
        SCOPED_TRACE(refused == 1 ? "opened for writing" : "not opened at all");
        std::filesystem::remove(at("file"));
        int fd = output::open(at("file").c_str(), true);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(host::write_some(fd, "new", 3), 3);
        directory_opens = {1, EACCES};
        other_opens = {refused, EACCES};
        syncfs_calls = 0;
        syncfss = {1, EIO};
        EXPECT_EQ(output::finish(fd, true),
                  refused == 2 ? output::Placed::yes : output::Placed::unsynced);
        EXPECT_EQ(other_opens.n, 0) << "the file was to be opened";
        EXPECT_EQ(syncfs_calls, refused == 1 ? 1 : 0);
        EXPECT_EQ(bytes(), "new");
    }
}

// A replacement that cannot be put in place, its close or its rename
// failing, is removed again; the old file stays as it was.
TEST_F(PosixHost, ReplacementThatCannotBePutInPlaceIsRemoved) {
    for (Failures* step : {&closes, &renames}) {
        SCOPED_TRACE(step == &closes ? "close failing" : "rename failing");
        put("old");
        const ino_t old_inode = inode();
        int fd = output::open(at("file").c_str(), true);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(host::write_some(fd, "new", 3), 3);
        *step = {1, EIO};
        EXPECT_EQ(output::finish(fd, false), output::Placed::no);
        EXPECT_EQ(step->n, 0) << "the call was to be made";
        EXPECT_EQ(bytes(), "old");
        EXPECT_EQ(inode(), old_inode);
        EXPECT_EQ(names(), std::vector<std::string>{"file"}) << "no temporary file left";
    }
}

// Where no replacement can be made beside it, a file is written in place
// when the directory takes no new file (its permission, a read-only file
// system, the old file's owner not to be given to it) and is refused at any
// other failure: a full disk, the new file's status or owner unknown, or
// the old one that cannot be emptied. A name that no longer finds the file
// that was opened is refused.
TEST_F(PosixHost, WhatCannotBeReplacedIsWrittenInPlaceOrRefused) {
    struct Case {
        const char* what;
        Failures* step;
        Failures failure;
        bool other_link;  // the file has a second name: written in place
        bool other_owner; // the file is nobody's: its replacement given to nobody
        bool in_place;    // else refused
    };
    const Case cases[] = {
        {"directory refusing a new file", &temp_makes, {1, EACCES}, false, false, true},
        {"read-only file system", &temp_makes, {1, EROFS}, false, false, true},
        {"new file not permitted", &temp_makes, {1, EPERM}, false, false, true},
        {"full disk", &temp_makes, {1, ENOSPC}, false, false, false},
        // The old file's status, again beside its name's, then the new file's.
        {"new file's status", &fstats, {1, EIO, 2}, false, false, false},
        {"old file's status at the check of its name", &fstats, {1, EIO, 1}, false, false, false},
        {"name's status at its check", &stats, {1, EIO}, false, false, false},
        {"old file not emptied", &ftruncates, {1, EIO}, true, false, false},
        {"owner not permitted", &fchowns, {1, EPERM}, false, true, true},
        {"owner not taken", &fchowns, {1, EIO}, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(at("other"));
        put("old prices");
        if (c.other_link) {
            ASSERT_EQ(::link(at("file").c_str(), at("other").c_str()), 0);
        }
        if (c.other_owner && (::geteuid() != 0 || ::chown(at("file").c_str(), 65534, 65534) != 0))
            continue; // only root gives a file away
        const ino_t old_inode = inode();
        *c.step = c.failure;
        int fd = output::open(at("file").c_str(), true);
        EXPECT_EQ(c.step->n, 0) << "the call was to be made";
        if (!c.in_place) {
            EXPECT_EQ(fd, -1);
            EXPECT_EQ(bytes(), "old prices");
        } else {
            ASSERT_GE(fd, 0);
            EXPECT_EQ(host::write_some(fd, "new", 3), 3);
            EXPECT_EQ(output::finish(fd, false), output::Placed::yes);
            EXPECT_EQ(bytes(), "new");
            EXPECT_EQ(inode(), old_inode) << "written in place";
        }
        std::vector<std::string> left = {"file"};
        if (c.other_link)
            left.push_back("other");
        EXPECT_EQ(names(), left) << "no temporary file left";
    }

    // The name looked up again leads to another file (one put there since
    // the open): the file opened is nobody's price file any more, and is
    // refused, not written.
    std::filesystem::remove(at("other"));
    put("old prices");
    stats_elsewhere = 1;
    EXPECT_EQ(output::open(at("file").c_str(), true), -1);
    EXPECT_EQ(stats_elsewhere, 0) << "the name was looked up";
    EXPECT_EQ(bytes(), "old prices");
    EXPECT_EQ(names(), std::vector<std::string>{"file"});
}

// A write that takes only part of what it is given is followed by one for
// the rest, from where it stopped.
TEST_F(PosixHost, ShortWritesAreFollowedByTheRest) {
    auto f = std::make_unique<File>();
    ASSERT_TRUE(open_write(*f, at("file").c_str()));
    write(*f, "abcdefghijklmnop");
    short_writes = {3, 3};
    writes = {1, EINTR};
    EXPECT_TRUE(close(*f));
    EXPECT_EQ(short_writes.n, 0);
    EXPECT_EQ(bytes(), "abcdefghijklmnop");
}

// Two file systems may each hold a file of one number: only the same number
// on the same device is the same file.
TEST_F(PosixHost, SameFileNumberOnAnotherDeviceIsAnotherFile) {
    put("abc");
    auto f = std::make_unique<File>();
    f->own.fd = host::open_read_fd(at("file").c_str());
    ASSERT_GE(f->own.fd, 0);
    EXPECT_TRUE(same_file(*f, at("file").c_str()));
    stats_elsewhere = 1;
    EXPECT_FALSE(same_file(*f, at("file").c_str()));
    EXPECT_EQ(stats_elsewhere, 0) << "the name was looked up";
    EXPECT_TRUE(host::close_fd(f->own.fd));
}

// Without the file's status nothing is known of it: neither file is taken,
// the descriptor is closed again, and nothing is emptied.
TEST_F(PosixHost, FailedStatusRefusesTheFile) {
    put("kept");
    const int free_fd = next_fd();
    fstats = {1, EIO};
    EXPECT_EQ(host::open_read_fd(at("file").c_str()), -1);
    EXPECT_EQ(next_fd(), free_fd) << "the descriptor is closed";
    fstats = {1, EIO};
    EXPECT_EQ(output::open(at("file").c_str(), true), -1);
    EXPECT_EQ(next_fd(), free_fd) << "the descriptor is closed";
    EXPECT_EQ(bytes(), "kept");

    int null = ::open("/dev/null", O_WRONLY);
    EXPECT_TRUE(host::is_device(null));
    fstats = {1, EIO};
    EXPECT_FALSE(host::is_device(null));
    ::close(null);
}

// A terminal whose settings cannot be read is read as it stands: the key
// comes with the terminal's own line mode, which is left as it was.
TEST_F(PosixHost, TerminalWithoutSettingsIsReadAsItStands) {
    int master = -1;
    int slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    int saved_stdin = ::dup(STDIN_FILENO);
    ::dup2(slave, STDIN_FILENO);
    ASSERT_EQ(::write(master, "q\n", 2), 2);
    tcgetattrs = {1, EIO};
    int key = read_key();
    ::dup2(saved_stdin, STDIN_FILENO);
    ::close(saved_stdin);
    EXPECT_EQ(key, 'q');
    termios t{};
    ASSERT_EQ(::tcgetattr(slave, &t), 0);
    EXPECT_NE(t.c_lflag & ICANON, 0u);
    ::close(slave);
    ::close(master);
}

// A terminal that is not the program's controlling one has no foreground
// group: the program, which set its key mode, sets it again when it is
// continued, whatever was set meanwhile. In a child in a session of its
// own, whose standard input is the pseudo-terminal.
TEST_F(PosixHost, KeyModeOfATerminalNotControllingIsSetAgainOnAContinue) {
    int master = -1;
    int slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(master);
        if (::setsid() < 0 || ::dup2(slave, STDIN_FILENO) < 0)
            child_exit(2);
        child_exit(read_key() == 'y' ? 0 : 3);
    }
    auto line_mode = [slave] {
        termios t{};
        return ::tcgetattr(slave, &t) == 0 && (t.c_lflag & ICANON) != 0;
    };
    auto until = [](const std::function<bool()>& done) {
        for (int i = 0; i < 2000 && !done(); ++i)
            ::usleep(1000);
        return done();
    };
    EXPECT_TRUE(until([&] { return !line_mode(); })) << "the key mode set";
    termios t{};
    ASSERT_EQ(::tcgetattr(slave, &t), 0);
    t.c_lflag |= ICANON;
    ASSERT_EQ(::tcsetattr(slave, TCSANOW, &t), 0);
    ASSERT_EQ(::kill(child, SIGCONT), 0);
    EXPECT_TRUE(until([&] { return !line_mode(); })) << "the key mode set again";
    ASSERT_EQ(::write(master, "y\n", 2), 2); // a line, should the key mode be gone
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_TRUE(line_mode()) << "the terminal given back";
    ::close(slave);
    ::close(master);
}

// The echo goes to the terminal itself also when a signal interrupts the
// open of /dev/tty: the open is made again, and nothing goes to standard
// error instead; a terminal that takes no write has it go there. In a
// child with the pseudo-terminal as its controlling terminal and standard
// input, as the terminal is opened once a process.
TEST_F(PosixHost, InterruptedOpenOfTheTerminalForTheEchoIsMadeAgain) {
    for (bool write_fails : {false, true}) {
        SCOPED_TRACE(write_fails ? "the write to the terminal failing" : "the open interrupted");
        int master = -1;
        int slave = -1;
        ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        int err[2] = {-1, -1};
        ASSERT_EQ(::pipe(err), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (::setsid() < 0 || ::ioctl(slave, TIOCSCTTY, 0) != 0 ||
                ::dup2(slave, STDIN_FILENO) < 0 || ::dup2(err[1], STDERR_FILENO) < 0)
                child_exit(2);
            other_opens = {1, EINTR};
            if (write_fails)
                writes = {1, EIO};
            console_put('x');
            child_exit(other_opens.n == 0 && writes.n == 0 ? 0 : 3);
        }
        ::close(err[1]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        auto take = [](int fd) {
            std::string got;
            pollfd p{fd, POLLIN, 0};
            char c = 0;
            while (::poll(&p, 1, 200) == 1 && (p.revents & POLLIN) != 0 && ::read(fd, &c, 1) == 1)
                got += c;
            return got;
        };
        EXPECT_EQ(take(master), write_fails ? "" : "x") << "the echo on the terminal";
        EXPECT_EQ(take(err[0]), write_fails ? "x" : "") << "on standard error";
        ::close(err[0]);
        ::close(slave);
        ::close(master);
    }
}

// A standard descriptor closed at the start gets the null device, or
// where there is none the root directory: never a file that the run opens
// next, to which its messages would go.
TEST_F(PosixHost, ClosedStandardDescriptorGetsTheNullDeviceOrTheRoot) {
    for (bool null_missing : {false, true}) {
        SCOPED_TRACE(null_missing ? "no null device" : "the null device");
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(STDIN_FILENO);
            if (null_missing)
                other_opens = {1, ENOENT};
            set_up_process();
            struct stat st {};
            if (::fstat(STDIN_FILENO, &st) != 0)
                child_exit(2);
            const bool expected = null_missing ? S_ISDIR(st.st_mode) : S_ISCHR(st.st_mode);
            child_exit(expected ? 0 : 3);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
}

// A full disk, a quota or an I/O error at the sync, the close, the rename
// or the link: never a success, and the old file, synced before any
// rename, stays as it was; a new file goes.
TEST_F(PosixHost, FailedStepOfPuttingTheFileInPlaceFailsIt) {
    struct Case {
        const char* what;
        Failures* calls;
        int err;
    };
    const Case cases[] = {
        {"fsync: the disk full", &fsyncs, ENOSPC},
        {"fsync: over the quota", &fsyncs, EDQUOT},
        {"fsync: an I/O error", &fsyncs, EIO},
        {"close", &closes, EIO},
        {"rename", &renames, EIO},
        {"the new name's rename", &noreplace_renames, EIO},
    };
    for (bool old : {true, false}) {
        SCOPED_TRACE(old ? "a replacement" : "a new file, durable");
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            std::filesystem::remove(at("file"));
            if (old)
                put("old");
            int fd = output::open(at("file").c_str(), true);
            ASSERT_GE(fd, 0);
            EXPECT_EQ(host::write_some(fd, "new", 3), 3);
            *c.calls = {1, c.err};
            const output::Placed placed = output::finish(fd, !old);
            if (c.calls == &closes)
                __real_close(fd);
            const bool reached = c.calls->n == 0;
            *c.calls = {};
            if (!reached) // a call that this kind of output does not make
                continue;
            EXPECT_EQ(placed, output::Placed::no);
            EXPECT_EQ(bytes(), old ? "old" : "<missing file>");
            EXPECT_EQ(names(), old ? std::vector<std::string>{"file"} : std::vector<std::string>{})
                << "no temporary file left";
        }
    }
    // Written in place (the file has another link), durable.
    std::filesystem::remove(at("file"));
    put("old");
    ASSERT_EQ(::link(at("file").c_str(), at("other").c_str()), 0);
    for (Failures* calls : {&fsyncs, &closes}) {
        int fd = output::open(at("file").c_str(), true);
        ASSERT_GE(fd, 0);
        *calls = {1, EIO};
        EXPECT_EQ(output::finish(fd, true), output::Placed::no);
        EXPECT_EQ(calls->n, 0);
        if (calls == &closes)
            __real_close(fd);
    }
}

// A file that cannot be synced (EINVAL, EROFS: a kind of file that takes
// no sync) counts as synced.
TEST_F(PosixHost, FileThatTakesNoSyncCountsAsSynced) {
    for (int err : {EINVAL, EROFS}) {
        SCOPED_TRACE(std::strerror(err));
        std::filesystem::remove(at("file"));
        fsyncs = {1, err};
        EXPECT_EQ(make("file", "new", true), output::Placed::yes);
        EXPECT_EQ(fsyncs.n, 0) << "the file was to be synced";
        EXPECT_EQ(bytes(), "new");
    }
}

// No room for the replacement (a full disk, no descriptor left, an I/O
// error) refuses the output, the old file untouched: it is not written in
// place for that.
TEST_F(PosixHost, ReplacementWithoutRoomRefusesTheOutput) {
    for (int err : {ENOSPC, EMFILE, EIO}) {
        SCOPED_TRACE(std::strerror(err));
        put("old");
        temp_makes = {1, err};
        EXPECT_EQ(output::open(at("file").c_str(), true), -1);
        EXPECT_EQ(bytes(), "old");
        EXPECT_EQ(names(), std::vector<std::string>{"file"});
    }
}

// Where the new file cannot have the old one's owner or group, the old
// file is written in place, the same file.
TEST_F(PosixHost, OwnerThatCannotBeKeptIsWrittenInPlace) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "skipped: a file of another owner needs root";
    for (int err : {EPERM, EINVAL}) {
        SCOPED_TRACE(std::strerror(err));
        put("old");
        ASSERT_EQ(::chown(at("file").c_str(), 1234, 5678), 0);
        struct stat before {};
        ASSERT_EQ(__real_stat(at("file").c_str(), &before), 0);
        fchowns = {1, err};
        EXPECT_EQ(make("file", "new"), output::Placed::yes);
        struct stat after {};
        ASSERT_EQ(__real_stat(at("file").c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "written in place";
        EXPECT_EQ(bytes(), "new");
    }
}

// Where the kernel tells no mount, a file mounted over its name shows only
// by a device other than its directory's, numbered higher or lower: it is
// written in place, as no rename could replace it.
TEST_F(PosixHost, MountOverTheNameToldByTheDeviceIsWrittenInPlace) {
    for (int delta : {1, -1, 0}) {
        SCOPED_TRACE(delta);
        put("old");
        struct stat before {};
        ASSERT_EQ(__real_stat(at("file").c_str(), &before), 0);
        mount_id_calls = {1, ENOSYS};
        shifted_path = dir_.path() + "/.";
        shift = delta;
        EXPECT_EQ(make("file", "new"), output::Placed::yes);
        struct stat after {};
        ASSERT_EQ(__real_stat(at("file").c_str(), &after), 0);
        EXPECT_EQ(after.st_ino == before.st_ino, delta != 0)
            << (delta != 0 ? "written in place" : "replaced");
        EXPECT_EQ(bytes(), "new");
    }
}

// A new file is made beside its name and given the name at the end, only
// where the name is still free. Where the rename that refuses to replace is
// not to be had, a hard link does it; where hard links are not to be had
// either, a rename once the name is seen to be free. A link that answered
// EEXIST having been made is a success.
TEST_F(PosixHost, NewFileIsGivenItsNameWithoutReplacingAnything) {
    struct Case {
        const char* what;
        Failures renameat2s;
        Failures linkings;
        bool linked_anyway;
    };
    const Case cases[] = {
        {"renamed, refusing to replace", {}, {}, false},
        {"no such rename: linked", {1, EINVAL}, {}, false},
        {"no such rename on this file system: linked", {1, EOPNOTSUPP}, {}, false},
        {"no such call: linked", {1, ENOSYS}, {}, false},
        {"linked, the answer lost", {1, EINVAL}, {}, true},
        {"no hard links either: renamed", {1, EINVAL}, {1, EPERM}, false},
        {"no hard links on this file system: renamed", {1, EINVAL}, {1, EOPNOTSUPP}, false},
        {"no hard links on this system: renamed", {1, EINVAL}, {1, ENOSYS}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(at("file"));
        int fd = output::open(at("file").c_str(), false);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(names().size(), 1u);
        EXPECT_EQ(names()[0].rfind(".prixfer-", 0), 0u) << "the new file is beside its name";
        EXPECT_EQ(host::write_some(fd, "new", 3), 3);
        noreplace_renames = c.renameat2s;
        links = c.linkings;
        link_made_anyway = c.linked_anyway;
        EXPECT_EQ(output::finish(fd, false), output::Placed::yes);
        EXPECT_EQ(noreplace_renames.n, 0);
        EXPECT_EQ(links.n, 0);
        EXPECT_EQ(bytes(), "new");
        EXPECT_EQ(names(), std::vector<std::string>{"file"}) << "no temporary file left";
    }
}

// Another file that has taken the name meanwhile keeps it, however the name
// is given: the new file goes, and the run fails. Any other failure of the
// final step fails it too.
TEST_F(PosixHost, NameTakenMeanwhileKeepsItsFile) {
    struct Case {
        const char* what;
        Failures renameat2s;
        Failures linkings;
        bool taken;
    };
    const Case cases[] = {
        {"renamed, refusing to replace", {}, {}, true},
        {"linked", {1, EINVAL}, {}, true},
        {"renamed once seen free", {1, EINVAL}, {1, EPERM}, true},
        {"the rename fails", {1, EIO}, {}, false},
        {"the link fails", {1, EINVAL}, {1, EIO}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(at("file"));
        int fd = output::open(at("file").c_str(), false);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(host::write_some(fd, "new", 3), 3);
        if (c.taken)
            put("another run's");
        noreplace_renames = c.renameat2s;
        links = c.linkings;
        EXPECT_EQ(output::finish(fd, false), output::Placed::no);
        EXPECT_EQ(bytes(), c.taken ? "another run's" : "<missing file>");
        EXPECT_EQ(names(), c.taken ? std::vector<std::string>{"file"} : std::vector<std::string>{})
            << "no temporary file left";
    }
    // Taken before the open, where no replacement was agreed to.
    put("another run's");
    EXPECT_EQ(output::open(at("file").c_str(), false), -1);
    EXPECT_EQ(bytes(), "another run's");
}

// Where the directory refuses the new file's name but may take the name
// itself, the name is created at the open, as it is; removed again only
// while the name still shows that file. Any other failure to make the new
// file refuses the output, with nothing made.
TEST_F(PosixHost, NewFileThatCannotBeMadeBesideItsName) {
    for (int err : {EINVAL, EILSEQ, EACCES, EPERM}) {
        SCOPED_TRACE(std::strerror(err));
        std::filesystem::remove(at("file"));
        creating_opens = {1, err};
        int fd = output::open(at("file").c_str(), false);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(names(), std::vector<std::string>{"file"}) << "created under its name";
        EXPECT_EQ(host::write_some(fd, "new", 3), 3);
        EXPECT_EQ(output::finish(fd, false), output::Placed::yes);
        EXPECT_EQ(bytes(), "new");

        // Discarded: removed while it is the file made; another file that
        // has taken the name since stays.
        std::filesystem::remove(at("file"));
        creating_opens = {1, err};
        fd = output::open(at("file").c_str(), false);
        ASSERT_GE(fd, 0);
        output::discard(fd);
        EXPECT_EQ(names(), std::vector<std::string>{});
        creating_opens = {1, err};
        fd = output::open(at("file").c_str(), false);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::unlink(at("file").c_str()), 0);
        put("another run's");
        output::discard(fd);
        EXPECT_EQ(bytes(), "another run's");
    }
    for (int err : {ENOSPC, EDQUOT, EMFILE, EIO, EROFS}) {
        SCOPED_TRACE(std::strerror(err));
        std::filesystem::remove(at("file"));
        creating_opens = {1, err};
        EXPECT_EQ(output::open(at("file").c_str(), false), -1);
        EXPECT_EQ(names(), std::vector<std::string>{}) << "nothing made";
    }
    // The name refused as well; or created, but without the status that
    // would tell it from another file later: removed again at once.
    std::filesystem::remove(at("file"));
    creating_opens = {2, EACCES};
    EXPECT_EQ(output::open(at("file").c_str(), false), -1);
    EXPECT_EQ(creating_opens.n, 0) << "the name was to be created";
    creating_opens = {1, EACCES};
    fstats = {1, EIO};
    EXPECT_EQ(output::open(at("file").c_str(), false), -1);
    EXPECT_EQ(fstats.n, 0) << "the status was to be read";
    EXPECT_EQ(names(), std::vector<std::string>{}) << "nothing left";
}

// A name created as it is, complete once its last close has returned: an
// ending signal that comes then no longer removes it. In a child, whose
// signals the program handles, and which the signal ends.
TEST_F(PosixHost, CreatedNameCompleteAtItsCloseIsNotRemovedByASignal) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        set_up_process();
        creating_opens = {1, EACCES}; // the hidden file refused: the name created
        int fd = output::open(at("file").c_str(), false);
        if (fd < 0 || host::write_some(fd, "new", 3) != 3)
            child_exit(2);
        signal_after_close_of = fd;
        signal_after_close = SIGTERM;
        output::finish(fd, false);
        child_exit(3); // the signal, held until the file was in place, ends it first
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
    EXPECT_EQ(bytes(), "new");
    EXPECT_EQ(names(), std::vector<std::string>{"file"});
}

// A dangling link, its text relative or absolute: the file that it names
// is made, and the link stays.
TEST_F(PosixHost, DanglingLinkMakesTheFileItNames) {
    for (const std::string& text : {std::string("file"), at("file")}) {
        SCOPED_TRACE(text);
        std::filesystem::remove(at("file"));
        std::filesystem::remove(at("link"));
        ASSERT_EQ(::symlink(text.c_str(), at("link").c_str()), 0);
        EXPECT_EQ(make("link", "new"), output::Placed::yes);
        EXPECT_EQ(bytes(), "new");
        EXPECT_TRUE(std::filesystem::is_symlink(at("link")));
    }
}

// A hidden name that is taken already is someone else's file: another is
// drawn; a new file whose every draw is taken is refused.
TEST_F(PosixHost, NewFileDrawsAgainForAHiddenNameTaken) {
    dir_.write(".prixfer-aaaaaa", "someone else's"); // the name of bits 0
    zero_entropy = 1;
    EXPECT_EQ(make("file", "new"), output::Placed::yes);
    EXPECT_EQ(zero_entropy, 0);
    EXPECT_EQ(bytes(), "new");
    zero_entropy = 100;
    EXPECT_EQ(output::open(at("second").c_str(), false), -1);
    EXPECT_EQ(zero_entropy, 0) << "drawn 100 times";
    EXPECT_EQ(names(), (std::vector<std::string>{".prixfer-aaaaaa", "file"}));
    EXPECT_EQ(dir_.read(".prixfer-aaaaaa"), "someone else's");
}

// A missing name without room beside it for a path of a new file's hidden
// name (see deep_name) gets a new file beside it all the same, made in
// its directory by its short name: nothing under the name itself until
// the file is complete, so that nothing cut can be left there.
TEST_F(PosixHost, NewNameWithoutRoomBesideItIsMadeBesideItAllTheSame) {
    const std::string path = deep_name();
    ASSERT_FALSE(path.empty());
    const std::string dir = path.substr(0, path.size() - 2);
    auto left = [&dir] {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir))
            names.push_back(e.path().filename().string());
        return names;
    };
    int fd = output::open(path.c_str(), false);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(left().size(), 1u);
    EXPECT_EQ(left()[0].rfind(".prixfer-", 0), 0u) << "a hidden file, not the name";
    EXPECT_EQ(host::write_some(fd, "new", 3), 3);
    EXPECT_EQ(output::finish(fd, false), output::Placed::yes);
    EXPECT_EQ(left(), std::vector<std::string>{"f"});
    EXPECT_EQ(std::filesystem::file_size(path), 3u);
}

// Where the system gives no entropy, the letters of a new file's hidden
// name come from the clock and the process: drawn again, they differ.
TEST_F(PosixHost, RandomBitsWithoutEntropyComeFromTheClock) {
    getentropies = {2, ENOSYS};
    const std::uint64_t first = host::random_bits();
    const std::uint64_t second = host::random_bits();
    EXPECT_EQ(getentropies.n, 0) << "the entropy was asked for";
    EXPECT_NE(first, second);
    getentropies = {1, ENOSYS};
    EXPECT_EQ(make("file", "new"), output::Placed::yes);
    EXPECT_EQ(bytes(), "new");
}

// The null device is told by its device number: not by being a device (a
// terminal is one too), and not where either status is unknown.
TEST_F(PosixHost, NullDeviceIsToldByItsDeviceNumber) {
    put("abc");
    int file = host::open_read_fd(at("file").c_str());
    int null = ::open("/dev/null", O_RDONLY);
    int master = -1;
    int slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    EXPECT_FALSE(host::is_null_device(file));
    EXPECT_FALSE(host::is_null_device(slave));
    EXPECT_TRUE(host::is_null_device(null));
    fstats = {1, EIO};
    EXPECT_FALSE(host::is_null_device(null));
    stats = {1, EIO};
    EXPECT_FALSE(host::is_null_device(null));
    for (int fd : {file, null, slave, master})
        ::close(fd);
}

// A file put under the name after the open: a replacement is not renamed
// over it, and a file that would be written in place is not written once
// the name no longer names it. Either fails, and both files stay.
TEST_F(PosixHost, FileDisplacedAfterTheOpenIsNeitherReplacedNorWritten) {
    auto displace = [this] {
        dir_.write("other", "another file");
        ASSERT_EQ(::rename(at("other").c_str(), at("file").c_str()), 0);
    };
    // At the check just after the open, for a file to replace and for one
    // with another link, which would be written in place.
    for (bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "another link" : "a file to replace");
        std::filesystem::remove(at("second"));
        put("old prices");
        if (linked) {
            ASSERT_EQ(::link(at("file").c_str(), at("second").c_str()), 0);
        }
        before_stat_of = at("file");
        before_stat = displace;
        EXPECT_EQ(output::open(at("file").c_str(), true), -1);
        EXPECT_TRUE(before_stat_of.empty()) << "the name was checked";
        EXPECT_EQ(bytes(), "another file");
        if (linked) {
            EXPECT_EQ(dir_.read("second"), "old prices") << "the displaced file is not written";
        }
        EXPECT_EQ(names(), linked ? (std::vector<std::string>{"file", "second"})
                                  : std::vector<std::string>{"file"});
    }
    // Before the rename at the end.
    std::filesystem::remove(at("second"));
    put("old prices");
    int fd = output::open(at("file").c_str(), true);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(host::write_some(fd, "new", 3), 3);
    displace();
    EXPECT_EQ(output::finish(fd, false), output::Placed::no);
    EXPECT_EQ(bytes(), "another file");
    EXPECT_EQ(names(), std::vector<std::string>{"file"}) << "no temporary file left";
}

// Once the file is in place, a directory that cannot be synced is said as
// it is: in place, not synced. A directory that cannot be read is synced
// through its file system (above); any other failure to open it is this.
TEST_F(PosixHost, DirectoryNotSyncedOnceTheFileIsInPlace) {
    for (bool old : {true, false}) {
        SCOPED_TRACE(old ? "a replacement" : "a new file, durable");
        for (int err : {EIO, ENOMEM, EMFILE}) {
            SCOPED_TRACE(std::strerror(err));
            std::filesystem::remove(at("file"));
            if (old)
                put("old");
            directory_opens = {1, err};
            EXPECT_EQ(make("file", "new", !old), output::Placed::unsynced);
            EXPECT_EQ(directory_opens.n, 0) << "the directory was to be opened";
            EXPECT_EQ(bytes(), "new");
            EXPECT_EQ(names(), std::vector<std::string>{"file"});
        }
    }
}

// Times in whole seconds, or a change a moment ago, cannot tell a rewrite
// at the same size: the bytes are then read again before the input goes.
TEST_F(PosixHost, RewriteThatTheTimesMissIsFoundInTheBytes) {
    const std::string text = std::string(3 * block_size + 100, 'a') + "\n";
    put(text);
    // Changed a moment ago: the times may not have moved since.
    int fd = host::open_read_fd(at("file").c_str());
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(host::times_may_miss_changes(fd));
    // Changed long ago, in whole seconds.
    struct timespec long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::futimens(fd, long_ago), 0);
    whole_second_fstats = 1;
    EXPECT_TRUE(host::times_may_miss_changes(fd));
    // Changed long ago, to the nanosecond: the times tell, but those of a
    // file system of the network come from its server, and a file system
    // that is not told may be one.
    struct TimesCase {
        const char* what;
        Failures failing_fstatfs;
        unsigned long type;
        Failures failing_fstat;
        bool may_miss;
    };
    const TimesCase times_cases[] = {
        {"on a local disk", {}, 0, {}, false},
        {"over NFS", {}, 0x6969, {}, true},
        {"in user space", {}, 0x65735546, {}, true},
        {"on a file system not told", {1, ENOSYS}, 0, {}, true},
        {"without the file's status", {}, 0, {1, EIO}, true},
    };
    for (const TimesCase& c : times_cases) {
        SCOPED_TRACE(c.what);
        long_ago_fstats = 1;
        fstatfss = c.failing_fstatfs;
        file_system_type = c.type;
        fstats = c.failing_fstat;
        EXPECT_EQ(host::times_may_miss_changes(fd), c.may_miss);
        file_system_type = 0;
    }
    EXPECT_TRUE(host::close_fd(fd));

    struct Case {
        const char* what;
        std::function<void()> change; // after the input was read
        Failures failing_reads;
        bool unchanged;
    };
    const Case cases[] = {
        {"unchanged", [] {}, {}, true},
        {"a byte rewritten in place",
         [this] {
             int w = ::open(at("file").c_str(), O_WRONLY);
             EXPECT_EQ(::pwrite(w, "b", 1, static_cast<off_t>(block_size + 7)), 1);
             ::close(w);
         },
         {},
         false},
        {"its last byte rewritten",
         [&] {
             int w = ::open(at("file").c_str(), O_WRONLY);
             EXPECT_EQ(::pwrite(w, "x", 1, static_cast<off_t>(text.size() - 1)), 1);
             ::close(w);
         },
         {},
         false},
        {"cut short", [&] { EXPECT_EQ(::truncate(at("file").c_str(), 10), 0); }, {}, false},
        {"the second read fails", [] {}, {1, EIO}, false},
    };
    const int free_fd = next_fd();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put(text);
        auto f = std::make_unique<File>();
        ASSERT_TRUE(open_read(*f, at("file").c_str()));
        watch_content(*f);
        std::array<char, 120> line;
        while (read_line(*f, line) != 0) {
        }
        EXPECT_TRUE(close(*f));
        c.change();
        preads = c.failing_reads;
        EXPECT_EQ(content_unchanged(*f), c.unchanged);
        EXPECT_EQ(next_fd(), free_fd) << "the second descriptor closed";
    }
}

} // namespace
} // namespace prixfer::platform
