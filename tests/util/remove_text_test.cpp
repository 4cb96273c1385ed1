#include "util/remove_all_text.h"
#include "util/remove_text.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

namespace prixfer {
namespace {

struct RemoveCase {
    const char* pattern;
    const char* before;
    const char* after;
    bool found; // whether the answer is the text (else null, text unchanged)
};

using Remover = char* (*)(const char*, char*);

// Runs each case in a buffer of its own, filled beyond the text with a mark
// that must stay: the routines only ever shorten the text.
void check(Remover remove, const RemoveCase* begin, const RemoveCase* end) {
    for (const RemoveCase* c = begin; c != end; ++c) {
        SCOPED_TRACE(std::string("pattern \"") + c->pattern + "\" in \"" + c->before + "\"");
        std::array<char, 64> buffer;
        buffer.fill('#');
        std::size_t size = std::strlen(c->before);
        std::memcpy(buffer.data(), c->before, size + 1);

        char* answer = remove(c->pattern, buffer.data());

        EXPECT_EQ(answer, c->found ? buffer.data() : nullptr);
        EXPECT_STREQ(buffer.data(), c->after);
        for (std::size_t i = size + 1; i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], '#') << "byte " << i << " written";
    }
}

TEST(RemoveText, CutsOutTheFirstOccurrenceOnly) {
    const RemoveCase cases[] = {
        {"ab", "abcd", "cd", true},       // the text begins with the pattern
        {"bc", "abcd", "ad", true},       // inside
        {"cd", "abcd", "ab", true},       // at the very end: the NUL moves down
        {"abcd", "abcd", "", true},       // the whole text
        {"ab", "abxab", "xab", true},     // the second occurrence stays
        {"aa", "aaaa", "aa", true},       // one cut only
        {" ", "  a ", " a ", true},       // the first of several blanks
        {"xy", "abcd", "abcd", false},    // absent
        {"a", "", "", false},             // empty text
        {"abcde", "abcd", "abcd", false}, // pattern longer than the text
        {"cde", "abcd", "abcd", false},   // would run past the end
        {"", "abcd", "abcd", false},      // empty pattern: never found
    };
    check(remove_text, std::begin(cases), std::end(cases));
}

TEST(RemoveAllText, CutsOutEveryOccurrence) {
    const RemoveCase cases[] = {
        {"aa", "aaaa", "", true},
        {"aa", "aaa", "a", true},
        // The "ab" that forms across the place of the cut begins before that
        // place, where the search does not look again, and stays.
        {"ab", "aabb", "ab", true},
        {"ab", "abab", "", true},
        {"ab", "xyz", "xyz", false},
        {"cd", "abcd", "ab", true},       // at the very end
        {"ab", "xaby", "xy", true},       // one occurrence
        {"a", "", "", false},             // empty text
        {"abcde", "abcd", "abcd", false}, // pattern longer than the text
        {"", "abcd", "abcd", false},      // empty pattern: never found, no loop
        {"", "", "", false},
        // The blank stripping of an output line: leading, inner, trailing
        // blanks and runs of them go; tabs and the newline stay.
        {" ", "  \"QRS\" , 12.500 ,\t \"3/4/92\"   \n", "\"QRS\",12.500,\t\"3/4/92\"\n", true},
        {" ", "     ", "", true},
        {" ", "\t\n", "\t\n", false},
    };
    check(remove_all_text, std::begin(cases), std::end(cases));
}

} // namespace
} // namespace prixfer
