// Messages of the run, each written in one piece.
#pragma once

#include "platform/platform.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <string_view>

namespace prixfer {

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

} // namespace prixfer
