// A section update run as a program of its own, so a test can kill it with SIGKILL at any
// moment: fetches the manifest at argv[1], runs the installer's checks and installs what is due
// in the folders the environment names (XDG_DATA_HOME, TMPDIR, CORVANE_APPLICATIONS_DIR). It
// passes no completion callback, so nothing is launched afterwards. Exit 0 when the run
// succeeded, 1 when a check or the run failed, 2 on usage.
#include <cstdio>
#include <memory>

#include "App/Model/NPUpdateHelper.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/Localization.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: corvane_fault_runner MANIFEST_URL\n");
    return 2;
  }
  auto loop = std::make_shared<dispatch::RunLoopMainQueue>();
  dispatch::MainQueue::install(loop);
  auto engine = NPUpdateHelper::initWithUpdateURL(foundation::URL::URLWithString(argv[1]));
  engine->setTerminateHandler([] {});
  int status = -1;
  engine->checkUpdateWithcompletionHandler(
      [&](const NPSectionList& list, foundation::ErrorPtr error, const auto&) {
        if (error || list.empty()) {
          std::fprintf(stderr, "check: %s\n", error ? error->description().c_str() : "nothing due");
          status = error ? 1 : 0;
          return;
        }
        engine->updateWithSections(
            list,
            [&](float, const std::optional<foundation::Dictionary>& info) {
              if (!info) return;
              if (auto failure = info->get("error")) {
                std::fprintf(stderr, "run: %s\n", failure->description().c_str());
                status = 1;
              } else if (info->string("message") == NPLocalizedString("IDS_INSTALLER_COMPLETE")) {
                status = 0;
              }
            },
            nullptr);
      });
  loop->runUntil([&] { return status >= 0; }, std::chrono::minutes(5));
  return status < 0 ? 1 : status;
}
