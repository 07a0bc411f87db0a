#include "Installer/Controllers/Pictures/NPIScreenRecorder.h"

#include <cstdio>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Localization.h"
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
      stem += '-';
    }
    if (stem.size() >= 48) break;
  }
  while (!stem.empty() && stem.back() == '-') stem.pop_back();
  return stem.empty() ? "screen" : stem;
}

namespace {

// Whether text is format with each "%@" filled in by some text.
bool fillsFormat(const std::string& text, const std::string& format) {
  std::size_t at = 0, from = 0;
  bool first = true;
  while (true) {
    const std::size_t placeholder = format.find("%@", from);
    const std::string piece = format.substr(from, placeholder - from);
    if (first) {
      if (text.compare(0, piece.size(), piece) != 0) return false;
      at = piece.size();
    } else if (placeholder == std::string::npos) {
      return text.size() >= at + piece.size() &&
             text.compare(text.size() - piece.size(), piece.size(), piece) == 0;
    } else {
      at = text.find(piece, at);
      if (at == std::string::npos) return false;
      at += piece.size();
    }
    if (placeholder == std::string::npos) return at == text.size();
    first = false;
    from = placeholder + 2;
  }
}

}  // namespace

std::string NPIScreenRecorder::messageStem(const std::string& message) {
  static const std::pair<const char*, const char*> kNames[] = {
      {"IDS_INSTALLER_CHECK_INTERNET", "checking-your-internet-connection"},
      {"CHECKING_UPDATE", "checking-for-updates"},
      {"IDS_INSTALLER_ERROR_CONNECT", "connection-error"},
      {"IDS_INSTALLER_UPDATING", "updating-the-installer"},
      {"IDS_INSTALLER_DOWNLOADING", "downloading"},
      {"IDS_INSTALLER_INSTALLING", "installing"},
      {"IDS_INSTALLER_COMPLETE", "installation-complete"},
      {"IDS_WSPDH", "update-failed"},
  };
  for (const auto& [key, name] : kNames) {
    const std::string text = NPLocalizedString(key);
    if (text == message) return name;
    if (text.find("%@") != std::string::npos && fillsFormat(message, text)) return name;
  }
  return fileNameStem(message);
}

void NPIScreenRecorder::screenDidChange(std::string signature, std::string name) {
  pendingSignature_ = std::move(signature);
  pendingName_ = std::move(name);
  if (scheduled_) return;
  scheduled_ = true;
  std::weak_ptr<NPIScreenRecorder> weak = weak_from_this();
  dispatch::MainQueue::main().async([weak] {
    if (auto self = weak.lock()) self->save();
  });
}

void NPIScreenRecorder::save() {
  scheduled_ = false;
  if (!pendingSignature_ || pendingSignature_ == savedSignature_) return;
  kit::Window* window = window_ ? window_() : nullptr;
  if (!window) return;
  savedSignature_ = pendingSignature_;
  char number[16];
  std::snprintf(number, sizeof number, "%02d", saved_ + 1);
  const std::string path = folder_ + "/" + number + "-" + pendingName_ + ".png";
  if (!window->displayToPNG(path)) {
    NPLogError("%@ cannot write %@", "NPIScreenRecorder", path);
    return;
  }
  ++saved_;
}
