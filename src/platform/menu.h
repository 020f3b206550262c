#pragma once
// A menu of the forms runtime: items with captions, check marks and click handlers, separators
// and submenus, shown as a popup by the window system (services.h). The menu is the game's;
// the window system makes its own menu from it each time it shows it.

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kv::platform {

class Menu;

class MenuItem {
public:
    explicit MenuItem(std::string caption) : Caption(std::move(caption)) {}

    std::string Caption;
    bool Checked = false;
    bool Enabled = true;
    // The Click event; none for an item that only shows something.
    std::function<void()> Click;

    bool isSeparator() const { return separator_; }
    // The submenu this item opens, or nullptr.
    Menu* submenu() const { return submenu_.get(); }

private:
    friend class Menu;
    bool separator_ = false;
    std::unique_ptr<Menu> submenu_;
};

class Menu {
public:
    explicit Menu(std::string caption = {}) : Caption(std::move(caption)) {}

    std::string Caption;

    MenuItem& addItem(std::string caption);
    // An item that opens a submenu of that caption; the submenu is returned.
    Menu& addSubmenu(std::string caption);
    MenuItem& addSeparator();

    const std::vector<std::unique_ptr<MenuItem>>& items() const { return items_; }

private:
    std::vector<std::unique_ptr<MenuItem>> items_;
};

} // namespace kv::platform
