/*
 * Takes windows out of the process's shared lists as forms unload or are destroyed, counting each
 * as a stacking change.
 */
#include "window_registry.h"

#include <algorithm>

namespace kv::platform {

namespace {

void erase(std::vector<FormWindow*>& forms, FormWindow* form)
{
    forms.erase(std::remove(forms.begin(), forms.end(), form), forms.end());
}

} // namespace

WindowRegistry& WindowRegistry::get()
{
    static WindowRegistry registry;
    return registry;
}

void WindowRegistry::unload(FormWindow* form)
{
    // Its place in topmostBand stays; forget() clears that.
    erase(loaded, form);
    ++placementGeneration;
}

bool WindowRegistry::forget(FormWindow* form)
{
    // Without a new count, restackOverlays() would reuse its lists with this form's window id.
    ++placementGeneration;
    erase(loaded, form);
    erase(withDamage, form);
    erase(topmostBand, form);
    if (catchingForm != form)
        return false;
    catchingForm = nullptr;
    return true;
}

} // namespace kv::platform
