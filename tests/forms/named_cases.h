#pragma once
// Rows of the test tables carry a name: it labels the generated test, and a failure prints it
// for the row instead of the row's bytes.

#include <gtest/gtest.h>

#include <concepts>
#include <ostream>
#include <string>

// In each test file's own unnamed namespace, where its table rows live, so that the printer is
// found by argument-dependent lookup.
namespace {

// clang-format off
template <class Case>
concept NamedCase = requires(const Case& c) {
    { c.name } -> std::convertible_to<const char*>;
};
// clang-format on

template <NamedCase Case> std::ostream& operator<<(std::ostream& os, const Case& c)
{
    return os << c.name;
}

template <NamedCase Case> std::string caseName(const testing::TestParamInfo<Case>& info)
{
    return info.param.name;
}

} // namespace
