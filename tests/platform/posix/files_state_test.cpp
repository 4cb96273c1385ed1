// What the POSIX host tells of files (src/platform/posix/files.cpp): which
// file a name is, a status that cannot be had, and the rewrite that the
// times miss, found in the bytes.
#include "platform/posix/host_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace prixfer::platform {
namespace {

using namespace posix_test;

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

// Under -D the bytes read are read again before the input goes: a rewrite
// that leaves the size and the times as they were (whole seconds, a page
// changed through a mapping) is found in the bytes.
TEST_F(PosixHost, RewriteThatTheTimesMissIsFoundInTheBytes) {
    const std::string text = std::string(3 * block_size + 100, 'a') + "\n";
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
