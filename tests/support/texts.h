// What the program prints and reads, for building expected bytes.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace test {

inline constexpr std::string_view banner =
    "\nPRIXFER 1.21  Converts captured quotes to price files.\n\n";

inline constexpr std::string_view usage = "Usage: PRIXFER <InFile> [<OutFile>]\n\n"
                                          "Output file name is optional and defaults to the\n"
                                          "name of the input file with an extesnion of .PX.\n\n"
                                          "Example: PRIXFER RAW.QUO QUOTES.PX\n";

// Text as it reaches a file or standard output: every LF as CR LF.
inline std::string crlf(std::string_view text) {
    std::string s;
    for (char c : text) {
        if (c == '\n')
            s += '\r';
        s += c;
    }
    return s;
}

inline std::string prompt(std::string_view name) {
    return "\nOK to overwrite file: " + std::string(name) + " (Y/N)? ";
}

inline std::string summary(long count, std::string_view name) {
    std::string s = "\n";
    s += std::to_string(count);
    s += " quotes written to file: ";
    s += name;
    s += ".\n";
    return s;
}

// Today's local date, as the program takes it.
inline std::tm local_today() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
#ifdef _WIN32
    ::localtime_s(&tm, &now);
#else
    ::localtime_r(&now, &tm);
#endif
    return tm;
}

// The year printed for a quote of that month: this year less 1900, or one
// less for a month still to come this year.
inline std::string year_for(int quote_month) {
    const std::tm tm = local_today();
    int year = tm.tm_year; // years since 1900
    if (tm.tm_mon + 1 < quote_month)
        --year;
    return std::to_string(year);
}

// An input line in its fixed columns: the symbol in 1 to 8, the volume and
// two prices in 10 to 34, the close right-aligned in 35 to 43 (a longer
// one after a blank, running on), and, when given, the date field from
// column 61. Ends with end: a LF, or nothing for a last line without one.
inline std::string quote_line(std::string_view symbol, std::string_view close,
                              std::string_view date = {}, std::string_view end = "\n") {
    std::string line(symbol);
    line.resize(9, ' ');
    line += "    125  102.125  100.500";
    line += std::string(close.size() < 9 ? 9 - close.size() : 1, ' ');
    line += close;
    if (!date.empty()) {
        line.resize(60, ' ');
        line += date;
    }
    line += end;
    return line;
}

} // namespace test
