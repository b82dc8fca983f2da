#pragma once

// The tool reads two small JSON documents (the launcher's settings file and
// the launcher manifest) without a full parser: a key is found by text search
// and the string behind it decoded with a few fixed rules. Versions are
// checked against a narrow plain form before they go into an address or a
// file name. Pure functions, safe on any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace repair {

inline constexpr std::size_t kNoPosition = static_cast<std::size_t>(-1);

// Position where the value of the first quoted key followed by a colon
// begins (after whitespace), or kNoPosition.
std::size_t jsonValuePos(std::string_view text, std::string_view key);

// The key's string value as UTF-8. No value for a missing key, a value that
// is not a string, an unfinished string or escape, and a value holding a
// NUL character (nothing downstream could use it safely).
std::optional<std::string> jsonString(std::string_view text, std::string_view key);

// 1 to 20 characters of digits and dots, not starting or ending with a dot.
bool isPlainVersion(std::string_view version);

// True when the offered plain version is strictly older than the installed
// one, compared number by number (1.7 equals 1.7.0, 1.07 equals 1.7).
bool compareVersions(std::string_view offered, std::string_view installed);

} // namespace repair
