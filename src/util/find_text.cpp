#include "util/find_text.h"

#include <cstring>

namespace prixfer {

const char* find_text(const char* pattern, const char* text) {
    std::size_t n = std::strlen(pattern);
    if (n == 0)
        return nullptr;
    // strncmp stops at the text's NUL, so a pattern running past the end
    // of the text does not match there.
    for (; *text != '\0'; ++text)
        if (std::strncmp(pattern, text, n) == 0)
            return text;
    return nullptr;
}

} // namespace prixfer
