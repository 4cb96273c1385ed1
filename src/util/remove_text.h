#pragma once

namespace prixfer {

// Cuts the first occurrence of pattern out of text, in place. Answers text,
// or null when pattern does not occur (text unchanged).
char* remove_text(const char* pattern, char* text);

} // namespace prixfer
