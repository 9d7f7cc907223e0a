#pragma once
#include <string>

namespace dezarple {

// The platform's standard text for an error number ("No such file or directory").
std::string error_text(int error_number);

}  // namespace dezarple
