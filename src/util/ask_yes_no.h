#pragma once

#include <cstdint>

namespace prixfer {

// Waits for Y or N (either case) and shows the capital on the console;
// every other key rings the bell. Answers 1 for Y, 0 for N, and 0 without
// a word when no further key can come.
std::uint8_t ask_yes_no();

} // namespace prixfer
