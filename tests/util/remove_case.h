// The table of cases shared by the tests of remove_text and remove_all_text.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

namespace prixfer {

struct RemoveCase {
    const char* pattern;
    const char* before;
    const char* after;
    bool found; // whether the answer is the text (else null, text unchanged)
};

using Remover = char* (*)(const char*, char*);

// Runs each case in a buffer of its own, filled beyond the text with a mark
// that must stay: the routines only ever shorten the text.
inline void check(Remover remove, const RemoveCase* begin, const RemoveCase* end) {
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

} // namespace prixfer
