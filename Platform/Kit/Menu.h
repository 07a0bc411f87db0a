// Menus: the application's main menu as a model of items and submenus. There is no global
// menu bar on this desktop, so the menu is not drawn; its items' key equivalents still work
// in every window of the application (Application dispatches them before the first
// responder sees the key). Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kit {

class Menu;

class MenuItem {
 public:
  using Action = std::function<void(MenuItem& sender)>;

  MenuItem(std::string title, Action action = {}, std::string keyEquivalent = {});
  static std::shared_ptr<MenuItem> separatorItem();

  const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }
  const Action& action() const { return action_; }
  void setAction(Action action) { action_ = std::move(action); }
  // A lower-case character; pressed with the modifiers of keyEquivalentModifierMask.
  const std::string& keyEquivalent() const { return keyEquivalent_; }
  void setKeyEquivalent(std::string key) { keyEquivalent_ = std::move(key); }
  std::uint64_t keyEquivalentModifierMask() const { return keyModifiers_; }
  void setKeyEquivalentModifierMask(std::uint64_t mask) { keyModifiers_ = mask; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }
  bool isSeparatorItem() const { return separator_; }
  const std::shared_ptr<Menu>& submenu() const { return submenu_; }
  void setSubmenu(std::shared_ptr<Menu> submenu) { submenu_ = std::move(submenu); }
  // Runs the action when the item is enabled and has one; answers whether it ran.
  bool perform();

 private:
  std::string title_;
  Action action_;
  std::string keyEquivalent_;
  std::uint64_t keyModifiers_;
  bool enabled_ = true;
  bool separator_ = false;
  std::shared_ptr<Menu> submenu_;
};

class Menu {
 public:
  explicit Menu(std::string title = {}) : title_(std::move(title)) {}

  const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }
  const std::vector<std::shared_ptr<MenuItem>>& items() const { return items_; }
  std::size_t numberOfItems() const { return items_.size(); }
  // Null when index is out of range.
  std::shared_ptr<MenuItem> itemAtIndex(std::size_t index) const;
  void addItem(std::shared_ptr<MenuItem> item);
  void insertItem(std::shared_ptr<MenuItem> item, std::size_t index);
  void removeItemAtIndex(std::size_t index);
  // Finds the enabled item, here or in a submenu, whose key equivalent is characters pressed
  // with exactly modifiers (device-independent bits), and runs it. Answers whether one ran.
  bool performKeyEquivalent(const std::string& characters, std::uint64_t modifiers);

  // Height of the menu bar that the main menu occupies on screen: 0 on this desktop.
  static double menuBarHeight() { return 0; }

 private:
  std::string title_;
  std::vector<std::shared_ptr<MenuItem>> items_;
};

}  // namespace kit
