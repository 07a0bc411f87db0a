// The component gallery.
//
//   corvane-view-gallery --output DIR   renders one PNG per component into DIR (offscreen)
//   corvane-view-gallery                with a display: opens the gallery for a real pointer
//
// Exit status 0 on success, 1 when a file cannot be written, 2 on usage errors.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Platform/Kit/Application.h"
#include "tools/view-gallery/NPViewGallery.h"

int main(int argc, char** argv) {
  std::string output;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--output") == 0 && i + 1 < argc) {
      output = argv[++i];
    } else {
      std::fprintf(stderr, "usage: corvane-view-gallery [--output DIR]\n");
      return 2;
    }
  }
  if (!output.empty()) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    kit::Application::shared();
    const auto files = NPGalleryWritePNGs(output);
    if (files.empty()) {
      std::fprintf(stderr, "corvane-view-gallery: cannot write into %s\n", output.c_str());
      return 1;
    }
    for (const auto& f : files) std::printf("%s\n", f.c_str());
    return 0;
  }
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
    std::fprintf(stderr, "corvane-view-gallery: no display; use --output DIR\n");
    return 2;
  }
  auto& app = kit::Application::shared();
  auto live = NPGalleryLiveWindow();
  live.window->makeKeyAndOrderFront();
  app.activate();
  return app.run();
}
