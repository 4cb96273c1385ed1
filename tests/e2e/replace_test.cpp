// A replacement: the old price file stays until the new one is complete,
// and the new one takes its place as it stood: its mode, its owner and
// group, its links and its mount; where it cannot, the old file is
// written in place.
#include "file_checks.h"
#include "run_program.h"
#include "support/inputs.h"
#include "support/texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace e2e {
namespace {

TEST(Replace, ReplacementKeepsTheModeAndTheLink) {
    struct Case {
        const char* what;
        std::function<void(const TempDir&)> setup;
        std::string target; // the file that gets the prices
        bool old;           // the target held old prices
    };
    const std::vector<Case> cases = {
        {"permission bits 0604",
         [](const TempDir& d) {
             d.write("QUOTES.PX", old_px);
             ASSERT_EQ(::chmod(d.at("QUOTES.PX").c_str(), 0604), 0);
         },
         "QUOTES.PX", true},
        {"a symbolic link into another directory",
         [](const TempDir& d) {
             d.write("data/REAL.PX", old_px);
             ASSERT_EQ(::chmod(d.at("data/REAL.PX").c_str(), 0640), 0);
             ASSERT_EQ(::symlink("data/REAL.PX", d.at("QUOTES.PX").c_str()), 0);
         },
         "data/REAL.PX", true},
        {"a dangling symbolic link",
         [](const TempDir& d) {
             ASSERT_EQ(::symlink("data/MADE.PX", d.at("QUOTES.PX").c_str()), 0);
         },
         "data/MADE.PX", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.make_dir("data");
        dir.write("QUOTES.RAW", lots_in);
        c.setup(dir);
        const auto before = entries(dir);
        struct stat old_st {};
        if (c.old) {
            ASSERT_EQ(::stat(dir.at(c.target).c_str(), &old_st), 0);
        }
        const std::string link = link_text(dir, "QUOTES.PX");
        Launch s;
        s.args = {"QUOTES.RAW"};
        s.keys = "y";
        Running prog(dir, s);
        ASSERT_TRUE(prog.read_out(256 * 1024));
        if (c.old) {
            expect_bytes(dir, c.target, old_px, "the old file while the run goes on");
        }
        expect_only_hidden_new_entries(dir, before, {c.target});
        Outcome r = prog.finish();
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "Y");
        expect_bytes(dir, c.target, lots_out);
        EXPECT_EQ(link_text(dir, "QUOTES.PX"), link) << "a link stays one";
        auto after = before;
        if (!c.old)
            after.push_back(c.target);
        std::sort(after.begin(), after.end());
        EXPECT_EQ(entries(dir), after) << "no temporary file left";
        struct stat st {};
        ASSERT_EQ(::stat(dir.at(c.target).c_str(), &st), 0);
        if (c.old) {
            EXPECT_EQ(st.st_mode & 07777, old_st.st_mode & 07777);
        }
    }
}

// A new price file, and the target a dangling link names, get the mode
// that any new file gets there: 0666 less the umask, or what the
// directory's default access list gives.
TEST(Replace, NewFileGetsTheModeOfANewFile) {
    struct Case {
        const char* what;
        mode_t umask;
        bool default_acl;
        mode_t mode;
    };
    const Case cases[] = {
        {"umask 022", 022, false, 0644},
        {"umask 077", 077, false, 0600},
        {"umask 002", 002, false, 0664},
        {"a default access list", 077, true, 0640},
    };
    const bool have_setfacl = std::system("command -v setfacl >/dev/null 2>&1") == 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.make_dir("data");
        if (c.default_acl &&
            (!have_setfacl ||
             std::system(
                 ("setfacl -d -m u::rw,g::r,o::- '" + dir.at("data") + "' 2>/dev/null").c_str()) !=
                 0)) {
            std::printf("[ skipped  ] %s: setfacl is not installed (package acl) or the file "
                        "system takes no access lists\n",
                        c.what);
            continue;
        }
        dir.write("data/QUOTES.RAW", ibm);
        ASSERT_EQ(::symlink("TARGET.PX", dir.at("data/LINK.PX").c_str()), 0);
        const mode_t saved = ::umask(c.umask);
        Launch plain;
        plain.args = {"data/QUOTES.RAW"};
        Outcome made = run(dir, plain);
        Launch through_link;
        through_link.args = {"data/QUOTES.RAW", "data/LINK.PX"};
        through_link.keys = "y";
        Outcome linked = run(dir, through_link);
        ::umask(saved);
        EXPECT_EQ(made.status, 0);
        EXPECT_EQ(linked.status, 0);
        for (const char* name : {"data/QUOTES.PX", "data/TARGET.PX"}) {
            struct stat st {};
            ASSERT_EQ(::stat(dir.at(name).c_str(), &st), 0) << name;
            EXPECT_EQ(st.st_mode & 07777, c.mode) << name;
        }
        expect_bytes(dir, "data/TARGET.PX", ibm_out);
    }
}

// The new file is made with the run's owner and group, or the group of a
// directory that gives its own: where either differs from the old file's,
// the new one is given the old one's, a group above its own or below it.
TEST(Replace, ReplacementKeepsTheOwnerAndTheGroup) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "skipped: giving the old file another owner needs root";
    const uid_t run_uid = ::geteuid();
    const gid_t run_gid = ::getegid();
    struct Case {
        const char* what;
        uid_t uid;
        gid_t gid;
        std::optional<gid_t> dir_group; // a set-group-ID directory's group
    };
    const std::vector<Case> cases = {
        {"another owner and group", 1234, 5678, std::nullopt},
        {"another owner alone", 1234, run_gid, std::nullopt},
        {"a group above the run's", run_uid, run_gid + 5678, std::nullopt},
        {"a group below the directory's", run_uid, run_gid + 100, run_gid + 5678},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.make_dir("data");
        if (c.dir_group) {
            ASSERT_EQ(::chown(dir.at("data").c_str(), run_uid, *c.dir_group), 0);
            ASSERT_EQ(::chmod(dir.at("data").c_str(), 02755), 0);
        }
        dir.write("QUOTES.RAW", lots_in);
        dir.write("data/QUOTES.PX", old_px);
        ASSERT_EQ(::chown(dir.at("data/QUOTES.PX").c_str(), c.uid, c.gid), 0);
        ASSERT_EQ(::chmod(dir.at("data/QUOTES.PX").c_str(), 0640), 0);
        const auto before = entries(dir);
        Launch s;
        s.args = {"QUOTES.RAW", "data/QUOTES.PX"};
        s.keys = "y";
        Running prog(dir, s);
        ASSERT_TRUE(prog.read_out(256 * 1024));
        expect_bytes(dir, "data/QUOTES.PX", old_px, "the old file while the run goes on");
        Outcome r = prog.finish();
        EXPECT_EQ(r.status, 0);
        expect_bytes(dir, "data/QUOTES.PX", lots_out);
        EXPECT_EQ(entries(dir), before) << "no temporary file left";
        struct stat st {};
        ASSERT_EQ(::stat(dir.at("data/QUOTES.PX").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, c.uid);
        EXPECT_EQ(st.st_gid, c.gid);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
    }
}

// Where the new file cannot stand in for the old one, the old one is
// written in place, the same file as before: for a user other than root,
// in a directory that the user may not write, and where the old file's
// owner is another user, whom only root may give a file to. Run as
// nobody where the test is root. A run that hangs is killed at the time
// limit, and fails.
TEST(Replace, ReplacementTheUserCannotMakeIsWrittenInPlace) {
    struct Case {
        const char* what;
        mode_t dir_mode;
        bool other_owner; // the old file another user's, in the run's group
    };
    const std::vector<Case> cases = {
        {"a directory the user may not write", 0555, false},
        {"an owner the user cannot give the file to", 0777, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.make_dir("data");
        dir.write("QUOTES.RAW", ibm);
        dir.write("data/QUOTES.PX", old_px);
        ASSERT_EQ(::chmod(dir.at("QUOTES.RAW").c_str(), 0644), 0);
        ASSERT_EQ(::chmod(dir.at("data/QUOTES.PX").c_str(), 0664), 0);
        Launch s;
        s.args = {"QUOTES.RAW", "data/QUOTES.PX"};
        s.keys = "y";
        s.user = nobody_in(dir);
        if (::geteuid() == 0 && !s.user)
            GTEST_SKIP() << "skipped: the user nobody cannot run the program in " << dir.path();
        const uid_t owner = s.user ? (c.other_owner ? 1234 : s.user->uid) : ::geteuid();
        const gid_t group = s.user ? s.user->gid : ::getegid();
        if (c.other_owner && !s.user)
            GTEST_SKIP() << "skipped: a file of another owner needs root to make";
        ASSERT_EQ(::chown(dir.at("data/QUOTES.PX").c_str(), owner, group), 0);
        struct stat old_st {};
        ASSERT_EQ(::stat(dir.at("data/QUOTES.PX").c_str(), &old_st), 0);
        ASSERT_EQ(::chmod(dir.at("data").c_str(), c.dir_mode), 0);
        Outcome r = run(dir, s);
        ::chmod(dir.at("data").c_str(), 0755);
        EXPECT_EQ(r.out, crlf(std::string(banner) + prompt("data/QUOTES.PX") + "\n" + ibm_echo +
                              summary(1, "data/QUOTES.PX")));
        EXPECT_EQ(r.status, 0);
        expect_bytes(dir, "data/QUOTES.PX", ibm_out);
        EXPECT_EQ(entries(dir), (std::vector<std::string>{"QUOTES.RAW", "data", "data/QUOTES.PX"}))
            << "no temporary file left";
        struct stat st {};
        ASSERT_EQ(::stat(dir.at("data/QUOTES.PX").c_str(), &st), 0);
        EXPECT_EQ(st.st_ino, old_st.st_ino) << "the same file";
        EXPECT_EQ(st.st_uid, owner);
        EXPECT_EQ(st.st_gid, group);
    }
}

// A directory that the user may write and search but not read (mode
// 0333): the price file is made there beside its name, put in place, and
// the directory synced through its file system, for a new name under -D
// and for a replacement, as nobody where the test is root.
TEST(Replace, DirectoryThatCannotBeReadTakesThePriceFile) {
    for (bool old : {false, true}) {
        SCOPED_TRACE(old ? "a replacement" : "a new name, under -D");
        TempDir dir;
        dir.make_dir("data");
        dir.write("data/QUOTES.RAW", ibm);
        ASSERT_EQ(::chmod(dir.at("data/QUOTES.RAW").c_str(), 0666), 0);
        if (old)
            dir.write("data/QUOTES.PX", old_px);
        Launch s;
        s.args = {"data/QUOTES.RAW", "data/QUOTES.PX"};
        if (!old)
            s.args.push_back("-D");
        s.keys = "y";
        s.user = nobody_in(dir);
        if (!s.user)
            GTEST_SKIP() << "skipped: root reads any directory, and the user nobody cannot run "
                            "the program in "
                         << dir.path();
        ASSERT_EQ(::chown(dir.at("data").c_str(), s.user->uid, s.user->gid), 0);
        if (old) {
            ASSERT_EQ(::chown(dir.at("data/QUOTES.PX").c_str(), s.user->uid, s.user->gid), 0);
        }
        ASSERT_EQ(::chown(dir.at("data/QUOTES.RAW").c_str(), s.user->uid, s.user->gid), 0);
        ASSERT_EQ(::chmod(dir.at("data").c_str(), 0333), 0);
        Outcome r = run(dir, s);
        ::chmod(dir.at("data").c_str(), 0755);
        EXPECT_EQ(r.out, crlf(std::string(banner) + (old ? prompt("data/QUOTES.PX") : "") + "\n" +
                              ibm_echo + summary(1, "data/QUOTES.PX")));
        EXPECT_EQ(r.status, 0);
        expect_bytes(dir, "data/QUOTES.PX", ibm_out);
        std::vector<std::string> left = {"data", "data/QUOTES.PX"};
        if (old)
            left.push_back("data/QUOTES.RAW");
        EXPECT_EQ(entries(dir), left) << "no temporary file left";
    }
}

// Renaming would part the links: the file is written where it is.
TEST(Replace, FileWithSeveralLinksIsWrittenInPlace) {
    TempDir dir;
    dir.write("QUOTES.RAW", ibm);
    dir.write("QUOTES.PX", old_px);
    ASSERT_EQ(::link(dir.at("QUOTES.PX").c_str(), dir.at("OTHER.PX").c_str()), 0);
    struct stat old_st {};
    ASSERT_EQ(::stat(dir.at("QUOTES.PX").c_str(), &old_st), 0);
    const auto before = entries(dir);
    Outcome r = run(dir, {"QUOTES.RAW"}, "y");
    EXPECT_EQ(r.out, crlf(std::string(banner) + prompt("QUOTES.PX") + "\n" + ibm_echo +
                          summary(1, "QUOTES.PX")));
    EXPECT_EQ(r.status, 0);
    expect_bytes(dir, "QUOTES.PX", ibm_out);
    expect_bytes(dir, "OTHER.PX", ibm_out, "the other link sees the prices");
    struct stat st {};
    ASSERT_EQ(::stat(dir.at("QUOTES.PX").c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, old_st.st_ino);
    EXPECT_EQ(entries(dir), before);
}

// A file bind-mounted over the price file's name cannot be renamed over:
// it is written where it is, as a file with several links is.
TEST(Replace, FileMountedOverThePriceFileIsWrittenInPlace) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "skipped: a bind mount needs root";
    TempDir dir;
    dir.make_dir("data");
    dir.write("QUOTES.RAW", ibm);
    dir.write("QUOTES.PX", old_px);
    dir.write("data/BOUND.PX", old_px);
    const std::pair<std::string, std::string> bound{dir.at("data/BOUND.PX"), dir.at("QUOTES.PX")};
    if (!can_enter([&] { return enter_bound(bound.first, bound.second); }))
        GTEST_SKIP() << "skipped: a private mount namespace or a bind mount is not allowed here";
    auto after = entries(dir);
    after.erase(std::find(after.begin(), after.end(), "QUOTES.RAW"));
    Launch s;
    s.args = {"-D", "QUOTES.RAW"};
    s.keys = "y";
    s.enter = [bound] { return enter_bound(bound.first, bound.second); };
    Outcome r = run(dir, s);
    EXPECT_EQ(r.out, crlf(std::string(banner) + prompt("QUOTES.PX") + "\n" + ibm_echo +
                          summary(1, "QUOTES.PX")));
    EXPECT_EQ(r.err, "Y");
    EXPECT_EQ(r.status, 0);
    expect_bytes(dir, "data/BOUND.PX", ibm_out, "the file mounted over the name");
    expect_bytes(dir, "QUOTES.PX", old_px, "the file under the mount, out of the run's sight");
    EXPECT_EQ(entries(dir), after) << "no temporary file left; the input deleted";
}

// The output's name made a link to the input while the question waits for
// its key, by a hard link or a symbolic one: the run refuses it as the
// input file, and the input is neither emptied nor replaced nor deleted.
// The name is changed once the question is out, before the key is sent.
TEST(Replace, OutputRelinkedToTheInputDuringTheQuestionIsRefused) {
    struct Case {
        const char* what;
        int (*relink)(const char*, const char*);
    };
    const Case cases[] = {{"a hard link", ::link}, {"a symbolic link", ::symlink}};
    for (const Case& c : cases)
        for (bool delete_input : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (delete_input ? ", -D" : ""));
            TempDir dir;
            dir.write("IN.RAW", ibm);
            dir.write("OUT.PX", old_px);
            Launch s;
            s.args = {"IN.RAW", "OUT.PX"};
            if (delete_input)
                s.args.push_back("-D");
            s.keys = "y";
            s.keys_held = true;
            Running prog(dir, s);
            const std::string asked = crlf(std::string(banner) + prompt("OUT.PX"));
            ASSERT_TRUE(prog.read_out(asked.size()));
            ASSERT_EQ(std::remove(dir.at("OUT.PX").c_str()), 0);
            const std::string target = c.relink == ::symlink ? "IN.RAW" : dir.at("IN.RAW");
            ASSERT_EQ(c.relink(target.c_str(), dir.at("OUT.PX").c_str()), 0);
            prog.release_keys();
            Outcome r = prog.finish();
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, asked + crlf("\nOutput file is the input file: OUT.PX.\n"));
            EXPECT_EQ(dir.read("IN.RAW"), ibm);
            EXPECT_EQ(dir.read("OUT.PX"), ibm) << "through the link, the input itself";
        }
}

// Two runs asked about one price file at once, their keys sent one after
// the other: the first replaces it (or, for a file with another link,
// writes it in place); the second finds no longer the file its user was
// asked about, another run's prices there, and is refused at its open,
// its input kept, the first run's prices standing.
TEST(Replace, SecondRunAskedAboutAFileAnotherRunHasReplacedSinceIsRefused) {
    for (bool in_place : {false, true}) {
        SCOPED_TRACE(in_place ? "a file with a second link, written in place" : "a replacement");
        TempDir dir;
        dir.write("A.RAW", ibm);
        dir.write("B.RAW", xom);
        dir.write("T.PX", old_px);
        if (in_place) {
            ASSERT_EQ(::link(dir.at("T.PX").c_str(), dir.at("LINK.PX").c_str()), 0);
        }
        auto launch = [](const char* input) {
            Launch s;
            s.args = {"-D", input, "T.PX"};
            s.keys = "y";
            s.keys_held = true;
            return s;
        };
        Running first(dir, launch("A.RAW"));
        Running second(dir, launch("B.RAW"));
        const std::string asked = crlf(std::string(banner) + prompt("T.PX"));
        ASSERT_TRUE(first.read_out(asked.size()));
        ASSERT_TRUE(second.read_out(asked.size()));
        first.release_keys();
        Outcome a = first.finish();
        EXPECT_EQ(a.status, 0);
        EXPECT_EQ(a.out, asked + crlf("\n" + ibm_echo + summary(1, "T.PX")));
        second.release_keys();
        Outcome b = second.finish();
        EXPECT_EQ(b.status, 1);
        EXPECT_EQ(b.out, asked + crlf("\nCan't open output file: T.PX.\n"));
        EXPECT_EQ(dir.read("T.PX"), ibm_out) << "the first run's prices";
        EXPECT_EQ(dir.read("B.RAW"), xom) << "the second run's input kept";
        EXPECT_FALSE(dir.has("A.RAW"));
    }
}

// Another program's flock of the price file, exclusive (flock(1) around
// the run) or shared (a reader), is not this program's lock: the file is
// replaced, or written in place, as without it.
TEST(Replace, OtherProgramsFlockOfThePriceFileDoesNotStopTheRun) {
    for (int how : {LOCK_EX, LOCK_SH})
        for (bool in_place : {false, true}) {
            SCOPED_TRACE(std::string(how == LOCK_EX ? "an exclusive flock" : "a shared flock") +
                         (in_place ? ", written in place" : ", a replacement"));
            TempDir dir;
            dir.write("IN.RAW", ibm);
            dir.write("OUT.PX", old_px);
            if (in_place) {
                ASSERT_EQ(::link(dir.at("OUT.PX").c_str(), dir.at("LINK.PX").c_str()), 0);
            }
            const int held = ::open(dir.at("OUT.PX").c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(held, 0);
            ASSERT_EQ(::flock(held, how | LOCK_NB), 0);
            Outcome r = run(dir, {"-D", "IN.RAW", "OUT.PX"}, "y");
            ::close(held);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out, crlf(std::string(banner) + prompt("OUT.PX") + "\n" + ibm_echo +
                                  summary(1, "OUT.PX")));
            EXPECT_EQ(dir.read("OUT.PX"), ibm_out);
            EXPECT_FALSE(dir.has("IN.RAW"));
        }
}

} // namespace
} // namespace e2e
