// The Windows host: reads, writes and closes, and what a descriptor is.
#include "platform/windows/shared.h"

#include "platform/host.h"

#include <algorithm>
#include <cstdint>
#include <io.h>

namespace prixfer::platform {

// What the system says of the device that holds the file open on h: its
// type and its characteristics. False where it cannot tell.
bool windows::device_of(HANDLE h, ULONG& type, ULONG& characteristics) {
    struct DeviceInfo {
        ULONG type;
        ULONG characteristics;
    };
    struct IoStatus {
        void* status;
        ULONG_PTR information;
    };
    using Query = LONG(WINAPI*)(HANDLE, IoStatus*, void*, ULONG, int);
    constexpr int device_information = 4;
    HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
    if (!usable(h) || ntdll == nullptr)
        return false;
    auto query = reinterpret_cast<Query>(
        reinterpret_cast<void (*)()>(::GetProcAddress(ntdll, "NtQueryVolumeInformationFile")));
    IoStatus io{};
    DeviceInfo info{};
    if (query == nullptr || query(h, &io, &info, sizeof info, device_information) < 0)
        return false;
    type = info.type;
    characteristics = info.characteristics;
    return true;
}

namespace host {

namespace {

using windows::device_of;
using windows::os_handle;
using windows::usable;

// The runtime counts bytes in an int: at most 1 GiB a call.
unsigned chunk(std::size_t size) {
    return static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30));
}

} // namespace

int keep_fd(int fd) {
    return ::_dup(fd);
}

int stdout_fd() {
    return 1;
}

bool is_device(int fd) {
    HANDLE h = os_handle(fd);
    return usable(h) && ::GetFileType(h) == FILE_TYPE_CHAR;
}

bool is_null_device(int fd) {
    // NUL is a character device as the console is; only the device type
    // that the system reports for the handle tells them apart.
    constexpr ULONG null_device = 0x15;
    HANDLE h = os_handle(fd);
    ULONG type = 0;
    ULONG characteristics = 0;
    return usable(h) && ::GetFileType(h) == FILE_TYPE_CHAR && device_of(h, type, characteristics) &&
           type == null_device;
}

// Nothing here is interrupted or answers "not ready": a call that moved
// nothing has failed, or, reading, reached the end.
long read_some(int fd, char* buf, std::size_t size) {
    int n = ::_read(fd, buf, chunk(size));
    return n < 0 ? io_failed : n;
}

// At the offset given on the handle itself, through the runtime's own
// position, which nothing reads from here.
long read_at(int fd, char* buf, std::size_t size, std::uint64_t offset) {
    HANDLE h = os_handle(fd);
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (!usable(h))
        return io_failed;
    if (::ReadFile(h, buf, chunk(size), &got, &at) != 0)
        return static_cast<long>(got);
    return ::GetLastError() == ERROR_HANDLE_EOF ? 0 : io_failed;
}

long write_some(int fd, const char* buf, std::size_t size) {
    int n = ::_write(fd, buf, chunk(size));
    return n > 0 ? n : io_failed;
}

bool close_fd(int fd) {
    return ::_close(fd) == 0;
}

} // namespace host

} // namespace prixfer::platform
