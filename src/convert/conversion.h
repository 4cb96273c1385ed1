// What converting the lines of a run takes.
#pragma once

#include "platform/platform.h"

namespace prixfer {

// One conversion's three streams and what every line needs: the quote
// character that frames the symbol and the date, the system date, and
// the count of quotes written so far, which each converted quote raises.
struct Conversion {
    platform::File& in;
    platform::File& out;
    platform::File& std_out;
    char quote;
    platform::Date date;
    long long count;
};

} // namespace prixfer
