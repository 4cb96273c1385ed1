// The close printer on random 4-byte patterns: below 10^18 in magnitude it
// prints what printf's "%-10.3f" prints for the value widened to a double
// (the exact value, a tie to even); infinities and not-a-numbers print as
// +INF, -INF, +NAN and -NAN with their sign, in the same field of 10. It
// never needs more than its 64 bytes.
#include "convert/numbers.h"
#include "fuzz_support.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace {

constexpr std::size_t room = 64;

std::string expected(float close) {
    char text[room];
    if (std::isnan(close) || std::isinf(close))
        std::snprintf(text, sizeof text, "%-10s",
                      std::signbit(close) ? (std::isnan(close) ? "-NAN" : "-INF")
                                          : (std::isnan(close) ? "+NAN" : "+INF"));
    else
        std::snprintf(text, sizeof text, "%-10.3f", static_cast<double>(close));
    return text;
}

// Beyond 10^18 only the form is fixed: a sign for a negative value, at
// least 19 digits, a point and three digits, in no more than the room.
bool is_large_close(std::string_view c) {
    if (!c.empty() && c[0] == '-')
        c.remove_prefix(1);
    if (c.size() < 23 || c[c.size() - 4] != '.')
        return false;
    for (std::size_t i = 0; i < c.size(); ++i)
        if (i != c.size() - 4 && (c[i] < '0' || c[i] > '9'))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4)
        return 0;
    float close = 0;
    std::memcpy(&close, data, sizeof close);
    // Exactly the room the printer may use, so that a byte past it is caught.
    static const std::unique_ptr<char[]> out(new char[room]);
    char* end = prixfer::print_close(out.get(), close);
    FUZZ_CHECK(end >= out.get() + 10 && end <= out.get() + room,
               "the field is 10 characters or more, within the room", std::to_string(close));
    const std::string got(out.get(), end);
    if (!std::isfinite(close) || std::fabs(static_cast<double>(close)) < 1e18) {
        const std::string want = expected(close);
        char bits[64];
        std::snprintf(bits, sizeof bits, "%a", static_cast<double>(close));
        FUZZ_CHECK(got == want, "the close prints as %-10.3f does",
                   std::string("close ") + bits + "\nwant " + fuzz::shown(want) + "\ngot  " +
                       fuzz::shown(got));
    } else {
        FUZZ_CHECK(is_large_close(got), "a close beyond 10^18 prints in fixed form",
                   fuzz::shown(got));
    }
    return 0;
}
