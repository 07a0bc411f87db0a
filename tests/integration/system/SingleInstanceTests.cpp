// Activation requests between instances of one user, and refusal across users.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/System/SingleInstance.h"
#include "tests/integration/system/SystemTestSupport.h"

namespace {

using sys::SingleInstance;

dispatch::RunLoopMainQueue& mainQueue() {
  return static_cast<dispatch::RunLoopMainQueue&>(dispatch::MainQueue::main());
}

class Activation : public ::testing::Test {
 protected:
  std::unique_ptr<SingleInstance> listen() {
    foundation::ErrorPtr error;
    auto listener = SingleInstance::listen(
        identifier_, [this] { ++activations_; }, &error);
    EXPECT_TRUE(listener) << (error ? error->description() : "");
    return listener;
  }

  const std::string identifier_ = "com.norvale.corvane.activation" + systest::uniqueSuffix();
  int activations_ = 0;
};

TEST_F(Activation, EachRequestReachesTheListenerOnTheMainQueue) {
  auto listener = listen();
  ASSERT_TRUE(listener);
  EXPECT_TRUE(SingleInstance::activateRunningInstance(identifier_));
  EXPECT_TRUE(SingleInstance::activateRunningInstance(identifier_));
  EXPECT_TRUE(mainQueue().runUntil([&] { return activations_ == 2; }, std::chrono::seconds(5)));
  EXPECT_FALSE(SingleInstance::activateRunningInstance(identifier_ + ".other"));
}

TEST_F(Activation, OneListenerPerIdentifierUntilItStops) {
  auto listener = listen();
  ASSERT_TRUE(listener);
  foundation::ErrorPtr error;
  EXPECT_FALSE(SingleInstance::listen(
      identifier_, [] {}, &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), EADDRINUSE);

  listener->stop();
  listener->stop();
  EXPECT_FALSE(SingleInstance::activateRunningInstance(identifier_));
  EXPECT_TRUE(listen());
}

TEST_F(Activation, NothingListeningMeansNoRunningInstance) {
  EXPECT_FALSE(SingleInstance::activateRunningInstance(identifier_));
}

// Another account on the machine can reach an abstract socket name; both ends refuse it.
class ForeignUser : public Activation {
 protected:
  static constexpr uid_t kNobody = 65534;

  void SetUp() override {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  }

  sockaddr_un ourAddress(socklen_t* length) const {
    std::string name = identifier_ + "." + std::to_string(::getuid());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return address;
  }

  // Runs body in a child process as user nobody; returns the child's exit status. Only system
  // calls happen in the child.
  template <class Body>
  int asNobody(Body body, pid_t* running = nullptr) {
    pid_t pid = ::fork();
    if (pid == 0) {
      if (::setresgid(kNobody, kNobody, kNobody) != 0 ||
          ::setresuid(kNobody, kNobody, kNobody) != 0)
        ::_exit(90);
      ::_exit(body());
    }
    if (running) {
      *running = pid;
      return 0;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

TEST_F(ForeignUser, ListenerIgnoresRequestsFromAnotherUser) {
  auto listener = listen();
  ASSERT_TRUE(listener);
  socklen_t length = 0;
  sockaddr_un address = ourAddress(&length);
  int status = asNobody([&] {
    int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(s, reinterpret_cast<sockaddr*>(&address), length) != 0) return 2;
    ::send(s, "activate", 8, MSG_NOSIGNAL);
    char reply[8];
    return ::recv(s, reply, sizeof reply, 0) > 0 ? 0 : 1;
  });
  EXPECT_EQ(status, 1) << "0: answered a foreign request, 2: could not connect";
  // A request of our own afterwards is served, and it is the only one.
  EXPECT_TRUE(SingleInstance::activateRunningInstance(identifier_));
  EXPECT_TRUE(mainQueue().runUntil([&] { return activations_ == 1; }, std::chrono::seconds(5)));
  mainQueue().drain();
  EXPECT_EQ(activations_, 1);
}

TEST_F(ForeignUser, RequestIsNotSentToAListenerOfAnotherUser) {
  socklen_t length = 0;
  sockaddr_un address = ourAddress(&length);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t squatter = 0;
  // The squatter binds our name and answers "ok" to anything.
  asNobody(
      [&] {
        int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::bind(s, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(s, 4) != 0)
          return 3;
        (void)!::write(ready[1], "r", 1);
        while (true) {
          int c = ::accept(s, nullptr, nullptr);
          ::send(c, "ok", 2, MSG_NOSIGNAL);
          ::close(c);
        }
      },
      &squatter);
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the squatter could not bind";
  ::close(ready[0]);

  EXPECT_FALSE(SingleInstance::activateRunningInstance(identifier_));

  ::kill(squatter, SIGKILL);
  ::waitpid(squatter, nullptr, 0);
}

}  // namespace
