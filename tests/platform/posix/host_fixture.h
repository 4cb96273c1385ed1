// The fixture of the POSIX host's tests: a directory of the test's own,
// the failures of wraps.h made new before and after each test, and small
// helpers to look at the files.
#pragma once

#include "platform/host.h"
#include "platform/output.h"
#include "platform/platform.h"
#include "platform/posix/wraps.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace prixfer::platform {

class PosixHost : public ::testing::Test {
  protected:
    void SetUp() override { posix_test::reset(); }
    void TearDown() override { posix_test::reset(); }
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

} // namespace prixfer::platform
