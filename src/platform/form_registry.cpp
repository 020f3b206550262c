/*
 * Takes forms out of the process-wide lists by comparing pointers alone, so the form itself is
 * never read and the others keep their order.
 */
#include "form_registry.h"

#include <algorithm>

namespace kv::platform {

namespace {

void erase(std::vector<Form*>& forms, Form* form)
{
    // A form not in the list changes nothing, so forget can follow unload.
    forms.erase(std::remove(forms.begin(), forms.end(), form), forms.end());
}

} // namespace

FormRegistry& FormRegistry::get()
{
    static FormRegistry registry;
    return registry;
}

void FormRegistry::unload(Form* form)
{
    erase(loaded, form);
    ++placementGeneration;
}

bool FormRegistry::forget(Form* form)
{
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
