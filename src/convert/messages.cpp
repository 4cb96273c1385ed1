/*
 * Sends the usage text to std_out, one write per array entry, in order.
 */
#include "convert/messages.h"

namespace prixfer {

void show_usage(platform::File& std_out) {
    for (std::string_view line : usage_lines)
        platform::write(std_out, line);
}

} // namespace prixfer
