#pragma once

namespace prixfer {

// The first occurrence of pattern in text, or null. An empty pattern is
// never found.
const char* find_text(const char* pattern, const char* text);

} // namespace prixfer
