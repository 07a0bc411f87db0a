#include "tests/ui/kit/KitFixture.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/Sandbox.h"

namespace kittest {

void KitTest::SetUp() {
  // Run offscreen also when the binary is started by hand (CTest sets it as well).
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  if (!getenv("XDG_RUNTIME_DIR")) {  // the toolkit wants a private runtime folder
    const std::string runtime = testsupport::sandboxRoot() + "/runtime";
    std::filesystem::create_directories(runtime);
    chmod(runtime.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  }
  app().activate();
}

void KitTest::TearDown() {
  for (auto& w : windows_) w->close();
  windows_.clear();
  app().runFor(0.01);
}

std::shared_ptr<KeyWindow> KitTest::makeWindow(const kit::Rect& frame, bool show) {
  auto w = std::make_shared<KeyWindow>(frame, kit::WindowStyleMask::borderless);
  windows_.push_back(w);
  if (show) w->makeKeyAndOrderFront();
  return w;
}

}  // namespace kittest
