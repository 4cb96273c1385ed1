#include "util/ask_yes_no.h"
#include "platform/platform.h"

namespace prixfer {

std::uint8_t ask_yes_no() {
    for (;;) {
        int key = platform::read_key();
        if (key < 0)
            return 0;
        if (key == 'Y' || key == 'y') {
            platform::console_put('Y');
            return 1;
        }
        if (key == 'N' || key == 'n') {
            platform::console_put('N');
            return 0;
        }
        platform::console_put('\a');
    }
}

} // namespace prixfer
