#pragma once
// Rows of the test tables carry a name: it labels the generated test, and a failure prints it
// for the row instead of the row's bytes.

#include <gtest/gtest.h>

#include <concepts>
#include <ostream>
#include <string>

namespace kv::test::named_cases {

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

} // namespace kv::test::named_cases

// GoogleTest finds a row's printer only in the row's own namespace, where the test files keep
// their rows: the global unnamed one, or kv::test's; a file with rows elsewhere names the
// printer there itself.
namespace {
using kv::test::named_cases::caseName;
using kv::test::named_cases::operator<<;
} // namespace
namespace kv::test {
namespace {
using named_cases::caseName;
using named_cases::operator<<;
} // namespace
} // namespace kv::test
