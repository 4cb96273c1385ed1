// -D: only an input read whole and still the file of that name is
// deleted; one changed during the run, one that is no regular file, and
// one rewritten within the second that its times keep, stay.
#include "file_checks.h"
#include "run_program.h"
#include "support/inputs.h"
#include "support/texts.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace e2e {
namespace {

TEST(Delete, InputChangedDuringTheRunIsKept) {
    struct Case {
        const char* what;
        std::string typed;
        std::string file;  // the input's entry
        std::string shown; // as the message names it
        std::string out_name;
        // Done while the run waits for its reader; the bytes appended.
        std::function<std::string(const TempDir&, Running&)> change;
        std::string after; // the input's bytes after the run
    };
    auto append = [](const TempDir& d, const std::string& file, const std::string& bytes) {
        int fd = ::open(d.at(file).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
    };
    const std::string three = many(xom, 3);
    const std::vector<Case> cases = {
        // A capture program adding quotes as they come, twice.
        {"quotes appended", "quotes", "quotes.RAW", "quotes.RAW", "QUOTES.PX",
         [&](const TempDir& d, Running& prog) {
             append(d, "quotes.RAW", three);
             prog.read_out(prog.out().size() + 65536);
             append(d, "quotes.RAW", three);
             return three + three;
         },
         lots_in + three + three},
        {"another file moved onto the name", "Quotes.raw", "Quotes.raw", "Quotes.raw", "QUOTES.PX",
         [&](const TempDir& d, Running&) {
             d.write("Quotes.new", three);
             EXPECT_EQ(::rename(d.at("Quotes.new").c_str(), d.at("Quotes.raw").c_str()), 0);
             return std::string();
         },
         three},
        // The same size: only the times tell.
        {"its first quote rewritten in place", "sub/In", "sub/In.RAW", "sub/In.RAW", "sub/IN.PX",
         [&](const TempDir& d, Running&) {
             pause_ms(20);
             int fd = ::open(d.at("sub/In.RAW").c_str(), O_WRONLY | O_CLOEXEC);
             EXPECT_EQ(::pwrite(fd, xom.data(), xom.size(), 0), static_cast<ssize_t>(xom.size()));
             ::close(fd);
             return std::string();
         },
         xom + lots_in.substr(xom.size())},
    };
    ASSERT_EQ(xom.size(), ibm.size());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.make_dir("sub");
        dir.write(c.file, lots_in);
        Launch s;
        s.args = {"-D", c.typed};
        Running prog(dir, s);
        ASSERT_TRUE(prog.read_out(1));
        const std::string appended = c.change(dir, prog);
        Outcome r = prog.finish();
        // The quotes appended before the reading reached the end are read.
        const std::string prices = dir.read(c.out_name);
        ASSERT_GE(prices.size(), lots_out.size());
        const std::size_t read_more = (prices.size() - lots_out.size()) / xom_out.size();
        EXPECT_LE(read_more * xom.size(), appended.size());
        const auto more = static_cast<int>(read_more);
        EXPECT_TRUE(prices == lots_out + many(xom_out, more))
            << c.out_name << " has " << prices.size() << " bytes";
        const std::string expected =
            crlf(std::string(banner) + "\n" + lots_echo + many(xom_echo, more) +
                 summary(lots + more, c.out_name) +
                 "Input file changed during conversion, not deleted: " + c.shown + ".\n");
        EXPECT_TRUE(r.out == expected)
            << "standard output ends "
            << testing::PrintToString(
                   r.out.substr(r.out.size() - std::min<std::size_t>(r.out.size(), 160)));
        EXPECT_EQ(r.status, 1);
        expect_bytes(dir, c.file, c.after, "the input is kept");
    }
}

// A named pipe or a device has no size to compare and nothing to delete:
// it is kept, as a changed input is.
TEST(Delete, InputThatIsNoRegularFileIsKept) {
    struct Case {
        const char* what;
        std::function<bool(const TempDir&)> make; // false: cannot be made here
    };
    const Case cases[] = {
        {"a named pipe whose writer sends nothing",
         [](const TempDir& d) { return ::mkfifo(d.at("f.raw").c_str(), 0644) == 0; }},
        // The null device's numbers, as a node of the test's own.
        {"a device node",
         [](const TempDir& d) {
             if (::mknod(d.at("f.raw").c_str(), S_IFCHR | 0644, ::makedev(1, 3)) != 0)
                 return false;
             int fd = ::open(d.at("f.raw").c_str(), O_RDONLY | O_CLOEXEC);
             ::close(fd);
             return fd >= 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        if (!c.make(dir)) {
            std::printf("[ skipped  ] %s: cannot be made here (%s)\n", c.what,
                        std::strerror(errno));
            continue;
        }
        Launch s;
        s.args = {"-D", "f.raw"};
        Running prog(dir, s);
        struct stat st {};
        ASSERT_EQ(::lstat(dir.at("f.raw").c_str(), &st), 0);
        if (S_ISFIFO(st.st_mode)) {
            // The writer opens and leaves at once.
            int fd = -1;
            for (int i = 0; i < 2000 && fd < 0; ++i) {
                fd = ::open(dir.at("f.raw").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd < 0)
                    pause_ms(5);
            }
            ASSERT_GE(fd, 0) << "the run did not open the pipe";
            ::close(fd);
        }
        Outcome r = prog.finish();
        EXPECT_EQ(r.out, crlf(std::string(banner) + "\n" + summary(0, "F.PX") +
                              "Input file changed during conversion, not deleted: f.raw.\n"));
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(dir.has("f.raw")) << "the input is kept";
        expect_bytes(dir, "F.PX", "");
    }
}

// On a file system that keeps whole seconds, a quote rewritten in place
// within the second of the input's last write leaves its size and times as
// they were: only its bytes, read again, tell. The run is held after its
// last read by a price file that is a named pipe, read only once the
// input has been rewritten.
TEST(Delete, RewriteThatTheTimesMissIsKept) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "skipped: mounting a file system of whole seconds needs root";
    TempDir dir;
    const std::string image = dir.at("image");
    const std::string mnt = dir.at("mnt");
    dir.make_dir("mnt");
    const std::string make =
        "truncate -s 8M '" + image + "' && mkfs.ext4 -q -F -I 128 '" + image + "' >/dev/null 2>&1";
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        std::system(make.c_str()) != 0 ||
        std::system(("mount -o loop '" + image + "' '" + mnt + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "skipped: no loop-mounted ext4 with 128-byte inodes here";
    struct Unmount {
        std::string at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{mnt};
    // More prices than a pipe holds, fewer than the program's buffer: all
    // of them go out at the end, after the last read.
    constexpr int quotes = 6000;
    const std::string input = many(ibm, quotes);
    const std::string rewritten = xom + input.substr(xom.size());
    bool within_the_second = false;
    for (int attempt = 0; attempt < 5 && !within_the_second; ++attempt) {
        SCOPED_TRACE(attempt);
        ::unlink(dir.at("mnt/IN.RAW").c_str());
        ::unlink(dir.at("mnt/OUT.PX").c_str());
        ASSERT_EQ(::mkfifo(dir.at("mnt/OUT.PX").c_str(), 0644), 0);
        int prices = ::open(dir.at("mnt/OUT.PX").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(prices, 0);
        dir.write("mnt/IN.RAW", input);
        struct stat written {};
        ASSERT_EQ(::stat(dir.at("mnt/IN.RAW").c_str(), &written), 0);
        ASSERT_EQ(written.st_mtim.tv_nsec, 0) << "times in whole seconds";
        Launch s;
        s.args = {"-D", "mnt/IN.RAW", "mnt/OUT.PX"};
        s.keys = "y";
        Running prog(dir, s);
        // The answer goes as the question is read.
        ASSERT_TRUE(prog.read_out(crlf(std::string(banner) + prompt("mnt/OUT.PX")).size()));
        pollfd p{prices, POLLIN, 0};
        if (::poll(&p, 1, 10000) != 1) {
            ::close(prices);
            ADD_FAILURE() << "no prices came: " << testing::PrintToString(prog.finish().out);
            return;
        }
        int fd = ::open(dir.at("mnt/IN.RAW").c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_EQ(::pwrite(fd, xom.data(), xom.size(), 0), static_cast<ssize_t>(xom.size()));
        ::close(fd);
        struct stat now {};
        ASSERT_EQ(::stat(dir.at("mnt/IN.RAW").c_str(), &now), 0);
        within_the_second = now.st_mtim.tv_sec == written.st_mtim.tv_sec &&
                            now.st_ctim.tv_sec == written.st_ctim.tv_sec;
        std::string got;
        std::array<char, 65536> buf;
        ::fcntl(prices, F_SETFL, 0);
        for (ssize_t n; (n = ::read(prices, buf.data(), buf.size())) > 0;)
            got.append(buf.data(), static_cast<std::size_t>(n));
        ::close(prices);
        Outcome r = prog.finish();
        EXPECT_TRUE(got == many(ibm_out, quotes));
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find("Input file changed during conversion, not deleted: mnt/IN.RAW."),
                  std::string::npos);
        expect_bytes(dir, "mnt/IN.RAW", rewritten, "the rewritten input is kept");
    }
    EXPECT_TRUE(within_the_second) << "every rewrite fell in another second";
}

// What must still go: an input whose reading a Ctrl-Z ended before its
// last blocks, and one that a slow run read whole while nothing changed.
TEST(Delete, InputReadAndUnchangedIsDeleted) {
    struct Case {
        const char* what;
        std::string input;
        std::string prices;
        std::string echo;
        long count;
        bool slow;
    };
    const std::vector<Case> cases = {
        // Blocks after the Ctrl-Z are never read.
        {"ended by Ctrl-Z", ibm + "\x1a" + lots_in, ibm_out, ibm_echo, 1, false},
        {"read slowly", lots_in, lots_out, lots_echo, lots, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("IN.RAW", c.input);
        Launch s;
        s.args = {"-D", "IN.RAW"};
        Outcome r = run(dir, s, c.slow ? Pace{200, 1, 4096} : Pace{});
        EXPECT_TRUE(r.out == crlf(std::string(banner) + "\n" + c.echo + summary(c.count, "IN.PX")));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(entries(dir), std::vector<std::string>{"IN.PX"});
        expect_bytes(dir, "IN.PX", c.prices);
    }
}

// A deletion that the system refuses is said after the summary line, with
// status 1, the price file complete and the input still there: a name
// mounted over (EBUSY), in the run's own mount namespace; an input of
// another user's in a directory of the sticky bit (EPERM).
TEST(Delete, RefusedDeletionIsSaid) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "skipped: a bind mount, and another user, need root";
    struct Case {
        const char* what;
        bool mounted; // else the sticky directory
    };
    const Case cases[] = {{"the input's name mounted over", true},
                          {"another user's input in a sticky directory", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.make_dir("data");
        dir.write("QUOTES.RAW", ibm);
        dir.write("data/BOUND.RAW", ibm);
        Launch s;
        s.args = {"-D", "QUOTES.RAW"};
        if (c.mounted) {
            const std::pair<std::string, std::string> bound{dir.at("data/BOUND.RAW"),
                                                            dir.at("QUOTES.RAW")};
            if (!can_enter([&] { return enter_bound(bound.first, bound.second); }))
                GTEST_SKIP() << "skipped: a private mount namespace or a bind mount is not "
                                "allowed here";
            s.enter = [bound] { return enter_bound(bound.first, bound.second); };
        } else {
            s.user = nobody_in(dir);
            if (!s.user)
                GTEST_SKIP() << "skipped: the user nobody cannot run the program in " << dir.path();
            ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);
        }
        Outcome r = run(dir, s);
        ::chmod(dir.path().c_str(), 0755);
        EXPECT_EQ(r.out, crlf(std::string(banner) + "\n" + ibm_echo + summary(1, "QUOTES.PX") +
                              "Can't delete input file: QUOTES.RAW.\n"));
        EXPECT_EQ(r.status, 1);
        expect_bytes(dir, "QUOTES.PX", ibm_out);
        expect_bytes(dir, "QUOTES.RAW", ibm, "the input is kept");
        EXPECT_EQ(entries(dir),
                  (std::vector<std::string>{"QUOTES.PX", "QUOTES.RAW", "data", "data/BOUND.RAW"}));
    }
}

} // namespace
} // namespace e2e
