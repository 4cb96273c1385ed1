// The POSIX host's way of telling a file mounted over its name, where
// statx tells no mount: an old kernel answers without the mount id, and an
// emulator may pass the call on and hand back ids of 0. This binary is
// linked with --wrap=statx and --wrap=name_to_handle_at, so that a test
// can change statx's answer and count the file handles asked for.
#include "platform/host.h"
#include "platform/output.h"
#include "platform/posix/child_exit.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// How statx answers the host: as the kernel does, without the mount id
// (its bit clear, the id 0, as a kernel before 5.8 leaves it), with the
// bit set and the id 0, or with the bit clear and an id that means
// nothing, the same for every file.
enum class Answer { kernel, no_mount_id, zero_ids, bit_clear_id_set };
Answer answer = Answer::kernel;
int statx_calls = 0;
int handle_calls = 0;

using posix_test::child_exit;

} // namespace

extern "C" {
int __real_statx(int dir, const char* name, int flags, unsigned mask, struct statx* st);
int __wrap_statx(int dir, const char* name, int flags, unsigned mask, struct statx* st) {
    ++statx_calls;
    int r = __real_statx(dir, name, flags, mask, st);
    if (r != 0)
        return r;
    switch (answer) {
    case Answer::kernel:
        break;
    case Answer::no_mount_id:
        st->stx_mask &= ~static_cast<unsigned>(STATX_MNT_ID);
        st->stx_mnt_id = 0;
        break;
    case Answer::zero_ids:
        st->stx_mask |= STATX_MNT_ID;
        st->stx_mnt_id = 0;
        break;
    case Answer::bit_clear_id_set:
        st->stx_mask &= ~static_cast<unsigned>(STATX_MNT_ID);
        st->stx_mnt_id = 7;
        break;
    }
    return r;
}
int __real_name_to_handle_at(int dir, const char* name, file_handle* handle, int* mount, int flags);
int __wrap_name_to_handle_at(int dir, const char* name, file_handle* handle, int* mount,
                             int flags) {
    ++handle_calls;
    return __real_name_to_handle_at(dir, name, handle, mount, flags);
}
}

namespace prixfer::platform {
namespace {

// What the child that mounts and writes tells by its status.
enum Result : int {
    written_in_place = 0,
    cannot_mount = 77,
    not_opened = 1,
    write_failed = 2,
    not_placed = 3,
    no_fallback = 4,
};

// In a mount namespace of its own, the file data/BOUND is bind-mounted
// over the name file, which is then written as a price file is: no rename
// can replace a file mounted over its name, so it must be written where it
// is. Answers how the child ended.
int write_over_mount(const test::TempDir& dir, Answer how) {
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(dir.at("data/BOUND").c_str(), dir.at("file").c_str(), nullptr, MS_BIND,
                    nullptr) != 0)
            child_exit(cannot_mount);
        answer = how;
        statx_calls = handle_calls = 0;
        int fd = output::open(dir.at("file").c_str(), true);
        if (fd < 0)
            child_exit(not_opened);
        if (host::write_some(fd, "new", 3) != 3)
            child_exit(write_failed);
        if (output::finish(fd, false) != output::Placed::yes)
            child_exit(not_placed);
        // Where statx tells no mount, the file handles must have been asked.
        if (how != Answer::kernel && (statx_calls == 0 || handle_calls == 0))
            child_exit(no_fallback);
        child_exit(written_in_place);
    }
    int ws = 0;
    if (pid < 0 || ::waitpid(pid, &ws, 0) != pid || !WIFEXITED(ws))
        return -1;
    return WEXITSTATUS(ws);
}

TEST(PosixMounts, FileMountedOverItsNameIsWrittenInPlaceWhateverStatxTells) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "skipped: a bind mount needs root";
    struct Case {
        const char* what;
        Answer how;
    };
    const Case cases[] = {
        {"statx with the mount ids", Answer::kernel},
        {"statx without the mount id", Answer::no_mount_id},
        {"statx with the id's bit set and ids of 0", Answer::zero_ids},
        {"statx with the id's bit clear, whatever the id says", Answer::bit_clear_id_set},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        dir.make_dir("data");
        dir.write("file", "old");
        dir.write("data/BOUND", "bound");
        const int result = write_over_mount(dir, c.how);
        if (result == cannot_mount)
            GTEST_SKIP() << "skipped: a private mount namespace or a bind mount is not allowed "
                            "here";
        EXPECT_EQ(result, written_in_place);
        EXPECT_EQ(dir.read("data/BOUND"), "new") << "the file mounted over the name";
        EXPECT_EQ(dir.read("file"), "old") << "the file under the mount, out of the run's sight";
        EXPECT_EQ(dir.list(), (std::vector<std::string>{"data", "data/BOUND", "file"}))
            << "no temporary file left";
    }
}

} // namespace
} // namespace prixfer::platform
