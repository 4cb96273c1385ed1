// baseline: the quote conversion written the plain stdio way, as a first
// version would be, to measure prixfer against.
//
//     baseline IN OUT
//
// It reads IN a line at a time with fgets, scans the numbers with sscanf,
// formats with snprintf and printf, and writes OUT with fputs; it writes the
// same output file as prixfer and the same echo lines on standard output.
// OUT is overwritten without asking and its name is used as given.
//
// The text-mode translation is done on each line after fgets: the CRs are
// cut out of it and a Ctrl-Z ends the input. fgets counts a CR towards its
// 119 characters, so a line that holds CRs is split a little earlier than
// prixfer splits it when it runs past 119 characters; quote files have no
// such lines. The numbers follow the C library's syntax, so inf, nan and
// 1e pass as numbers here, and an infinite close prints as inf.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

void remove_blanks(char* s) {
    char* d = s;
    for (; *s != '\0'; ++s)
        if (*s != ' ') *d++ = *s;
    *d = '\0';
}

int two_chars(const char* from, std::size_t n) {
    char text[3] = {};
    std::strncpy(text, from, n);
    return std::atoi(text);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: baseline IN OUT\n");
        return 2;
    }
    std::FILE* in = std::fopen(argv[1], "rb");
    if (in == nullptr) {
        std::printf("Can't open input file: %s.\r\n", argv[1]);
        return 1;
    }
    std::FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr) {
        std::printf("Can't open output file: %s.\r\n", argv[2]);
        return 1;
    }
    std::printf("\r\nbaseline: stdio quote conversion\r\n\r\n\r\n");

    std::time_t now = std::time(nullptr);
    std::tm today = *std::localtime(&now);
    const char quote = '"';
    long count = 0;
    char line[120];
    bool at_end = false;
    while (!at_end && std::fgets(line, sizeof line, in) != nullptr) {
        // Text mode: no CRs, nothing after a Ctrl-Z.
        char* z = std::strchr(line, '\x1a');
        if (z != nullptr) {
            *z = '\0';
            at_end = true;
        }
        char* d = line;
        for (char* s = line; *s != '\0'; ++s)
            if (*s != '\r') *d++ = *s;
        *d = '\0';

        std::size_t length = std::strlen(line);
        if (length < 10) continue;
        int volume;
        float high, low, close;
        if (std::sscanf(line + 9, "%d %f %f %f %*80s", &volume, &high, &low, &close) < 4)
            continue;
        char symbol[9];
        std::snprintf(symbol, sizeof symbol, "%.8s", line);
        if (symbol[0] == '\0') continue;
        ++count;

        char field[32] = "";
        if (length > 65) std::snprintf(field, sizeof field, "%.31s", line + 60);
        int month = -1, day = 0, year = 0;
        if (char* slash = std::strchr(field, '/')) {
            std::size_t before = slash - field < 2 ? static_cast<std::size_t>(slash - field) : 2;
            month = two_chars(slash - before, before);
            day = two_chars(slash + 1, 2);
            year = today.tm_year;
            if (today.tm_mon + 1 < month) --year;
        }

        bool dated = month > 0 && day > 0 && year > 0;
        if (dated)
            std::snprintf(line, sizeof line, "%c%s%c,%-10.3f,%c%2d/%2d/%2d%c\n", quote, symbol,
                          quote, close, quote, month, day, year, quote);
        else
            std::snprintf(line, sizeof line, "%c%s%c,%-10.3f\n", quote, symbol, quote, close);
        remove_blanks(line);
        line[std::strlen(line) - 1] = '\0';
        std::fputs(line, out);
        std::fputs("\r\n", out);

        if (dated)
            std::printf("%s closed at %-10.3f on %c%2d/%2d/%2d%c\r\n", symbol, close, quote, month,
                        day, year, quote);
        else
            std::printf("%s quoted at %-10.3f\r\n", symbol, close);
    }
    std::fclose(in);
    if (std::fclose(out) != 0) {
        std::printf("Can't write output file: %s.\r\n", argv[2]);
        return 1;
    }
    std::printf("\r\n%ld quotes written to file: %s.\r\n", count, argv[2]);
    return 0;
}
