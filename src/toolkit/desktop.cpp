#include "desktop.h"

#include "platform/form.h"
#include "platform/numbers.h"
#include "platform/services.h"

#include <algorithm>
#include <string>
#include <vector>

namespace kv::toolkit {

void SetTopMost(Form& form, bool flag)
{
    form.raiseToTop(!flag);
}

void WaitMs(double ms)
{
    platform::services().processEvents();
    platform::services().sleepMs(roundHalfEven(ms));
}

void UnloadFormsExcept(const std::string& name)
{
    // The walk goes over the forms loaded when it began; a handler earlier in the walk may
    // have unloaded one of them already.
    const std::vector<Form*> forms = Form::loadedForms();
    for (Form* form : forms) {
        const auto& live = Form::loadedForms();
        if (std::find(live.begin(), live.end(), form) == live.end())
            continue;
        if (form->Name() != name)
            form->Unload();
    }
}

} // namespace kv::toolkit
