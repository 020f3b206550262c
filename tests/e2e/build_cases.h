// The builds of the game that a test runs, as rows of its table: the Linux binary, and the
// Windows program under Wine, both read from the X side of the test's own server.
#pragma once

#include "support/named_cases.h"
#include "xharness.h"

// Beside the printer of support/named_cases.h that names the rows.
namespace {

struct BuildCase {
    const char* name;
    kv::e2e::GameBuild build;
};

inline const BuildCase kEachBuild[] = {
    {"Linux", kv::e2e::GameBuild::Linux},
    {"WindowsUnderWine", kv::e2e::GameBuild::Windows},
};

} // namespace
