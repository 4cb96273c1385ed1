#include "util/remove_all_text.h"
#include "util/find_text.h"
#include "util/remove_text.h"

namespace prixfer {

char* remove_all_text(const char* pattern, char* text) {
    int count = 0;
    char* at = text;
    // Each search starts where the last occurrence was cut out: what slid
    // into its place is looked at again, nothing before it is.
    while (const char* found = find_text(pattern, at)) {
        at += found - at;
        remove_text(pattern, at);
        ++count;
    }
    return count > 0 ? text : nullptr;
}

} // namespace prixfer
