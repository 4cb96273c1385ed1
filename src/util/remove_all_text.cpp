#include "util/remove_all_text.h"
#include "util/find_text.h"

#include <cstring>

namespace prixfer {

char* remove_all_text(const char* pattern, char* text) {
    // Cutting one occurrence and searching again from the cut looks next at
    // exactly the bytes that followed the occurrence, and at nothing before
    // it. So one pass that copies the text between occurrences gives the
    // same string, and moves each byte once instead of once per occurrence.
    const char* found = find_text(pattern, text);
    if (found == nullptr)
        return nullptr;
    std::size_t n = std::strlen(pattern);
    char* out = text + (found - text);
    const char* in = found + n;
    while ((found = find_text(pattern, in)) != nullptr) {
        std::memmove(out, in, static_cast<std::size_t>(found - in));
        out += found - in;
        in = found + n;
    }
    std::memmove(out, in, std::strlen(in) + 1);
    return text;
}

} // namespace prixfer
