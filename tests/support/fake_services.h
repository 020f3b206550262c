#pragma once
// The test double of the desktop services: message boxes are recorded and answered at once,
// ending the process is recorded and unwinds the handler, sleeps are recorded, the pointer
// sits wherever the test puts it.

#include "platform/menu.h"
#include "platform/services.h"

#include <string>

#include <functional>
#include <vector>

namespace kv::test {

// Thrown where the program would have ended.
struct ProcessEnded {};

class FakeServices : public platform::Services {
public:
    FakeServices() { platform::setServices(this); }
    ~FakeServices() override { platform::setServices(nullptr); }

    void messageBox(const std::string& text) override
    {
        messages.push_back(text);
        if (onMessage)
            onMessage(text);
    }
    [[noreturn]] void endProcess() override
    {
        ++ended;
        throw ProcessEnded{};
    }
    void sleepMs(int ms) override { sleeps.push_back(ms); }
    void processEvents() override
    {
        ++yields;
        if (onYield)
            onYield();
    }
    platform::Point cursorPos() override { return cursor; }
    void setSystemCursorHidden(bool hidden) override { cursorHidden = hidden; }
    void popupMenu(platform::Menu& menu, platform::Point at) override
    {
        ++popups;
        popupAt = at;
        if (onPopup)
            onPopup(menu);
    }
    void showModal(platform::Form& form) override
    {
        ++modals;
        if (onModal)
            onModal(form);
    }

    std::vector<std::string> messages;
    std::function<void(const std::string&)> onMessage;
    int ended = 0;
    std::vector<int> sleeps;
    int yields = 0;
    std::function<void()> onYield;
    platform::Point cursor{0, 0};
    bool cursorHidden = false;
    int popups = 0;
    platform::Point popupAt;
    std::function<void(platform::Menu&)> onPopup;
    int modals = 0;
    std::function<void(platform::Form&)> onModal;
};

} // namespace kv::test
