#include "util/remove_case.h"
#include "util/remove_text.h"

#include <gtest/gtest.h>

#include <iterator>

namespace prixfer {
namespace {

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

} // namespace
} // namespace prixfer
