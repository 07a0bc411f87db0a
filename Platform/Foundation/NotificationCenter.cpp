#include "Platform/Foundation/NotificationCenter.h"

#include <algorithm>

namespace foundation {

NotificationCenter& NotificationCenter::defaultCenter() {
  static NotificationCenter center;
  return center;
}

NotificationCenter::Token NotificationCenter::addObserver(const std::string& name,
                                                          Observer observer) {
  std::lock_guard lock(mutex_);
  Token token = next_++;
  entries_.push_back({token, name, std::make_shared<Observer>(std::move(observer))});
  return token;
}

void NotificationCenter::removeObserver(Token token) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [token](const Entry& e) { return e.token == token; });
}

void NotificationCenter::post(const std::string& name, Dictionary userInfo) {
  post(Notification{name, nullptr, std::move(userInfo)});
}

void NotificationCenter::post(const Notification& notification) {
  // Observers run without the lock, on a copy of the list, so they may add, remove and post.
  std::vector<Entry> matching;
  {
    std::lock_guard lock(mutex_);
    for (const auto& e : entries_) {
      if (e.name.empty() || e.name == notification.name) matching.push_back(e);
    }
  }
  for (const auto& e : matching) {
    // One removed by an earlier observer of this same post is not called any more.
    {
      std::lock_guard lock(mutex_);
      if (std::none_of(entries_.begin(), entries_.end(),
                       [&](const Entry& x) { return x.token == e.token; })) {
        continue;
      }
    }
    (*e.observer)(notification);
  }
}

}  // namespace foundation
