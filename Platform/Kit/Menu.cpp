/*
 * Models menus as ordered lists of items and turns a key press into one item's action.
 * Menu::performKeyEquivalent walks the items in order, descending into submenus by calling itself,
 * and hands a match to MenuItem::perform. The answer of perform decides whether the search stops,
 * so at most one action runs per call.
 */
#include "Platform/Kit/Menu.h"

#include <algorithm>
#include <cctype>

#include "Platform/Kit/Event.h"

namespace kit {

namespace {
constexpr std::uint64_t kDeviceIndependent =
    ModifierFlag::shift | ModifierFlag::control | ModifierFlag::option | ModifierFlag::command;

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}
}  // namespace

MenuItem::MenuItem(std::string title, Action action, std::string keyEquivalent)
    : title_(std::move(title)),
      action_(std::move(action)),
      keyEquivalent_(std::move(keyEquivalent)),
      keyModifiers_(ModifierFlag::command) {}

std::shared_ptr<MenuItem> MenuItem::separatorItem() {
  auto item = std::make_shared<MenuItem>("");
  item->separator_ = true;
  // Disabled, so perform() refuses a separator even if an action is set on it later.
  item->enabled_ = false;
  return item;
}

bool MenuItem::perform() {
  if (!enabled_ || !action_) return false;
  action_(*this);
  return true;
}

std::shared_ptr<MenuItem> Menu::itemAtIndex(std::size_t index) const {
  return index < items_.size() ? items_[index] : nullptr;
}

void Menu::addItem(std::shared_ptr<MenuItem> item) {
  items_.push_back(std::move(item));
}

void Menu::insertItem(std::shared_ptr<MenuItem> item, std::size_t index) {
  // An index past the end appends: with 3 items, index 9 becomes 3.
  items_.insert(items_.begin() + std::ptrdiff_t(std::min(index, items_.size())), std::move(item));
}

void Menu::removeItemAtIndex(std::size_t index) {
  if (index < items_.size()) items_.erase(items_.begin() + std::ptrdiff_t(index));
}

bool Menu::performKeyEquivalent(const std::string& characters, std::uint64_t modifiers) {
  // Only the pressed modifiers are masked; an item whose own mask holds any other bit never
  // matches.
  modifiers &= kDeviceIndependent;
  const std::string key = lower(characters);
  for (const auto& item : items_) {
    if (item->submenu() && item->submenu()->performKeyEquivalent(characters, modifiers))
      return true;
    // perform() stands last because a match that is disabled or has no action answers false, and
    // the search then goes on to later items.
    if (!item->keyEquivalent().empty() && lower(item->keyEquivalent()) == key &&
        item->keyEquivalentModifierMask() == modifiers && item->perform())
      return true;
  }
  return false;
}

}  // namespace kit
