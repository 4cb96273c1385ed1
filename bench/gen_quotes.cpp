// gen_quotes: writes a captured quote file for benchmarks, the same bytes
// for the same arguments on every machine.
//
//     gen_quotes [LINES [PATH [SEED]]]
//
// LINES (default 1,000,000) counts every line, skipped ones included; the
// file goes to PATH, or to standard output when PATH is absent or "-".
//
// The layout is that of a capture: the symbol in columns 1 to 8, a blank,
// the volume in columns 10 to 16, then high, low and close with three
// decimals in fields of 10, right-aligned, and on most lines the date as
// " m/dd" or "mm/dd" in columns 61 to 65. Lines end in CR LF. Pages of
// quotes open with a heading and a dashed rule and close with a blank line;
// now and then a note line stands among the quotes. A few quotes carry the
// date one column early ("m/dd" from column 61): such a line is only 64
// characters long, too short to have a date field, and converts undated.
//
// Only integer arithmetic is used, so no floating-point formatting or
// rounding can make two machines disagree.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// splitmix64: small, fast and fully determined by its seed.
struct Random {
    std::uint64_t state;

    std::uint64_t next() {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // Uniform in [0, n).
    std::uint32_t below(std::uint32_t n) {
        return static_cast<std::uint32_t>(((next() >> 32) * n) >> 32);
    }
    // True with probability per_mille / 1000.
    bool chance(std::uint32_t per_mille) { return below(1000) < per_mille; }
};

struct Symbol {
    char name[9];
    std::int64_t price; // in steps of 1/per_dollar
    std::int64_t per_dollar;
};

// Ticker lengths as on a real tape: mostly 1 to 4 letters, fewer longer.
int symbol_length(Random& r) {
    static const int table[] = {1, 1, 2, 2, 2, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 5, 5, 6, 7, 8};
    return table[r.below(sizeof table / sizeof table[0])];
}

Symbol make_symbol(Random& r) {
    Symbol s{};
    int n = symbol_length(r);
    for (int i = 0; i < n; ++i)
        s.name[i] = static_cast<char>('A' + r.below(26));
    // A class of shares: "BRK A", "RDS B".
    if (n <= 5 && r.chance(30)) {
        s.name[n] = ' ';
        s.name[n + 1] = static_cast<char>('A' + r.below(3));
    }
    // Eighths and sixteenths as on the old tape (sixteenths have four
    // decimals, so they are written rounded: 1.063), cents, or thousandths.
    static const std::int64_t steps[] = {8, 16, 100, 1000};
    s.per_dollar = steps[r.below(4)];
    // Mostly 5 to 200, some pennies, a few thousands, and now and then a
    // price so high (16,000 to 90,000) that its 4-byte real is no longer
    // the decimal written. Six digits before the point would fill the
    // field of 10 and run into the price before.
    std::uint32_t kind = r.below(1000);
    std::int64_t thousandths;
    if (kind < 60)
        thousandths = 100 + r.below(4900);
    else if (kind < 940)
        thousandths = 5000 + r.below(195000);
    else if (kind < 995)
        thousandths = 200000 + r.below(9800000);
    else
        thousandths = 16000000 + r.below(74000000);
    s.price = thousandths * s.per_dollar / 1000 + 1;
    return s;
}

char* put_text(char* p, const char* text) {
    std::size_t n = std::strlen(text);
    std::memcpy(p, text, n);
    return p + n;
}

// An unsigned number right-aligned in a field of width (wider numbers
// are written whole).
char* put_right(char* p, std::uint64_t v, int width) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    for (int i = n; i < width; ++i)
        *p++ = ' ';
    while (n > 0)
        *p++ = digits[--n];
    return p;
}

// A price in thousandths as "%10.3f" would write it.
char* put_price(char* p, std::int64_t thousandths) {
    char text[32];
    char* t = put_right(text, static_cast<std::uint64_t>(thousandths / 1000), 1);
    *t++ = '.';
    std::int64_t frac = thousandths % 1000;
    *t++ = static_cast<char>('0' + frac / 100);
    *t++ = static_cast<char>('0' + frac / 10 % 10);
    *t++ = static_cast<char>('0' + frac % 10);
    for (std::ptrdiff_t n = t - text; n < 10; ++n)
        *p++ = ' ';
    std::memcpy(p, text, static_cast<std::size_t>(t - text));
    return p + (t - text);
}

// A price in steps as thousandths, half a thousandth rounded up.
std::int64_t thousandths(const Symbol& s, std::int64_t steps) {
    return (steps * 2000 + s.per_dollar) / (2 * s.per_dollar);
}

char* pad_to(char* line, char* p, int column) {
    while (p - line < column - 1)
        *p++ = ' ';
    return p;
}

const char heading[] = "Symbol    Volume      High       Low     Close                  Date";
const char rule[] = "------------------------------------------------------------------";
const char* const notes[] = {
    "-------- trading halted in %s, no quote --------",
    "*** %s: quote delayed ***",
    "   %s  ex-dividend",
};

struct Generator {
    Random r;
    std::vector<Symbol> symbols;
    int month;
    int day;
    long page_left = 0;

    explicit Generator(std::uint64_t seed) : r{seed} {
        symbols.reserve(6000);
        for (int i = 0; i < 6000; ++i)
            symbols.push_back(make_symbol(r));
        month = 1 + static_cast<int>(r.below(12));
        day = 1 + static_cast<int>(r.below(28));
    }

    // The capture runs through the days of a year, a few hundred quotes a day.
    void advance_date() {
        if (!r.chance(3)) return;
        static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        if (++day > days[month - 1]) {
            day = 1;
            month = month % 12 + 1;
        }
    }

    char* quote(char* line) {
        Symbol& s = symbols[r.below(static_cast<std::uint32_t>(symbols.size()))];
        // A small random walk, never below one step; the day's range
        // around the close grows with the price.
        std::int64_t move = static_cast<std::int64_t>(r.below(9)) - 4;
        if (s.price + move >= 1) s.price += move;
        auto range = static_cast<std::uint32_t>(1 + s.price / 60);
        std::int64_t close = s.price;
        std::int64_t high = close + (r.chance(800) ? r.below(range) : 0);
        std::int64_t low = close - (r.chance(800) ? r.below(range) : 0);
        if (low < 1) low = 1;

        char* p = put_text(line, s.name);
        p = pad_to(line, p, 10);
        std::uint64_t volume = r.chance(50) ? r.below(10000000) : r.below(30000);
        p = put_right(p, volume, 7);
        p = put_price(p, thousandths(s, high));
        p = put_price(p, thousandths(s, low));
        p = put_price(p, thousandths(s, close));

        std::uint32_t form = r.below(1000);
        if (form < 880) { // the date, right-aligned: " 3/15", "12/31"
            p = pad_to(line, p, 61);
            p = put_right(p, static_cast<std::uint64_t>(month), 2);
            *p++ = '/';
            *p++ = static_cast<char>('0' + day / 10);
            *p++ = static_cast<char>('0' + day % 10);
        } else if (form < 900 && month < 10) { // a single-digit month one column early
            p = pad_to(line, p, 61);
            *p++ = static_cast<char>('0' + month);
            *p++ = '/';
            *p++ = static_cast<char>('0' + day / 10);
            *p++ = static_cast<char>('0' + day % 10);
        } // otherwise the line ends after the close
        return p;
    }

    // Writes one line without its line end.
    char* line(char* out) {
        if (page_left == 0) { // a page begins
            page_left = -1;
            return put_text(out, heading);
        }
        if (page_left == -1) {
            page_left = 80 + r.below(61);
            return put_text(out, rule);
        }
        if (--page_left == 0) return out; // the blank line that ends a page
        advance_date();
        if (r.chance(3)) {
            char text[128];
            std::snprintf(text, sizeof text, notes[r.below(3)], symbols[r.below(6000)].name);
            return put_text(out, text);
        }
        return quote(out);
    }
};

} // namespace

int main(int argc, char** argv) {
    long long lines = 1000000;
    if (argc > 1) {
        char* end = nullptr;
        lines = std::strtoll(argv[1], &end, 10);
        if (*argv[1] == '\0' || *end != '\0' || lines < 0) {
            std::fprintf(stderr, "usage: gen_quotes [LINES [PATH [SEED]]]\n");
            return 2;
        }
    }
    const char* path = argc > 2 ? argv[2] : "-";
    std::uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 19920210;

    std::FILE* out = std::strcmp(path, "-") == 0 ? stdout : std::fopen(path, "wb");
    if (out == nullptr) {
        std::perror(path);
        return 1;
    }
    Generator g(seed);
    std::vector<char> buf(1 << 20);
    std::size_t used = 0;
    for (long long i = 0; i < lines; ++i) {
        if (buf.size() - used < 256) {
            std::fwrite(buf.data(), 1, used, out);
            used = 0;
        }
        char* start = buf.data() + used;
        char* p = g.line(start);
        *p++ = '\r';
        *p++ = '\n';
        used += static_cast<std::size_t>(p - start);
    }
    std::fwrite(buf.data(), 1, used, out);
    if (std::fflush(out) != 0 || std::ferror(out) || (out != stdout && std::fclose(out) != 0)) {
        std::perror(path);
        return 1;
    }
    return 0;
}
