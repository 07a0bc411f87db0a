// XML well-formedness: whether a text is one XML document the platform's parser accepts.
// Pure function, any thread.
#pragma once

#include <string_view>

namespace foundation {

class XML {
 public:
  // True when text parses as a well-formed XML document with a root element. Never throws.
  static bool isWellFormed(std::string_view text);
};

}  // namespace foundation
