// Any byte string parses into a manifest without crashing, and the model's invariants hold.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "App/Model/NPINI.h"
#include "App/Model/NPUpdateHelper.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto ini = NPINI::initWithString(text);
  for (const auto& section : ini->sections()) {
    if (!section) std::abort();
    // The first section of a name is the one the lookup finds.
    if (ini->sectionWithName(section->name()) == nullptr) std::abort();
    for (const auto& item : section->items()) {
      if (item.key().find('=') != std::string_view::npos) std::abort();
      if (!section->valueForKey(item.key())) std::abort();
    }
    NPUpdateHelper::typeOfSection(*section);
  }
  return 0;
}
