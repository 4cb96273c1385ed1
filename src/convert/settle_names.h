// From the names as typed to the two files of the run.
#pragma once

#include "convert/complete_name.h"
#include "platform/platform.h"

#include <array>

namespace prixfer {

// The run's two names: as parse_args reads them, then as settle_names
// settles them.
struct Names {
    std::array<char, name_size> in_file{};
    std::array<char, name_size> out_file{};
};

// Settles both names and opens the input: refuses an input name that the
// 8.3 cut would turn into another file's; completes it with .RAW; opens
// it, in other letters where names tell case apart and exactly one file
// has them; derives the output name where none was typed and puts its
// file part in capitals; refuses an output that is the input. Answers
// false once it has printed why (with the usage lines where they belong),
// the input then closed or never opened.
bool settle_names(Names& names, platform::File& in, platform::File& std_out);

} // namespace prixfer
