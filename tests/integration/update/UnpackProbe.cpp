// corvane_unpack_probe ARCHIVE DESTINATION: unpacks ARCHIVE as the update run does and deploys
// its items in place of DESTINATION. The test force-quits it in the middle of the unpacking.
#include <iostream>

#include "App/Model/NPUpdateHelper.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  foundation::ErrorPtr error;
  auto items = NPUpdateHelper::unzip(argv[1], &error);
  if (!items || !NPUpdateHelper::deploy(*items, argv[2], &error)) {
    std::cerr << (error ? error->description() : "failed") << "\n";
    return 1;
  }
  return 0;
}
