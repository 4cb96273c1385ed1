// The Windows host: names, which ignore case here, and whether an entry
// exists; today's date and bits for names that cannot be guessed.
#include "platform/windows/shared.h"

#include "platform/host.h"
#include "platform/platform.h"

#include <cstdint>
#include <cstdlib>

namespace prixfer::platform {

bool exists(const char* name) {
    // Any entry counts, read-only files and
    // directories included.
    return ::GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES;
}

bool match_case(char*) {
    // Names ignore case here already: what the open did not find is not there.
    return false;
}

bool exists_in_any_case(const char* name) {
    // Names ignore case here: an entry in other letters is the same one.
    return exists(name);
}

Date today() {
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    return {static_cast<std::uint16_t>(now.wYear), static_cast<std::uint8_t>(now.wMonth)};
}

std::uint64_t host::random_bits() {
    unsigned high = 0;
    unsigned low = 0;
    if (::rand_s(&high) == 0 && ::rand_s(&low) == 0)
        return windows::join(high, low);
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    return windows::join(now) ^ (std::uint64_t{::GetCurrentProcessId()} << 16) ^ ::GetTickCount64();
}

} // namespace prixfer::platform
