// Property-list and JSON bytes from anywhere (history, settings, test configuration) never crash.
#include <cstdint>
#include <string_view>

#include "Platform/Foundation/JSON.h"
#include "Platform/Foundation/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  foundation::Data bytes(data, data + size);
  if (auto v = foundation::PropertyList::readData(bytes)) v->description();
  if (auto v = foundation::JSON::parse(std::string_view(reinterpret_cast<const char*>(data), size)))
    v->description();
  return 0;
}
