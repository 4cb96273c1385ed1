// The end of a forked child in the POSIX host's tests.
#pragma once

#include <unistd.h>

#if defined(PRIXFER_COVERAGE)
extern "C" void __gcov_dump();
#endif

namespace posix_test {

// Ends a forked child: in a coverage build its counts are written first,
// which _exit would lose.
[[noreturn]] inline void child_exit(int status) {
#if defined(PRIXFER_COVERAGE)
    __gcov_dump();
#endif
    ::_exit(status);
}

} // namespace posix_test
