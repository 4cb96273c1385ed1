// Which way the POSIX host makes a price file (src/platform/output.cpp over
// src/platform/posix/files.cpp): a new file beside a missing name, the name
// created, a replacement, a file written in place, a dangling link's
// target, a refusal; and the calls of each that fail or are interrupted.
#include "platform/posix/host_fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace prixfer::platform {
namespace {

using namespace posix_test;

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

// Where the directory refuses the new file's name but may take the name
// itself, the name is created at the open, as it is; removed again only
// while the name still shows that file. Any other failure to make the new
// file refuses the output, with nothing made.
TEST_F(PosixHost, NewFileThatCannotBeMadeBesideItsName) {
    for (int err : {EINVAL, EILSEQ, EACCES, EPERM, ENAMETOOLONG}) {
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

// A dangling link whose target has no path to make a file at (its text
// after the link's directory too long for a path, or a name that ends in
// a slash) is refused, and nothing is made.
TEST_F(PosixHost, DanglingLinkToNoPathIsRefused) {
    const std::string deep = deep_name();
    ASSERT_FALSE(deep.empty());
    struct Case {
        const char* what;
        std::string link;
        std::string text;
    };
    const Case cases[] = {
        {"a path too long", deep, std::string(100, 'x')},
        {"a name that ends in a slash", at("link"), "missing/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto entries = [&c] {
            std::size_t n = 0;
            for (const auto& e :
                 std::filesystem::directory_iterator(c.link.substr(0, c.link.rfind('/'))))
                n += e.path().empty() ? 0 : 1;
            return n;
        };
        const std::size_t before = entries();
        ASSERT_EQ(::symlink(c.text.c_str(), c.link.c_str()), 0);
        EXPECT_EQ(output::open(c.link.c_str(), true), -1);
        EXPECT_TRUE(std::filesystem::is_symlink(c.link));
        EXPECT_EQ(entries(), before + 1) << "nothing made beside the link";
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

} // namespace
} // namespace prixfer::platform
