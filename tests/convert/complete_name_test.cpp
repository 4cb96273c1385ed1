#include "convert/complete_name.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

namespace prixfer {
namespace {

struct NameCase {
    std::string name;
    const char* extension;
    std::uint8_t force;
    std::string completed;
};

// Room for a name buffer and a guard after it that must stay untouched.
constexpr std::size_t guard_size = 32;
using Guarded = std::array<char, name_size + guard_size>;

std::span<char, name_size> name_buffer(Guarded& buffer) {
    return std::span<char, name_size>(buffer.data(), name_size);
}

void expect_guard_intact(const Guarded& buffer) {
    for (std::size_t i = name_size; i < buffer.size(); ++i)
        ASSERT_EQ(buffer[i], '#') << "byte " << i << " written past the name buffer";
    EXPECT_NE(std::memchr(buffer.data(), '\0', name_size), nullptr);
}

// The name in a buffer of its own, the result in another.
std::string complete_apart(const NameCase& c) {
    Guarded result;
    result.fill('#');
    complete_name(name_buffer(result), c.name.c_str(), c.extension, c.force);
    expect_guard_intact(result);
    return result.data();
}

// Name and result in one buffer, as the input name is completed.
std::string complete_in_place(const NameCase& c) {
    Guarded buffer;
    buffer.fill('#');
    std::memcpy(buffer.data(), c.name.c_str(), c.name.size() + 1);
    complete_name(name_buffer(buffer), buffer.data(), c.extension, c.force);
    expect_guard_intact(buffer);
    return buffer.data();
}

void check(const NameCase* begin, const NameCase* end) {
    for (const NameCase* c = begin; c != end; ++c) {
        SCOPED_TRACE("name \"" + c->name + "\", " + c->extension +
                     (c->force != 0 ? " forced" : " default"));
        EXPECT_EQ(complete_apart(*c), c->completed);
        if (c->name.size() < name_size) {
            EXPECT_EQ(complete_in_place(*c), c->completed);
        }
    }
}

TEST(CompleteName, CompletesTheDocumentedNames) {
    const NameCase cases[] = {
        {"QUOTES", ".RAW", 0, "QUOTES.RAW"},
        {"quotes.txt", ".RAW", 0, "quotes.txt"},
        {"QUOTES.", ".RAW", 0, "QUOTES."},
        {"QUOTES.", ".PX", 1, "QUOTES.PX"},
        {"X.", ".RAW", 0, "X."}, // a short name with a dot is no directory
        {"X.", ".PX", 1, "X.PX"},
        {"Q1.", ".RAW", 0, "Q1."},
        {"Q1.", ".PX", 1, "Q1.PX"},
        {"C:\\DATA\\QUOTES.RAW", ".PX", 1, "C:\\DATA\\QUOTES.PX"},
        {"C:QUOTES", ".RAW", 0, "C:QUOTES.RAW"},
        {"LONGQUOTES.RAW", ".PX", 1, "LONGQUOT.PX"},
        {"QUOTES.TEXT", ".RAW", 0, "QUOTES.TEX"},
        {"Q1.OLD.TXT", ".PX", 1, "Q1.OLD.PX"},
        {"DATA.OLD\\QUOTES", ".RAW", 0, "DATA.OLD\\QUOTES.RAW"},
        {"../QUOTES", ".RAW", 0, "../QUOTES.RAW"},
        {".RAW", ".PX", 1, ".PX"},
        {"AB:QUOTE.TXT", ".PX", 1, "AB:QUOTE.PX"},
        {"DATA/", ".RAW", 0, "DATA/.RAW"},
        {"..", ".RAW", 0, "...RAW"},
        {"C:.", ".RAW", 0, "C:..RAW"},
        {"", ".RAW", 0, ".RAW"},
    };
    check(std::begin(cases), std::end(cases));
}

TEST(CompleteName, SplitsOnSeparatorsDriveAndDots) {
    const NameCase cases[] = {
        {"C:/DATA/QUOTES", ".RAW", 0, "C:/DATA/QUOTES.RAW"},
        {"DATA\\SUB/QUOTES.TXT", ".PX", 1, "DATA\\SUB/QUOTES.PX"}, // both separators alike
        {"quotes", ".PX", 1, "quotes.PX"},                         // letters keep their case
        {"DATA:Q", ".RAW", 0, "DATA:Q.RAW"},                       // no drive colon
        {"Q*.?", ".RAW", 0, "Q*.?"},                               // no wildcards
        {"A:", ".RAW", 0, "A:.RAW"},
        {"C:\\", ".RAW", 0, "C:\\.RAW"},
        {"./QUOTES", ".RAW", 0, "./QUOTES.RAW"},
        {"DATA\\..", ".RAW", 0, "DATA\\...RAW"},
        {"MY QUOTES", ".RAW", 0, "MY QUOTE.RAW"}, // an inner blank is a character
    };
    check(std::begin(cases), std::end(cases));
}

TEST(CompleteName, DropsLeadingBlanks) {
    const NameCase cases[] = {
        {"   QUOTES", ".RAW", 0, "QUOTES.RAW"},
        {"  C:QUOTES", ".RAW", 0, "C:QUOTES.RAW"}, // the drive colon counts after them
        {" \\DATA\\Q.TXT", ".PX", 1, "\\DATA\\Q.PX"},
        {"   ", ".RAW", 0, ".RAW"},
    };
    check(std::begin(cases), std::end(cases));
}

// Whether the completion would cut the name, and the name without the cut:
// the blanks before a name are no part of it, and make no name too long.
TEST(CutTo83, TellsACutAndGivesTheNameUncut) {
    struct Case {
        const char* name;
        bool cut;
        const char* uncut;
    };
    const Case cases[] = {
        {"QUOTES", false, "QUOTES.RAW"},           {"   QUOTES", false, "QUOTES.RAW"},
        {"  ABCDEFGH.TXT", false, "ABCDEFGH.TXT"}, {"LONGQUOTES", true, "LONGQUOTES.RAW"},
        {"  LONGQUOTES", true, "LONGQUOTES.RAW"},  {"Q.QUOTES", true, "Q.QUOTES"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::array<char, uncut_size> uncut{};
        EXPECT_EQ(cut_to_8_3(uncut, c.name, ".RAW"), c.cut);
        EXPECT_STREQ(uncut.data(), c.uncut);
    }
}

TEST(CompleteName, CutsLongPartsAndNeverOverflows) {
    const std::string dirs63(63, 'D');
    const std::string dirs64(64, 'D');
    const NameCase cases[] = {
        {"ABCDEFGHIJ", ".RAW", 0, "ABCDEFGH.RAW"},
        {"LONGQUOTES.TEXT", ".RAW", 0, "LONGQUOT.TEX"},
        // A directory over 65 characters keeps its first 65.
        {"C:\\" + std::string(70, 'D') + "\\Q.R", ".RAW", 0, "C:\\" + dirs64 + "Q.R"},
        {std::string(70, 'D') + "/QUOTES", ".RAW", 0, std::string(65, 'D') + "QUOTES.RAW"},
        // 79 characters, every part at its limit.
        {"C:\\" + dirs63 + "\\BASENAME.EXT", ".PX", 0, "C:\\" + dirs63 + "\\BASENAME.EXT"},
        {"C:\\" + dirs63 + "\\BASENAME.EXT", ".PX", 1, "C:\\" + dirs63 + "\\BASENAME.PX"},
        // A last component of . before its extension belongs to the
        // directory, and is cut with it.
        {"C:\\" + dirs63 + "\\..X", ".RAW", 0, "C:\\" + dirs63 + "\\.X"},
        // 80 characters: the directory is cut, and the result is 79.
        {"C:\\" + dirs64 + "\\BASENAME.EXT", ".RAW", 1, "C:\\" + dirs64 + "BASENAME.RAW"},
        // Only the first 80 characters are split: what follows is not seen.
        {std::string(120, 'B') + ".TXT", ".RAW", 0, "BBBBBBBB.RAW"},
        {"C:\\" + std::string(3997, 'D'), ".RAW", 0, "C:\\DDDDDDDD.RAW"},
        {"  " + std::string(200, 'A'), ".RAW", 0, "AAAAAAAA.RAW"},
    };
    check(std::begin(cases), std::end(cases));
}

// Whether the 8.3 rules would cut the name, and the name as completed
// without the cuts.
TEST(CutTo83, TellsWhetherTheRulesCutTheName) {
    struct Case {
        const char* name;
        bool cut;
        const char* uncut;
    };
    const Case cases[] = {
        {"C:Q", false, "C:Q.RAW"}, // the drive is its letter and colon alone
        // Only blanks are dropped before the name: a tab is a character of
        // its base name, which it makes too long.
        {"\tLONGNAME.RAW", true, "\tLONGNAME.RAW"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.name));
        std::array<char, uncut_size> uncut;
        EXPECT_EQ(cut_to_8_3(uncut, c.name, ".RAW"), c.cut);
        EXPECT_EQ(std::string(uncut.data()), c.uncut);
    }
}

} // namespace
} // namespace prixfer
