// The inputs that many tests share, with what the program makes of them:
// the quote line, its price line in the file and its echo line on
// standard output (before crlf()), and the old price file that a run
// must leave as it was or replace whole.
#pragma once

#include "texts.h"

#include <string>

namespace test {

inline const std::string ibm = quote_line("IBM", "101.250");
inline const std::string ibm_out = crlf("\"IBM\",101.250\n");
inline const std::string ibm_echo = "IBM      quoted at 101.250   \n";
inline const std::string xom = quote_line("XOM", "53.875");
inline const std::string xom_out = crlf("\"XOM\",53.875\n");
inline const std::string xom_echo = "XOM      quoted at 53.875    \n";
// Old contents of an output file that must survive a run.
inline const std::string old_px = "\"OLD\",1.000\r\n";

// text n times over.
inline std::string many(const std::string& text, int n) {
    std::string all;
    for (int i = 0; i < n; ++i)
        all += text;
    return all;
}

// 20,000 quotes: 620 KB of echo and 300 KB of prices, more than a pipe
// or the program's buffers hold, so that a run not read from waits
// within its conversion.
inline constexpr int lots = 20000;
inline const std::string lots_in = many(ibm, lots);
inline const std::string lots_out = many(ibm_out, lots);
inline const std::string lots_echo = many(ibm_echo, lots);

} // namespace test
