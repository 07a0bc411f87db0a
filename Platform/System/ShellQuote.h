// Turning any text into exactly one shell word.
//
// The word is the text in single quotes, each single quote inside written as '\'' (close the
// quote, an escaped quote, reopen), so blanks, quotes, "$", backslashes, backticks, ";" and line
// breaks stay literal for /bin/sh and bash alike. The empty text becomes ''. A NUL character
// cannot be part of a shell word (command lines end at it); Process refuses such texts.
// Pure function, any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sys {

std::string shellQuote(std::string_view text);

// The words quoted one by one and joined with single blanks.
std::string shellQuoteWords(const std::vector<std::string>& words);

}  // namespace sys
