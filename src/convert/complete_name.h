#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace prixfer {

// The size of a name buffer: 79 characters and a NUL.
constexpr std::size_t name_size = 80;

// Splits name into drive, directory, base name and extension, cut to the
// DOS limits of 2, 65, 8 and 4 characters, puts extension in place of the
// name's own when force is set or the name has none, and joins the parts
// into result. result may be the very buffer that name is in.
void complete_name(std::span<char, name_size> result, const char* name, const char* extension,
                   std::uint8_t force);

} // namespace prixfer
