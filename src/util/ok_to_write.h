#pragma once

#include "platform/platform.h"

#include <cstdint>

namespace prixfer {

// Answers 1 at once when nothing of that name exists; otherwise asks on
// con whether to overwrite it and answers what the user says.
std::uint8_t ok_to_write(const char* name, platform::File& con);

} // namespace prixfer
