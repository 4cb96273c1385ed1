#pragma once

#include "convert/conversion.h"
#include "platform/platform.h"

#include <cstddef>
#include <span>

namespace prixfer {

// The line buffer: 119 characters and a NUL.
constexpr std::size_t line_size = 120;

// Converts one input line. A quote (four numbers from the tenth character
// on) raises count, leaves its blank-free output line in line, writes it to
// out and prints its echo line on std_out; any other line is passed over.
// line is as read_line leaves it: the characters read, then NULs.
void convert_line(std::span<char, line_size> line, Conversion& c);

} // namespace prixfer
