/*
 * Reads and writes one profile value at a time, asking for the profile path on each call.
 */
#include "ini_values.h"

#include "platform/app.h"
#include "platform/profile.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

namespace kv::toolkit {

std::string ReadIniValue(const std::string& section, const std::string& key)
{
    std::string value = platform::readProfileString(platform::profilePath(), section, key);
    // The cut comes before the trimming, so blanks count towards the limit: 4 leading blanks and
    // 510 letters come back as 506 letters.
    value.resize(std::min(value.size(), static_cast<std::size_t>(kIniValueLimit)));
    // Blanks around the value go; they are spaces in any 8-bit encoding.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!value.empty() && blank(value.back()))
        value.pop_back();
    std::size_t first = 0;
    while (first < value.size() && blank(value[first]))
        ++first;
    return value.substr(first);
}

void WriteIniValue(const std::string& section, const std::string& key, const std::string& value)
{
    const std::filesystem::path path = platform::profilePath();
    std::error_code ec;
    // Made absolute first so that a bare file name still has a parent folder. An error in ec is
    // not looked at; the write is tried either way.
    std::filesystem::create_directories(
        std::filesystem::absolute(path, ec).lexically_normal().parent_path(), ec);
    platform::writeProfileString(path, section, key, value);
}

} // namespace kv::toolkit
