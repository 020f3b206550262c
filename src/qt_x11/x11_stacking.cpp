#include "x11_stacking.h"

#include <algorithm>

namespace kv::platform::x11 {

std::optional<std::size_t> RootStack::indexOf(XWindow window) const
{
    for (std::size_t i = 0; i < children_.size(); ++i)
        if (children_[i].id == window)
            return i;
    return std::nullopt;
}

void RootStack::created(const Child& child)
{
    destroyed(child.id);
    children_.push_back(child);
}

void RootStack::destroyed(XWindow window)
{
    std::erase_if(children_, [window](const Child& c) { return c.id == window; });
}

void RootStack::mapped(XWindow window, bool overrideRedirect)
{
    if (const auto i = indexOf(window)) {
        children_[*i].mapped = true;
        children_[*i].overrideRedirect = overrideRedirect;
    }
}

void RootStack::unmapped(XWindow window)
{
    if (const auto i = indexOf(window))
        children_[*i].mapped = false;
}

void RootStack::configured(XWindow window, const QRect& rect, XWindow aboveSibling,
                           bool overrideRedirect)
{
    const auto i = indexOf(window);
    if (!i)
        return;
    Child child = children_[*i];
    child.rect = rect;
    child.overrideRedirect = overrideRedirect;
    children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(*i));
    std::size_t at = 0;
    if (aboveSibling != 0) {
        const auto sibling = indexOf(aboveSibling);
        // A sibling not known (yet) leaves the window where the last account had it.
        at = sibling ? *sibling + 1 : std::min(*i, children_.size());
    }
    children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(at), child);
}

void RootStack::reparented(XWindow window, bool toRoot, const QRect& rect, bool overrideRedirect)
{
    if (toRoot)
        created({window, rect, overrideRedirect, false, false});
    else
        destroyed(window);
}

void RootStack::circulated(XWindow window, bool toTop)
{
    const auto i = indexOf(window);
    if (!i)
        return;
    const Child child = children_[*i];
    children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(*i));
    children_.insert(toTop ? children_.end() : children_.begin(), child);
}

bool StackingScene::isOwn(XWindow window) const
{
    return own.contains(window) ||
           std::any_of(ownIds.begin(), ownIds.end(),
                       [window](const auto& ids) { return (window & ~ids.second) == ids.first; });
}

bool isLocker(const RootStack::Child& child, const QRect& playArea)
{
    return child.overrideRedirect && !child.inputOnly && !playArea.isEmpty() &&
           child.rect.contains(playArea);
}

namespace {

bool bandFollows(const std::vector<const RootStack::Child*>& seq, std::size_t from,
                 const std::vector<XWindow>& band)
{
    // band is top first, seq bottom to top: from `from` on, seq must read band backwards.
    if (from + band.size() > seq.size())
        return false;
    for (std::size_t k = 0; k < band.size(); ++k)
        if (seq[from + k]->id != band[band.size() - 1 - k])
            return false;
    return true;
}

} // namespace

std::optional<Restack> planRestack(const RootStack& stack, const StackingScene& scene)
{
    if (scene.band.empty())
        return std::nullopt;
    const auto& children = stack.children();
    const std::set<XWindow> band(scene.band.begin(), scene.band.end());
    auto own = [&](const RootStack::Child& c) {
        return band.contains(c.id) || scene.own.contains(c.id);
    };

    // A locker: once one is up, the overlays only ever go down, below it. It covers the
    // user's windows: a window of that shape with one of them above it is something else (a
    // window manager keeps one at the very bottom). No window of the game's is one, whichever
    // of its connections made it.
    const RootStack::Child* locker = nullptr;
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if (!it->mapped || band.contains(it->id) || scene.isOwn(it->id) ||
            scene.dialogs.contains(it->id))
            continue;
        if (!it->overrideRedirect)
            break;
        if (isLocker(*it, scene.playArea))
            locker = &*it;
    }
    if (locker) {
        const std::size_t lockerAt = *stack.indexOf(locker->id);
        for (XWindow w : scene.band) {
            const auto at = stack.indexOf(w);
            if (at && *at > lockerAt)
                return Restack{Restack::Kind::Below, locker->id};
        }
        return std::nullopt;
    }

    // What shows, bottom to top; unmapped windows change nothing on the screen.
    std::vector<const RootStack::Child*> shown;
    for (const RootStack::Child& c : children)
        if (c.mapped)
            shown.push_back(&c);

    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (!scene.dialogs.contains(shown[i]->id))
            continue;
        if (i >= scene.band.size() && bandFollows(shown, i - scene.band.size(), scene.band))
            return std::nullopt;
        return Restack{Restack::Kind::Below, shown[i]->id};
    }

    // The highest window that is not the game's and could not be a locker about to show. A
    // hidden window of the game's own connections is none either: made after a locker came
    // up, it lies above it, and the overlays would go over the locker while it is hidden
    // for a moment.
    const RootStack::Child* reference = nullptr;
    for (auto it = children.rbegin(); it != children.rend() && !reference; ++it)
        if (!own(*it) && !scene.dialogs.contains(it->id) && !isLocker(*it, scene.playArea) &&
            (it->mapped || !scene.isOwn(it->id)))
            reference = &*it;
    if (!reference) {
        if (shown.size() >= scene.band.size() &&
            bandFollows(shown, shown.size() - scene.band.size(), scene.band))
            return std::nullopt;
        return Restack{Restack::Kind::Top, 0};
    }
    // In place when, of what shows and the reference, the band comes right after the
    // reference and nothing follows it.
    std::vector<const RootStack::Child*> seq;
    for (const RootStack::Child& c : children)
        if (c.mapped || c.id == reference->id)
            seq.push_back(&c);
    std::size_t refAt = 0;
    while (seq[refAt]->id != reference->id)
        ++refAt;
    if (refAt + 1 + scene.band.size() == seq.size() && bandFollows(seq, refAt + 1, scene.band))
        return std::nullopt;
    return Restack{Restack::Kind::Above, reference->id};
}

} // namespace kv::platform::x11
