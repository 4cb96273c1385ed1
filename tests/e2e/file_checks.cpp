#include "file_checks.h"
#include "support/texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/mount.h>
#include <unistd.h>

namespace e2e {

std::vector<std::string> entries(const TempDir& dir) {
    namespace fs = std::filesystem;
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir.path()))
        names.push_back(e.path().lexically_relative(dir.path()).string());
    std::sort(names.begin(), names.end());
    return names;
}

void expect_bytes(const TempDir& dir, std::string_view name, const std::string& bytes,
                  std::string_view what) {
    const std::string got = dir.read(name);
    EXPECT_TRUE(got == bytes) << name << " " << what << ": " << got.size() << " bytes, not "
                              << bytes.size() << "; begins "
                              << testing::PrintToString(got.substr(0, 40));
}

namespace {

// Whether name ends in .PX, in any letters.
bool ends_with_px(const std::string& name) {
    if (name.size() < 3)
        return false;
    std::string end = name.substr(name.size() - 3);
    for (char& c : end)
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return end == ".PX";
}

} // namespace

void expect_only_hidden_new_entries(const TempDir& dir, const std::vector<std::string>& before,
                                    const std::vector<std::string>& made) {
    for (const std::string& entry : entries(dir)) {
        if (std::find(before.begin(), before.end(), entry) != before.end() ||
            std::find(made.begin(), made.end(), entry) != made.end())
            continue;
        std::string name = entry.substr(entry.find_last_of('/') + 1);
        EXPECT_TRUE(name[0] == '.' && !ends_with_px(name))
            << "while the run goes on there is " << entry
            << ": a file being written must be hidden and match no *.PX";
    }
}

void expect_failed_write(const std::string& out, const std::string& head,
                         const std::string& out_name) {
    const std::string message = crlf("Can't write output file: " + out_name + ".\n");
    EXPECT_EQ(out.substr(0, head.size()), head);
    ASSERT_GE(out.size(), message.size());
    EXPECT_EQ(out.substr(out.size() - message.size()), message)
        << "standard output ends "
        << testing::PrintToString(out.substr(out.size() - std::min<std::size_t>(out.size(), 80)));
    EXPECT_EQ(out.find(message), out.size() - message.size()) << "reported once";
    EXPECT_EQ(out.find("quotes written"), std::string::npos);
}

std::string link_text(const TempDir& dir, std::string_view name) {
    char buf[256];
    ssize_t n = ::readlink(dir.at(name).c_str(), buf, sizeof buf);
    return n < 0 ? "<not a link>" : std::string(buf, static_cast<std::size_t>(n));
}

SmallFileSystem::SmallFileSystem(const TempDir& dir, std::string_view name, std::string_view size)
    : path_(dir.at(name)) {
    dir.make_dir(name);
    const std::string options = "size=" + std::string(size) + ",mode=755";
    mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    error_ = errno;
}

SmallFileSystem::~SmallFileSystem() {
    if (mounted_)
        ::umount2(path_.c_str(), MNT_DETACH);
}

std::string SmallFileSystem::why_not() const {
    return std::strerror(error_);
}

} // namespace e2e
