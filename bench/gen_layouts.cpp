// gen_layouts: a quote file of other layouts than gen_quotes writes, for
// the benchmarks: the same bytes for the same arguments on every machine.
//
//     gen_layouts [LINES [PATH [SEED]]]
//
// LINES (default 1,000,000) counts every line, skipped ones included; the
// file goes to PATH, or to standard output when PATH is absent or "-".
//
// The file is made of pages, each in a layout of its own, as captures from
// other sources would be: the symbol in columns 1 to 8 and the numbers from
// column 10 on, but the volume in a field of 5 to 9 and the three prices in
// fields of 7 to 12, right-aligned, with 0 to 4 decimals; on some pages a
// date in column 61 (" m/dd", "mm/dd" or "mm/dd/yy"), on others none; CR LF
// line ends on some pages and bare LFs on others. About 5 per cent of the
// lines are no quotes: headings, rules, blank lines and notes.
//
// Only integer arithmetic is used, so no floating-point formatting or
// rounding can make two machines disagree.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    std::uint32_t below(std::uint32_t n) {
        return static_cast<std::uint32_t>(((next() >> 32) * n) >> 32);
    }
    bool chance(std::uint32_t per_mille) { return below(1000) < per_mille; }
};

struct Symbol {
    char name[9];
    std::int64_t price; // in ten-thousandths
};

char* put_text(char* p, const char* text) {
    std::size_t n = std::strlen(text);
    std::memcpy(p, text, n);
    return p + n;
}

// An unsigned number right-aligned in a field of width.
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

// A price in ten-thousandths with decimals digits after the point (none
// and no point for 0), rounded half up, right-aligned in a field of width
// after one blank.
char* put_price(char* p, std::int64_t ten_thousandths, int decimals, int width) {
    static const std::int64_t scale[] = {10000, 1000, 100, 10, 1};
    std::int64_t unit = scale[decimals];
    std::int64_t v = (ten_thousandths + unit / 2) / unit;
    std::int64_t per = 10000 / unit;
    char text[32];
    char* t = put_right(text, static_cast<std::uint64_t>(v / per), 1);
    if (decimals > 0) {
        *t++ = '.';
        t = put_right(t, static_cast<std::uint64_t>(v % per), decimals);
        for (char* z = t - decimals; z < t; ++z)
            if (*z == ' ')
                *z = '0';
    }
    *p++ = ' ';
    for (std::ptrdiff_t n = t - text; n < width - 1; ++n)
        *p++ = ' ';
    std::memcpy(p, text, static_cast<std::size_t>(t - text));
    return p + (t - text);
}

char* pad_to(char* line, char* p, int column) {
    while (p - line < column - 1)
        *p++ = ' ';
    return p;
}

struct Layout {
    int volume_width;
    int price_width;
    int decimals;
    int date_form; // 0 none, 1 " m/dd" or "mm/dd", 2 "mm/dd/yy"
    bool crlf;
};

struct Generator {
    Random r;
    std::vector<Symbol> symbols;
    Layout layout{};
    int month;
    int day;
    long page_left = 0;

    explicit Generator(std::uint64_t seed) : r{seed} {
        for (int i = 0; i < 5000; ++i) {
            Symbol s{};
            int n = 1 + static_cast<int>(r.below(8));
            for (int k = 0; k < n; ++k)
                s.name[k] = static_cast<char>('A' + r.below(26));
            std::uint32_t kind = r.below(100);
            s.price = kind < 10   ? 100 + r.below(20000)
                      : kind < 95 ? 20000 + r.below(3000000)
                                  : 3000000 + r.below(200000000);
            symbols.push_back(s);
        }
        month = 1 + static_cast<int>(r.below(12));
        day = 1 + static_cast<int>(r.below(28));
    }

    void new_layout() {
        layout.volume_width = 5 + static_cast<int>(r.below(5));
        layout.decimals = static_cast<int>(r.below(5));
        layout.price_width = 7 + static_cast<int>(r.below(6));
        layout.date_form = static_cast<int>(r.below(3));
        layout.crlf = r.chance(500);
        if (r.chance(200) && ++day > 28) {
            day = 1;
            month = month % 12 + 1;
        }
    }

    char* quote(char* line) {
        Symbol& s = symbols[r.below(static_cast<std::uint32_t>(symbols.size()))];
        std::int64_t move = static_cast<std::int64_t>(r.below(41)) - 20;
        if (s.price + move >= 1)
            s.price += move;
        std::int64_t range = 1 + s.price / 50;
        std::int64_t high = s.price + r.below(static_cast<std::uint32_t>(range));
        std::int64_t low = s.price - r.below(static_cast<std::uint32_t>(range));
        if (low < 1)
            low = 1;
        char* p = put_text(line, s.name);
        p = pad_to(line, p, 10);
        std::uint64_t volume = r.below(layout.volume_width >= 7 ? 9000000 : 90000);
        p = put_right(p, volume, layout.volume_width);
        p = put_price(p, high, layout.decimals, layout.price_width);
        p = put_price(p, low, layout.decimals, layout.price_width);
        p = put_price(p, s.price, layout.decimals, layout.price_width);
        if (layout.date_form != 0) {
            p = pad_to(line, p, 61);
            p = put_right(p, static_cast<std::uint64_t>(month), 2);
            *p++ = '/';
            *p++ = static_cast<char>('0' + day / 10);
            *p++ = static_cast<char>('0' + day % 10);
            if (layout.date_form == 2)
                p = put_text(p, "/91");
        }
        return p;
    }

    // One line without its line end; crlf says which end it takes.
    char* line(char* out, bool& crlf) {
        if (page_left == 0) {
            new_layout();
            page_left = -1;
            crlf = layout.crlf;
            return put_text(out, "Symbol     Volume    High     Low   Close     Date");
        }
        crlf = layout.crlf;
        if (page_left == -1) {
            page_left = 40 + r.below(41);
            return put_text(out, "--------------------------------------------------");
        }
        if (--page_left == 0)
            return out;
        if (r.chance(20)) {
            char text[64];
            std::snprintf(text, sizeof text, "*** %s: no trade ***", symbols[r.below(5000)].name);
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
            std::fprintf(stderr, "usage: gen_layouts [LINES [PATH [SEED]]]\n");
            return 2;
        }
    }
    const char* path = argc > 2 ? argv[2] : "-";
    std::uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 20270103;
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
        bool crlf = true;
        char* p = g.line(start, crlf);
        if (crlf)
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
