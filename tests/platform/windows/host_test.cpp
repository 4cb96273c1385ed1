// The Windows host's own primitives, as far as wine emulates them: the lock
// that runs of the program take on the old file a replacement keeps, and
// paths longer than the old limit of 1,024 characters.
#include "platform/host.h"
#include "platform/output.h"
#include "temp_dir.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>

namespace prixfer::platform {
namespace {

// The host's path of a name.
host::Path path_of(const std::string& name) {
    host::Path path{};
    bool device = false;
    EXPECT_TRUE(host::path_of(name.c_str(), path, device)) << name;
    EXPECT_FALSE(device);
    return path;
}

// Two runs that keep one old file: the second finds its lock taken until
// the first lets it go, or ends holding it. A mutex is its owner thread's,
// taken again by it at will: the first run is another thread here, as it
// is another process in use.
TEST(WindowsHost, LockOfTheOldFileIsOneRunsAtATime) {
    test::TempDir dir;
    dir.write("OLD.PX", "old");
    dir.write("NEW.PX", "new");
    const host::Path path = path_of(dir.at("OLD.PX"));
    const host::Path path_new = path_of(dir.at("NEW.PX"));
    bool replaceable = false;
    bool dangling = false;
    int first = host::open_for_writing(path.data(), replaceable, dangling);
    int second = host::open_for_writing(path.data(), replaceable, dangling);
    int other_file = host::open_for_writing(path_new.data(), replaceable, dangling);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    ASSERT_GE(other_file, 0);
    for (bool ends_holding_it : {false, true}) {
        SCOPED_TRACE(ends_holding_it ? "the first run ends holding it" : "the first lets it go");
        std::promise<void> taken;
        std::promise<void> checked;
        std::thread first_run([&] {
            host::Lock held;
            EXPECT_EQ(host::lock(first, held), host::Locking::yes);
            taken.set_value();
            checked.get_future().wait();
            if (!ends_holding_it)
                host::unlock(held);
        });
        taken.get_future().wait();
        host::Lock mine;
        EXPECT_EQ(host::lock(second, mine), host::Locking::busy);
        // Another file has a lock of its own.
        ASSERT_EQ(host::lock(other_file, mine), host::Locking::yes);
        host::unlock(mine);
        checked.set_value();
        first_run.join();
        ASSERT_EQ(host::lock(second, mine), host::Locking::yes);
        host::unlock(mine);
    }
    for (int fd : {first, second, other_file})
        EXPECT_TRUE(host::close_fd(fd));
}

// A price file in a directory whose path is longer than 1,024 characters:
// made beside its name and given it, then replaced, as anywhere else.
TEST(WindowsHost, PathLongerThanTheOldLimitIsMadeAndReplaced) {
    test::TempDir dir;
    std::string deep = dir.path();
    std::wstring wide = L"\\\\?\\" + std::wstring(path_of(deep).data() + 4);
    while (deep.size() < 1200) {
        deep += "\\" + std::string(100, 'd');
        wide += L"\\" + std::wstring(100, L'd');
        ASSERT_NE(::CreateDirectoryW(wide.c_str(), nullptr), 0) << ::GetLastError();
    }
    const std::string name = deep + "\\QUOTES.PX";
    for (const char* text : {"new", "newer"}) {
        SCOPED_TRACE(text);
        int fd = output::open(name.c_str(), true);
        ASSERT_GE(fd, 0);
        const std::string bytes = text;
        EXPECT_EQ(host::write_some(fd, bytes.data(), bytes.size()),
                  static_cast<long>(bytes.size()));
        EXPECT_EQ(output::finish(fd, false), output::Placed::yes);
        HANDLE h = ::CreateFileW((wide + L"\\QUOTES.PX").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        char buf[16] = {};
        DWORD got = 0;
        EXPECT_NE(::ReadFile(h, buf, sizeof buf, &got, nullptr), 0);
        ::CloseHandle(h);
        EXPECT_EQ(std::string(buf, got), bytes);
    }
    // Nothing else left beside it, and the tree removed again.
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileW((wide + L"\\*").c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    int entries = 0;
    do {
        if (std::wstring(found.cFileName) != L"." && std::wstring(found.cFileName) != L"..")
            ++entries;
    } while (::FindNextFileW(search, &found) != 0);
    ::FindClose(search);
    EXPECT_EQ(entries, 1);
    ::DeleteFileW((wide + L"\\QUOTES.PX").c_str());
    while (wide.size() > 4 + dir.path().size() + 8) {
        ::RemoveDirectoryW(wide.c_str());
        wide.resize(wide.rfind(L'\\'));
    }
}

} // namespace
} // namespace prixfer::platform
