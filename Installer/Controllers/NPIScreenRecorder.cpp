#include "Installer/Controllers/NPIScreenRecorder.h"

#include <cstdio>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Kit/Window.h"

NPIScreenRecorder::NPIScreenRecorder(std::string folder, WindowProvider window)
    : folder_(std::move(folder)), window_(std::move(window)) {
  foundation::FileManager::defaultManager().createDirectoryAtPath(folder_, true);
}

std::string NPIScreenRecorder::fileNameStem(const std::string& text) {
  std::string stem;
  for (unsigned char c : text) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (c >= 'A' && c <= 'Z') {
      stem += static_cast<char>(c - 'A' + 'a');
    } else if (keep) {
      stem += static_cast<char>(c);
    } else if (!stem.empty() && stem.back() != '-') {
      // A run of other bytes gives one dash, and none at the start: "Hello, World!" becomes
      // "hello-world" once the final dash is stripped.
      stem += '-';
    }
    if (stem.size() >= 48) break;
  }
  while (!stem.empty() && stem.back() == '-') stem.pop_back();
  return stem.empty() ? "screen" : stem;
}

void NPIScreenRecorder::screenDidChange(std::string signature, std::string name) {
  pendingSignature_ = std::move(signature);
  pendingName_ = std::move(name);
  if (scheduled_) return;
  scheduled_ = true;
  // A weak reference lets the recorder be destroyed while a save is queued; it must be owned by a
  // shared_ptr for the lock to succeed.
  std::weak_ptr<NPIScreenRecorder> weak = weak_from_this();
  dispatch::MainQueue::main().async([weak] {
    if (auto self = weak.lock()) self->save();
  });
}

void NPIScreenRecorder::save() {
  // Cleared before any early return, so that a later change can queue a save again.
  scheduled_ = false;
  if (!pendingSignature_ || pendingSignature_ == savedSignature_) return;
  kit::Window* window = window_ ? window_() : nullptr;
  // Leaving before the signature is recorded lets the same screen be saved on a later report, when
  // there is a window.
  if (!window) return;
  savedSignature_ = pendingSignature_;
  char number[16];
  std::snprintf(number, sizeof number, "%02d", saved_ + 1);
  const std::string path = folder_ + "/" + number + "-" + pendingName_ + ".png";
  if (!window->displayToPNG(path)) {
    NPLogError("%@ cannot write %@", "NPIScreenRecorder", path);
    return;
  }
  // Counted only after a successful write, so a failed picture leaves no gap in the numbers.
  ++saved_;
}
