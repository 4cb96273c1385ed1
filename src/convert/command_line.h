// The command line: the names and the option, read from the arguments.
#pragma once

#include "convert/complete_name.h"
#include "platform/platform.h"

#include <cstdint>
#include <span>

namespace prixfer {

// Reads the arguments: the first name into in_file, the last further name
// into out_file, -D (or -d) into delete_flag. Answers 1 to go on; 0 after an
// unknown option or a name too long for its buffer, the message and the
// usage already printed on std_out.
std::int16_t parse_args(std::span<char, name_size> in_file, std::span<char, name_size> out_file,
                        char& delete_flag, int argc, const char* const* argv,
                        platform::File& std_out);

// The capital for a to z; any other character unchanged.
std::int16_t upcase_ascii(std::int16_t c);

} // namespace prixfer
