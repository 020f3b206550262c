/*
 * Builds a menu by appending items each held in its own allocation, so references returned earlier
 * stay valid as the list grows.
 */
#include "menu.h"

namespace kv::platform {

MenuItem& Menu::addItem(std::string caption)
{
    items_.push_back(std::make_unique<MenuItem>(std::move(caption)));
    return *items_.back();
}

Menu& Menu::addSubmenu(std::string caption)
{
    // Copied, not moved: the submenu takes the same caption next.
    MenuItem& item = addItem(caption);
    item.submenu_ = std::make_unique<Menu>(std::move(caption));
    return *item.submenu_;
}

MenuItem& Menu::addSeparator()
{
    MenuItem& item = addItem("-");
    item.separator_ = true;
    return item;
}

} // namespace kv::platform
