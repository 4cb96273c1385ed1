// remove_all_text on random patterns and texts against the plain rule:
// find the pattern from the start, cut it out, and search again from the
// place of the cut until it is found no more. find_text and remove_text,
// which the program's routines are built from, are checked on the way
// against the library's search.
#include "fuzz_support.h"
#include "util/find_text.h"
#include "util/remove_all_text.h"
#include "util/remove_text.h"

#include <cstring>
#include <memory>

namespace {

struct Removed {
    std::string text;
    int count = 0;
};

Removed reference_remove_all(std::string text, const std::string& pattern) {
    Removed r;
    for (std::size_t at = 0; (at = text.find(pattern, at)) != std::string::npos; ++r.count)
        text.erase(at, pattern.size());
    r.text = std::move(text);
    return r;
}

// The text on the heap in exactly its own size, so that a byte read or
// written past its NUL is caught.
std::unique_ptr<char[]> exact_copy(const std::string& s) {
    std::unique_ptr<char[]> copy(new char[s.size() + 1]);
    std::memcpy(copy.get(), s.c_str(), s.size() + 1);
    return copy;
}

} // namespace

// The input: one byte for the pattern's length, 1 to 8 (bits 0 to 2), and
// whether pattern and text are folded into the letters a, b and the blank,
// where overlapping occurrences are common (bit 7); then the pattern and
// the text. A NUL stands for a blank, since neither can hold one.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const std::size_t length = std::min<std::size_t>((data[0] & 7) + 1, size - 1);
    const bool fold = (data[0] & 0x80) != 0;
    auto byte = [&](std::size_t i) {
        char c = static_cast<char>(data[i]);
        if (fold)
            return "ab "[data[i] % 3];
        return c == '\0' ? ' ' : c;
    };
    std::string pattern;
    std::string text;
    for (std::size_t i = 1; i < size; ++i)
        (i <= length ? pattern : text) += byte(i);
    auto where = [&] { return "pattern " + fuzz::shown(pattern) + ", text " + fuzz::shown(text); };

    const std::size_t first = text.find(pattern);
    auto buffer = exact_copy(text);
    const char* found = prixfer::find_text(pattern.c_str(), buffer.get());
    FUZZ_CHECK(found == (first == std::string::npos ? nullptr : buffer.get() + first),
               "find_text finds the first occurrence", where());

    char* answer = prixfer::remove_text(pattern.c_str(), buffer.get());
    std::string once = text;
    if (first != std::string::npos)
        once.erase(first, pattern.size());
    FUZZ_CHECK(
        answer == (first == std::string::npos ? nullptr : buffer.get()) && buffer.get() == once,
        "remove_text cuts the first occurrence", where() + "\ngot " + fuzz::shown(buffer.get()));

    buffer = exact_copy(text);
    answer = prixfer::remove_all_text(pattern.c_str(), buffer.get());
    const Removed want = reference_remove_all(text, pattern);
    FUZZ_CHECK(buffer.get() == want.text, "remove_all_text leaves what the rule leaves",
               where() + "\nwant " + fuzz::shown(want.text) + "\ngot  " +
                   fuzz::shown(buffer.get()));
    FUZZ_CHECK(answer == (want.count > 0 ? buffer.get() : nullptr),
               "remove_all_text answers the text after a cut, else null", where());
    if (want.count == 0)
        FUZZ_CHECK(std::memcmp(buffer.get(), text.c_str(), text.size() + 1) == 0,
                   "a text without the pattern is left untouched", where());
    return 0;
}
