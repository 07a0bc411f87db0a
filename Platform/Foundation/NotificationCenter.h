// The process's local default notification centre. Observers are called synchronously, on the
// thread that posts, in the order they were added. Observers may add, remove and post from
// inside a call: a post works on the observers registered when it began, minus those removed
// meanwhile (an observer added during a post first hears the next one). Thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Foundation/Value.h"

namespace foundation {

struct Notification {
  std::string name;
  std::shared_ptr<const Object> object;  // the sender; null in this system
  Dictionary userInfo;
};

class NotificationCenter {
 public:
  using Token = std::uint64_t;
  using Observer = std::function<void(const Notification&)>;

  static NotificationCenter& defaultCenter();

  // Observe notifications of that name (empty name: all). Returns a token for removeObserver.
  Token addObserver(const std::string& name, Observer observer);
  void removeObserver(Token token);
  void post(const std::string& name, Dictionary userInfo = {});
  void post(const Notification& notification);

 private:
  struct Entry {
    Token token;
    std::string name;
    std::shared_ptr<Observer> observer;
  };
  std::mutex mutex_;
  std::vector<Entry> entries_;
  Token next_ = 1;
};

}  // namespace foundation
