#pragma once

#include "platform/platform.h"

#include <cstdint>

namespace prixfer {

// Answers 1 at once when nothing of that name exists; otherwise asks on
// con whether to overwrite it and answers 2 for yes, 0 for no. Either way
// not 0 means the file may be written; 2 also that it may be replaced.
std::uint8_t ok_to_write(const char* name, platform::File& con);

} // namespace prixfer
