// How the POSIX host puts a price file in place (src/platform/output.cpp
// over src/platform/posix/files.cpp): synced, renamed over the old file
// under its lock, or given its name without replacing anything, its
// directory synced; and every step of it failing.
#include "platform/posix/host_fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace prixfer::platform {
namespace {

using namespace posix_test;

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

} // namespace
} // namespace prixfer::platform
