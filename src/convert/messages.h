// Everything the program says on standard output, in one place: the
// banner, the usage lines and each message, with the writers that put a
// message out in one piece.
#pragma once

#include "platform/platform.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <string_view>

namespace prixfer {

// The version stands here and nowhere else in the program; the build checks
// it against the project's version, the changelog and the manual page.
constexpr std::string_view banner = "\nPRIXFER 1.21  Converts captured quotes to price files.\n\n";

// The four usage lines, as the program has always printed them (their
// spelling included: scripts compare them).
constexpr std::array<std::string_view, 4> usage_lines = {
    "Usage: PRIXFER <InFile> [<OutFile>]\n\n",
    "Output file name is optional and defaults to the\n",
    "name of the input file with an extesnion of .PX.\n\n",
    "Example: PRIXFER RAW.QUO QUOTES.PX\n",
};

// Messages without a name; the first ends without a line end, and the
// usage lines run on after it.
namespace says {
constexpr std::string_view unknown_flag = "\nUnknown flag.";
constexpr std::string_view name_too_long = "File name too long: more than 79 characters.\n";
} // namespace says

// Messages that name a file: each is written as its text, the name, ".\n".
namespace says {
constexpr std::string_view cut_name = "Input file name does not fit 8.3: ";
constexpr std::string_view cant_open_input = "Can't open input file: ";
constexpr std::string_view output_is_input = "Output file is the input file: ";
constexpr std::string_view cant_open_output = "Can't open output file: ";
constexpr std::string_view cant_read_input = "Can't read input file: ";
constexpr std::string_view cant_write_output = "Can't write output file: ";
constexpr std::string_view not_synced = "Output file written, but its directory not synced: ";
constexpr std::string_view input_changed = "Input file changed during conversion, not deleted: ";
constexpr std::string_view cant_delete_input = "Can't delete input file: ";
constexpr std::string_view summary = " quotes written to file: "; // after the count
} // namespace says

// One message, written in a single piece so that it reaches a terminal
// whole; cut at 256 bytes, more than any message with its names holds.
inline void say(platform::File& std_out, std::initializer_list<std::string_view> pieces) {
    std::array<char, 256> text;
    std::size_t n = 0;
    for (std::string_view piece : pieces) {
        std::size_t k = std::min(piece.size(), text.size() - n);
        std::memcpy(text.data() + n, piece.data(), k);
        n += k;
    }
    platform::write(std_out, {text.data(), n});
}

// A message that names a file: its text, the name, then ".\n".
inline void say(platform::File& std_out, std::string_view message, const char* name) {
    say(std_out, {message, name, ".\n"});
}

// Prints the four usage lines.
void show_usage(platform::File& std_out);

} // namespace prixfer
