#pragma once

namespace prixfer {

// Cuts every occurrence of pattern out of text, in place. Answers text, or
// null when there was none (text unchanged).
char* remove_all_text(const char* pattern, char* text);

} // namespace prixfer
