// The application: activation (also from another process), hiding, termination.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Kit/Timer.h"
#include "tests/support/Sandbox.h"
#include "tests/ui/kit/KitFixture.h"

namespace kittest {
namespace {

using kit::ApplicationNotification;
using kit::Rect;

// Covers the application's activation, hiding, window list and termination. Most tests act on the
// shared application of the test process and check its state directly, or turn the event loop
// until a change arrives. The helper below plays the other process: it connects to a socket path
// and closes at once without sending anything, so the connection alone has to activate the
// application. Termination is tested apart, in a child process whose exit code reports whether the
// callbacks came in the expected order.
bool connectTo(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The address is zeroed and the copy stops one byte short of the array, so the path stays
  // terminated; a longer path would be cut.
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

class ApplicationTest : public KitTest {};

TEST_F(ApplicationTest, DeactivationTakesTheKeyStatusAndActivationGivesItBack) {
  auto window = makeWindow(Rect(0, 0, 100, 100));
  int resigned = 0;
  const auto token =
      app().addObserver(ApplicationNotification::didResignActive, [&] { ++resigned; });
  app().deactivate();
  EXPECT_FALSE(app().isActive());
  EXPECT_FALSE(window->isKeyWindow());
  EXPECT_EQ(resigned, 1);
  app().activate();
  EXPECT_TRUE(window->isKeyWindow());
  // The observer's lambda refers to the local counter, so it must be gone before the test returns.
  app().removeObserver(token);
}

TEST_F(ApplicationTest, AnotherProcessConnectingActivatesTheApplication) {
  const std::string path = testsupport::makeTempDir("activation") + "/installer.sock";
  ASSERT_TRUE(app().acceptActivationRequests(path));
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits that stat also reports, leaving the permissions: read and
  // write for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A second listener on a live socket must not take it over.
  EXPECT_FALSE(app().acceptActivationRequests(path));

  ASSERT_TRUE(app().acceptActivationRequests(path + ".2"));  // replaces the first listener
  EXPECT_FALSE(connectTo(path));
  // Made inactive first, so that becoming active again can come only from the connection.
  // Connecting succeeds before the application has handled it, which is why the loop is then
  // turned.
  app().deactivate();
  ASSERT_TRUE(connectTo(path + ".2"));
  EXPECT_TRUE(runUntil([&] { return app().isActive(); }));
}

TEST_F(ApplicationTest, ListeningLeavesOtherFilesAlone) {
  const std::string path = testsupport::makeTempDir("activation") + "/not-a-socket";
  testsupport::writeFile(path, "data");
  EXPECT_FALSE(app().acceptActivationRequests(path));
  EXPECT_EQ(testsupport::readFile(path), "data");
}

TEST_F(ApplicationTest, HidingOrdersEveryWindowOutAndUnhidingBringsThemBack) {
  auto a = makeWindow(Rect(0, 0, 100, 100));
  auto b = makeWindow(Rect(200, 0, 100, 100));
  app().hide();
  EXPECT_FALSE(a->isVisible());
  EXPECT_FALSE(b->isVisible());
  app().unhide();
  EXPECT_TRUE(a->isVisible());
  EXPECT_TRUE(b->isVisible());
  EXPECT_EQ(app().orderedWindows().front(), b.get());  // the order is kept
}

TEST_F(ApplicationTest, WindowsAreListedInOrderOfCreation) {
  auto a = makeWindow(Rect(0, 0, 10, 10));
  auto b = makeWindow(Rect(0, 0, 10, 10));
  std::size_t count = 0;
  {
    // The list holds shared references to the windows. The inner scope drops them, as otherwise
    // the second window would survive the resets below and still be counted.
    const auto all = app().windows();
    const auto ia = std::find(all.begin(), all.end(), a), ib = std::find(all.begin(), all.end(), b);
    ASSERT_NE(ia, all.end());
    ASSERT_NE(ib, all.end());
    EXPECT_LT(ia, ib);
    count = all.size();
  }
  b.reset();
  windows_.pop_back();  // the last reference: the window goes away, and from the list
  EXPECT_EQ(app().windows().size(), count - 1);
}

// Runs an application whose modal session is interrupted by terminate(); answers 0 when run()
// returned and everything happened in order.
int runAndTerminate() {
  // The final 0 keeps a platform already set in the environment. This has to precede the first use
  // of the application, since the toolkit reads the variable when it starts.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  struct Delegate : kit::ApplicationDelegate {
    std::vector<std::string> log;
    std::shared_ptr<KeyWindow> panel;
    void applicationWillFinishLaunching() override { log.push_back("will finish"); }
    void applicationDidFinishLaunching() override {
      log.push_back("did finish");
      panel = std::make_shared<KeyWindow>(Rect(0, 0, 100, 100), 0);
      auto quit = kit::Timer::timer(0.02, false,
                                    [](kit::Timer&) { kit::Application::shared().terminate(); });
      // Added for the modal mode so that it fires while the modal session is running, 0.02 seconds
      // in.
      quit->addToRunLoop(kit::RunLoopMode::modalPanel);
      // Queued rather than called here, so that launching can finish and the modal session runs
      // from the main loop.
      dispatch::MainQueue::main().async([this] {
        const int response = kit::Application::shared().runModalForWindow(panel);
        log.push_back("modal " + std::to_string(response));
      });
    }
    void applicationWillTerminate() override { log.push_back("will terminate"); }
  };
  auto delegate = std::make_shared<Delegate>();
  kit::Application::shared().setDelegate(delegate);
  const int status = kit::Application::shared().run();
  // "modal -1001" comes last: terminating notifies the delegate first, and only then does the
  // interrupted modal call return its response to be logged.
  const std::vector<std::string> expected{"will finish", "did finish", "will terminate",
                                          "modal -1001"};
  return status == 0 && delegate->log == expected ? 0 : 1;
}

// Termination ends the application for good, so it runs in a process of its own.
TEST(ApplicationDeathTest, TerminateEndsModalSessionsAndTheMainLoop) {
  // This style runs the test binary afresh for the child instead of continuing from a fork, so the
  // child starts without the parent's application state.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(runAndTerminate()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kittest
