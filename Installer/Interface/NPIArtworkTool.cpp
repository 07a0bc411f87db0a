// Renders the installer's images into a folder at build time:
//
//   corvane_artwork OUTDIR [SUFFIX]
//
// writes OUTDIR/<name><SUFFIX>.png for every image of NPIArtworkImages(), at the backing scale
// of the screen it runs on; the build runs it once plainly and once with QT_SCALE_FACTOR=2 and
// the suffix "@2x". Exit status 1 when a file cannot be written.
#include <cstdio>
#include <memory>
#include <string>

#include "Installer/Interface/NPIArtwork.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Kit/Application.h"
#include "Platform/Kit/View.h"
#include "Platform/Kit/Window.h"

namespace {

class ArtworkView : public kit::View {
 public:
  ArtworkView(const kit::Rect& frame, const NPIArtworkImage& image) : View(frame), image_(image) {}
  void draw(const kit::Rect&, kit::GraphicsContext& context) override {
    image_.draw(context, bounds());
  }

 private:
  const NPIArtworkImage& image_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: corvane_artwork OUTDIR [SUFFIX]\n");
    return 2;
  }
  const std::string folder = argv[1];
  const std::string suffix = argc == 3 ? argv[2] : "";
  foundation::FileManager::defaultManager().createDirectoryAtPath(folder, true);
  kit::Application::shared();

  int status = 0;
  for (const auto& image : NPIArtworkImages()) {
    auto window = std::make_shared<kit::Window>(kit::Rect({0, 0}, image.size),
                                                kit::WindowStyleMask::borderless);
    window->setOpaque(false);
    window->setBackgroundColor(kit::Color::clearColor());
    window->contentView()->addSubview(
        std::make_shared<ArtworkView>(kit::Rect({0, 0}, image.size), image));
    const std::string path = folder + "/" + image.name + suffix + ".png";
    if (!window->displayToPNG(path)) {
      std::fprintf(stderr, "corvane_artwork: cannot write %s\n", path.c_str());
      status = 1;
    }
  }
  return status;
}
