// Writes the component set's images into a folder at build time:
//
//   corvane_view_artwork OUTDIR [SUFFIX]
//
// at the backing scale of the screen it runs on (the build runs it once plainly and once with
// QT_SCALE_FACTOR=2 and the suffix "@2x"). Exit status 1 when a file cannot be written.
#include <cstdio>
#include <string>

#include "Core/View/NPViewArtwork.h"
#include "Platform/Kit/Application.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: corvane_view_artwork OUTDIR [SUFFIX]\n");
    return 2;
  }
  kit::Application::shared();
  if (!NPWriteViewArtwork(argv[1], argc == 3 ? argv[2] : "")) {
    std::fprintf(stderr, "corvane_view_artwork: cannot write into %s\n", argv[1]);
    return 1;
  }
  return 0;
}
