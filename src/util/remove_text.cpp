#include "util/remove_text.h"
#include "util/find_text.h"

#include <cstring>

namespace prixfer {

char* remove_text(const char* pattern, char* text) {
    const char* found = find_text(pattern, text);
    if (found == nullptr)
        return nullptr;
    char* at = text + (found - text);
    const char* rest = at + std::strlen(pattern);
    std::memmove(at, rest, std::strlen(rest) + 1);
    return text;
}

} // namespace prixfer
