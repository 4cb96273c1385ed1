#include "util/find_text.h"

#include <cstring>

namespace prixfer {

const char* find_text(const char* pattern, const char* text) {
    if (pattern[0] == '\0')
        return nullptr;
    if (pattern[1] == '\0')
        return std::strchr(text, pattern[0]);
    // Look for the first byte, then compare the rest; strncmp stops at the
    // text's NUL, so a pattern running past the end does not match there.
    std::size_t rest = std::strlen(pattern + 1);
    for (const char* at = std::strchr(text, pattern[0]); at != nullptr;
         at = std::strchr(at + 1, pattern[0]))
        if (std::strncmp(pattern + 1, at + 1, rest) == 0)
            return at;
    return nullptr;
}

} // namespace prixfer
