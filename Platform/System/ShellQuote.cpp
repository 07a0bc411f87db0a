/*
 * Quotes words for the shell; "it's" becomes 'it'\''s'.
 */
#include "Platform/System/ShellQuote.h"

namespace sys {

std::string shellQuote(std::string_view text) {
  std::string word;
  word.reserve(text.size() + 2);
  word += '\'';
  for (char c : text) {
    if (c == '\'') {
      word += "'\\''";
    } else {
      word += c;
    }
  }
  word += '\'';
  return word;
}

std::string shellQuoteWords(const std::vector<std::string>& words) {
  std::string line;
  for (const auto& w : words) {
    // Even an empty word adds two quotes, so line is empty only before the first word.
    if (!line.empty()) line += ' ';
    line += shellQuote(w);
  }
  return line;
}

}  // namespace sys
