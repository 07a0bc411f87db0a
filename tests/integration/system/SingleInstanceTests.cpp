// One instance per user: the lock between instances of one user, activation requests, and
// refusal across users.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/SearchPaths.h"
#include "Platform/System/SingleInstance.h"
#include "tests/integration/system/SystemTestSupport.h"
#include "tests/support/Sandbox.h"

namespace {

using sys::SingleInstance;

// The cast is unchecked: it holds only while MainQueue::main() is a RunLoopMainQueue, the type
// whose runUntil and drain these tests call.
dispatch::RunLoopMainQueue& mainQueue() {
  return static_cast<dispatch::RunLoopMainQueue&>(dispatch::MainQueue::main());
}

// The tests count activations in a plain int, not an atomic: the callback is expected on the main
// queue, and the test thread runs that queue itself in runUntil and drain. Until one of them is
// called, a request that was accepted need not show in activations_.
class Activation : public ::testing::Test {
 protected:
  // A failure is reported with the error's text, but the null pointer is still returned, so a
  // caller that needs the listener has to ASSERT on it. The callback holds this, so the listener
  // must not outlive the fixture.
  std::unique_ptr<SingleInstance> listen() {
    foundation::ErrorPtr error;
    auto listener = SingleInstance::listen(
        identifier_, [this] { ++activations_; }, &error);
    EXPECT_TRUE(listener) << (error ? error->description() : "");
    return listener;
  }

  // The suffix is the process id, so every test in this process gets the same identifier. A
  // listener left over from one test would block the next one.
  const std::string identifier_ = "com.norvale.corvane.activation" + systest::uniqueSuffix();
  int activations_ = 0;
};

TEST_F(Activation, EachRequestReachesTheListenerOnTheMainQueue) {
  auto listener = listen();
  ASSERT_TRUE(listener);
  EXPECT_TRUE(SingleInstance::activateRunningInstance(identifier_));
  EXPECT_TRUE(SingleInstance::activateRunningInstance(identifier_));
  // The callbacks run in here, not during the two requests above. Both requests must arrive
  // singly: merging them would leave the count at 1 and run into the 5 seconds.
  EXPECT_TRUE(mainQueue().runUntil([&] { return activations_ == 2; }, std::chrono::seconds(5)));
  EXPECT_FALSE(SingleInstance::activateRunningInstance(identifier_ + ".other"));
}

TEST_F(Activation, OneListenerPerIdentifierUntilItStops) {
  auto listener = listen();
  ASSERT_TRUE(listener);
  foundation::ErrorPtr error;
  // The second attempt comes from the same process, so the lock has to hold between two listeners
  // in one process as well as between processes.
  EXPECT_FALSE(SingleInstance::listen(
      identifier_, [] {}, &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), EADDRINUSE);

  // Stopping twice must do no harm. After it the identifier is free again: a request finds nobody,
  // and a new listener can take the name.
  listener->stop();
  listener->stop();
  EXPECT_FALSE(SingleInstance::activateRunningInstance(identifier_));
  EXPECT_TRUE(listen());
}

TEST_F(Activation, NothingListeningMeansNoRunningInstance) {
  EXPECT_FALSE(SingleInstance::activateRunningInstance(identifier_));
}

// Of many started at the same moment exactly one runs, and every other one reaches it.
TEST_F(Activation, ExactlyOneOfThoseStartedTogetherListens) {
  constexpr int kContenders = 8;
  std::atomic<int> ready{0};
  std::vector<std::unique_ptr<SingleInstance>> listeners(kContenders);
  std::vector<long> codes(kContenders, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < kContenders; ++i) {
    threads.emplace_back([&, i] {
      ++ready;
      while (ready < kContenders) std::this_thread::yield();
      foundation::ErrorPtr error;
      listeners[i] = SingleInstance::listen(
          identifier_, [this] { ++activations_; }, &error);
      if (!listeners[i]) codes[i] = error ? error->code() : -1;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(std::count_if(listeners.begin(), listeners.end(), [](auto& l) { return l != nullptr; }),
            1);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), EADDRINUSE), kContenders - 1);
  // Each one that lost asks the one that won, once that one listens: a loser can find the lock
  // taken before the winner's socket listens (the installer's guard asks again until then).
  for (int i = 0; i < kContenders; ++i) {
    if (!listeners[i]) {
      EXPECT_TRUE(SingleInstance::activateRunningInstance(identifier_));
    }
  }
  EXPECT_TRUE(mainQueue().runUntil([&] { return activations_ == kContenders - 1; },
                                   std::chrono::seconds(5)));
}

// Another account on the machine: its squatting changes nothing for us, and it cannot reach us.
class ForeignUser : public Activation {
 protected:
  static constexpr uid_t kNobody = 65534;

  // Changing the user id in a child and giving a folder to another user both need root. Skipping
  // in SetUp keeps the test body from running at all.
  void SetUp() override {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  }

  // Runs body in a child process as user nobody; returns the child's exit status. Only system
  // calls happen in the child.
  template <class Body>
  int asNobody(Body body) {
    pid_t pid = ::fork();
    if (pid == 0) {
      // The group goes first, because after giving up user id 0 the process may no longer change
      // it. Exit status 90 keeps a failed switch apart from the body's own result.
      if (::setresgid(kNobody, kNobody, kNobody) != 0 ||
          ::setresuid(kNobody, kNobody, kNobody) != 0)
        ::_exit(90);
      ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // An abstract name starts with a zero byte and is delimited by the length alone; a path counts
  // its closing zero instead. With sun_path at offset 2, the path "/tmp/a" gives 2 + 6 + 1 = 9,
  // and the abstract name "ab.1" gives 2 + 1 + 4 = 7.
  static sockaddr_un address(const std::string& path, bool abstract, socklen_t* length) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path + (abstract ? 1 : 0), path.data(), path.size());
    *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + (abstract ? 1 : 0) +
                                     path.size() + (abstract ? 0 : 1));
    return a;
  }
};

TEST_F(ForeignUser, SquattingElsewhereChangesNothing) {
  // The squatter binds every name it can think of and answers "ok" to anything: the abstract
  // name of earlier versions and the names in shared /tmp; it cannot enter our runtime folder.
  const std::string runtime = *foundation::SearchPaths::runtimeDirectory();
  const std::vector<std::pair<std::string, bool>> names = {
      {identifier_ + "." + std::to_string(::getuid()), true},
      {"/tmp/" + identifier_ + ".socket", false},
      {runtime + "/" + identifier_ + ".socket", false},
  };
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  pid_t squatter = ::fork();
  if (squatter == 0) {
    if (::setresgid(kNobody, kNobody, kNobody) != 0 || ::setresuid(kNobody, kNobody, kNobody) != 0)
      ::_exit(90);
    std::string bound;
    std::vector<int> sockets;
    for (const auto& [name, abstract] : names) {
      socklen_t length = 0;
      sockaddr_un a = address(name, abstract, &length);
      int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
      bool ok = ::bind(s, reinterpret_cast<sockaddr*>(&a), length) == 0 && ::listen(s, 4) == 0;
      bound += ok ? "1" : "0";
      sockets.push_back(s);
    }
    int lock = ::open((runtime + "/" + identifier_ + ".lock").c_str(), O_CREAT | O_RDWR, 0600);
    bound += lock >= 0 ? "1" : "0";
    (void)!::write(pipeEnds[1], bound.data(), bound.size());
    for (;;) {
      for (int s : sockets) {
        pollfd p{s, POLLIN, 0};
        if (::poll(&p, 1, 10) > 0) {
          int c = ::accept(s, nullptr, nullptr);
          ::send(c, "ok", 2, MSG_NOSIGNAL);
          ::close(c);
        }
      }
    }
  }
  ::close(pipeEnds[1]);
  char bound[8] = {};
  ASSERT_EQ(::read(pipeEnds[0], bound, 4), 4);
  ::close(pipeEnds[0]);
  EXPECT_EQ(std::string(bound, 4), "1100") << "abstract, /tmp, runtime socket, runtime lock";

  EXPECT_FALSE(SingleInstance::activateRunningInstance(identifier_)) << "no instance runs yet";
  auto listener = listen();
  ASSERT_TRUE(listener) << "the squatter does not keep us from running";
  EXPECT_TRUE(SingleInstance::activateRunningInstance(identifier_));
  EXPECT_TRUE(mainQueue().runUntil([&] { return activations_ == 1; }, std::chrono::seconds(5)));

  // Nor can it reach our listener to raise our window.
  socklen_t length = 0;
  sockaddr_un ours = address(runtime + "/" + identifier_ + ".socket", false, &length);
  EXPECT_EQ(asNobody([&] {
              int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
              return ::connect(s, reinterpret_cast<sockaddr*>(&ours), length) == 0 ? 0 : 1;
            }),
            1);
  mainQueue().drain();
  EXPECT_EQ(activations_, 1);

  ::kill(squatter, SIGKILL);
  ::waitpid(squatter, nullptr, 0);
  ::unlink(names[1].first.c_str());
}

// A runtime folder that is not ours alone is not used, whatever makes it so (another owner, any
// group or other bit, a link): the private folder in the temporary folder serves.
TEST_F(ForeignUser, ARuntimeFolderOthersCanReachIsNotUsed) {
  const std::string saved = std::getenv("XDG_RUNTIME_DIR");
  struct Case {
    const char* what;
    mode_t mode;
    bool foreign = false;
    bool link = false;
  };
  const Case cases[] = {
      {"another user's", 0700, true},
      {"open to all", 0755},
      {"group bits", 0750},
      {"others may enter", 0701},
      {"others may list and enter", 0705},
      {"others may do anything", 0707},
      {"group write only", 0720},
      {"a link to ours", 0700, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string folder = testsupport::makeTempDir("runtime");
    ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
    if (c.foreign) {
      ASSERT_EQ(::chown(folder.c_str(), kNobody, kNobody), 0);
    }
    if (c.link) {
      ASSERT_EQ(::chmod(saved.c_str(), 0700), 0);
      folder = testsupport::makeTempDir("links") + "/runtime";
      ASSERT_EQ(::symlink(saved.c_str(), folder.c_str()), 0);
    }
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    std::string notice;
    EXPECT_EQ(foundation::SearchPaths::runtimeDirectory(&notice),
              foundation::SearchPaths::temporaryDirectory());
    EXPECT_NE(notice.find(folder), std::string::npos) << notice;
    auto listener = listen();
    EXPECT_TRUE(listener);
    EXPECT_TRUE(SingleInstance::activateRunningInstance(identifier_));
    if (!c.link) {
      EXPECT_TRUE(std::filesystem::is_empty(folder)) << "nothing of ours in it";
    }
  }
  setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  EXPECT_EQ(foundation::SearchPaths::runtimeDirectory(), saved);
}

// Without a runtime folder, with our name in the shared temporary folder taken by another user
// first: one fixed folder of our own serves every process, so of two installers one runs, and
// no run leaves a folder of its own behind. When no folder can serve at all, no listener is
// made, rather than one that another process of ours would not find.
TEST_F(ForeignUser, ASquattedTemporaryFolderNeitherLetsTwoRunNorLeavesFolders) {
  const std::string saved = std::getenv("XDG_RUNTIME_DIR");
  const char* savedTmp = std::getenv("TMPDIR");
  const std::string savedTmpdir = savedTmp ? savedTmp : "";
  const char* savedCacheHome = std::getenv("XDG_CACHE_HOME");
  const std::string savedCache = savedCacheHome ? savedCacheHome : "";
  const std::string shared = testsupport::makeTempDir("shared-tmp");
  ::chmod(shared.c_str(), 01777);
  const std::string squatted = shared + "/corvane-" + std::to_string(::geteuid());
  ASSERT_EQ(asNobody([&] { return ::mkdir(squatted.c_str(), 0777) == 0 ? 0 : 1; }), 0);
  const std::string cache = testsupport::makeTempDir("cache") + "/cache";
  unsetenv("XDG_RUNTIME_DIR");
  setenv("TMPDIR", shared.c_str(), 1);
  setenv("XDG_CACHE_HOME", cache.c_str(), 1);

  std::string notice;
  const auto runtime = foundation::SearchPaths::runtimeDirectory(&notice);
  EXPECT_EQ(runtime, cache + "/corvane-runtime");
  EXPECT_NE(notice.find(squatted), std::string::npos) << notice;
  {
    auto first = listen();
    ASSERT_TRUE(first);
    foundation::ErrorPtr error;
    EXPECT_FALSE(SingleInstance::listen(
        identifier_, [] {}, &error))
        << "a second one runs";
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), EADDRINUSE);
    EXPECT_TRUE(SingleInstance::activateRunningInstance(identifier_));
  }
  EXPECT_EQ(foundation::SearchPaths::runtimeDirectory(), runtime) << "the same folder each time";
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(shared))
    names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"corvane-" + std::to_string(::geteuid())})
      << "no folder of one run left in the shared folder";

  // The cache folder cannot serve either: no listener, and why.
  const std::string file = testsupport::makeTempDir("cache-file") + "/file";
  testsupport::writeFile(file, "");
  setenv("XDG_CACHE_HOME", file.c_str(), 1);
  EXPECT_FALSE(foundation::SearchPaths::runtimeDirectory(&notice));
  foundation::ErrorPtr error;
  EXPECT_FALSE(SingleInstance::listen(
      identifier_, [] {}, &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), EPERM);
  EXPECT_NE(error->localizedDescription().find(squatted), std::string::npos)
      << error->localizedDescription();
  EXPECT_FALSE(SingleInstance::activateRunningInstance(identifier_));

  setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  savedTmp ? setenv("TMPDIR", savedTmpdir.c_str(), 1) : unsetenv("TMPDIR");
  savedCacheHome ? setenv("XDG_CACHE_HOME", savedCache.c_str(), 1) : unsetenv("XDG_CACHE_HOME");
}

// What lies at the lock's name in our own runtime folder must be a plain file of ours: a FIFO
// (which would hang a careless open), a folder, a link or another user's file is refused, and
// nothing listens.
TEST_F(ForeignUser, ALockThatIsNoPlainFileOfOursIsRefused) {
  const std::string runtime = *foundation::SearchPaths::runtimeDirectory();
  const std::string lock = runtime + "/" + identifier_ + ".lock";
  const std::string target = testsupport::writeFile(testsupport::makeTempDir("t") + "/f", "");
  struct Case {
    const char* what;
    std::function<int()> plant;
  };
  const Case cases[] = {
      {"a FIFO", [&] { return ::mkfifo(lock.c_str(), 0600); }},
      {"a folder", [&] { return ::mkdir(lock.c_str(), 0700); }},
      {"a link to a file of ours", [&] { return ::symlink(target.c_str(), lock.c_str()); }},
      {"another user's file",
       [&] {
         testsupport::writeFile(lock, "");
         return ::chown(lock.c_str(), kNobody, kNobody);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(lock);
    ASSERT_EQ(c.plant(), 0);
    foundation::ErrorPtr error;
    EXPECT_FALSE(SingleInstance::listen(
        identifier_, [] {}, &error));
    ASSERT_TRUE(error);
    EXPECT_NE(error->code(), EADDRINUSE) << "not mistaken for a running instance";
    EXPECT_FALSE(SingleInstance::activateRunningInstance(identifier_));
  }
  std::filesystem::remove_all(lock);
  EXPECT_TRUE(listen()) << "a plain file of ours again";
}

}  // namespace
