// The POSIX host's names and bits (src/platform/posix/names.cpp): random
// bits where the system gives no entropy.
#include "platform/posix/host_fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>

namespace prixfer::platform {
namespace {

using namespace posix_test;

// Where the system gives no entropy, the letters of a new file's hidden
// name come from the clock and the process: drawn again, they differ.
TEST_F(PosixHost, RandomBitsWithoutEntropyComeFromTheClock) {
    getentropies = {2, ENOSYS};
    const std::uint64_t first = host::random_bits();
    const std::uint64_t second = host::random_bits();
    EXPECT_EQ(getentropies.n, 0) << "the entropy was asked for";
    EXPECT_NE(first, second);
    getentropies = {1, ENOSYS};
    EXPECT_EQ(make("file", "new"), output::Placed::yes);
    EXPECT_EQ(bytes(), "new");
}

} // namespace
} // namespace prixfer::platform
