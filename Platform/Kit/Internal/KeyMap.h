// The platform's key numbers against the toolkit's keys, and the character a key types.
#pragma once

#include <string>

namespace kit {

unsigned short keyCodeForQtKey(int qtKey);
// The text a key types without modifiers ("" for keys that type none).
std::string charactersForKeyCode(unsigned short keyCode);

}  // namespace kit
