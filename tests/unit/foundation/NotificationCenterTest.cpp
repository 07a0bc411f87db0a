// The local notification centre: order, names, and observers that change the centre meanwhile.
#include <gtest/gtest.h>

#include "Platform/Foundation/NotificationCenter.h"

using namespace foundation;

namespace {

// Registers observers on a centre and posts to it, noting each call in a list that is compared
// with the expected order. Delivery happens inside `post`, so the list is complete when it
// returns. The tests with observers make their own centre, and the last one checks that the shared
// centre is a single object.
TEST(NotificationCenter, DeliversInOrderByName) {
  NotificationCenter center;
  std::vector<std::string> seen;
  auto a = center.addObserver(
      "N", [&](const Notification& n) { seen.push_back("a:" + *n.userInfo.string("k")); });
  center.addObserver("Other", [&](const Notification&) { seen.push_back("other"); });
  // An empty name hears every post, and keeps its place in the order of adding.
  center.addObserver("", [&](const Notification& n) { seen.push_back("all:" + n.name); });
  center.addObserver("N", [&](const Notification& n) {
    EXPECT_FALSE(n.object);
    seen.push_back("b");
  });
  center.post("N", Dictionary{{"k", Value("v")}});
  EXPECT_EQ(seen, (std::vector<std::string>{"a:v", "all:N", "b"}));
  seen.clear();
  center.removeObserver(a);
  center.removeObserver(a);  // twice is harmless
  center.post("N", Dictionary{{"k", Value("v")}});
  EXPECT_EQ(seen, (std::vector<std::string>{"all:N", "b"}));
}

TEST(NotificationCenter, ObserversMayAddRemoveAndPost) {
  NotificationCenter center;
  std::vector<std::string> seen;
  // Both tokens are captured by reference, as `second` gets its value only after the first
  // observer is made.
  NotificationCenter::Token second = 0, added = 0;
  center.addObserver("N", [&](const Notification&) {
    seen.push_back("first");
    center.removeObserver(second);  // removed during this post: not called any more
    // Adds just once. Without this test every post of "N" would register one more observer.
    if (!added)
      added = center.addObserver("N", [&](const Notification&) { seen.push_back("added"); });
    // The nested post is delivered before this observer returns.
    center.post("Inner");
  });
  second = center.addObserver("N", [&](const Notification&) { seen.push_back("second"); });
  center.addObserver("Inner", [&](const Notification&) { seen.push_back("inner"); });
  center.post("N");
  EXPECT_EQ(seen, (std::vector<std::string>{"first", "inner"}))
      << "an observer added meanwhile waits for the next post";
  seen.clear();
  center.post("N");
  EXPECT_EQ(seen, (std::vector<std::string>{"first", "inner", "added"}));
}

TEST(NotificationCenter, DefaultCenterIsOne) {
  EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
}

}  // namespace
