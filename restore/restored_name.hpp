#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace dezarple {

// The stored name reduced to a name in the current directory: a drive
// prefix and everything up to the last "/" or "\" are dropped. Empty when
// what is left is empty, "." or "..", or holds a control character.
std::optional<std::string> restored_file_name(std::string_view stored);

}  // namespace dezarple
