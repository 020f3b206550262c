#pragma once
// One value of the game's profile file, read and written as the game keeps its settings.

#include <string>

namespace kv::toolkit {

// The longest value the profile read hands back, in bytes.
constexpr int kIniValueLimit = 510;
// Texts in the system's 8-bit encoding, as the profile file holds them.
std::string ReadIniValue(const std::string& section, const std::string& key);
void WriteIniValue(const std::string& section, const std::string& key, const std::string& value);

} // namespace kv::toolkit
