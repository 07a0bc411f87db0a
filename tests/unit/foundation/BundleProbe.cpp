// Prints what this program finds as its main bundle: path, identifier, resource folder.
#include <cstdio>

#include "Platform/Foundation/Bundle.h"

int main() {
  auto bundle = foundation::Bundle::mainBundle();
  std::printf("%s\n%s\n%s\n", bundle->bundlePath().c_str(),
              bundle->bundleIdentifier().value_or("(none)").c_str(),
              bundle->resourcePath().c_str());
  return 0;
}
