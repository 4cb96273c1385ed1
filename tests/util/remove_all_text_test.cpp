#include "util/remove_all_text.h"
#include "util/remove_case.h"

#include <gtest/gtest.h>

#include <iterator>

namespace prixfer {
namespace {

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
