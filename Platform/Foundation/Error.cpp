/*
 * Builds the two text forms of an error from its domain, code and user information; description()
 * uses localizedDescription() for its quoted part when that key is present.
 */
#include "Platform/Foundation/Error.h"

namespace foundation {

std::string Error::localizedDescription() const {
  if (auto d = userInfo_.string(NSLocalizedDescriptionKey)) return *d;
  // Without a stored description, domain "D" with code 2 ends in "(D error 2.)", followed by the
  // failure reason if there is one.
  std::string text = "The operation couldn\u2019t be completed. (" + domain_ + " error " +
                     std::to_string(code_) + ".)";
  if (auto reason = userInfo_.string(NSLocalizedFailureReasonErrorKey)) text += " " + *reason;
  return text;
}

std::string Error::description() const {
  std::string out = "Error Domain=" + domain_ + " Code=" + std::to_string(code_) + " \"" +
                    (userInfo_.contains(NSLocalizedDescriptionKey) ? localizedDescription()
                                                                   : std::string("(null)")) +
                    "\"";
  if (!userInfo_.empty()) {
    out += " UserInfo={";
    bool first = true;
    for (const auto& [k, v] : userInfo_.entries()) {
      if (!first) out += ", ";
      first = false;
      out += k + "=" + v.description();
    }
    out += "}";
  }
  return out;
}

}  // namespace foundation
