#pragma once
#include <cstdio>
#include <string>

namespace dezarple {

// A stamp's date and time as the stamp line writes them,
// "MM/DD/YYYY HH:MM:SS"; messages and listings show them the same way.
template <typename Date>
std::string date_text(const Date& d) {
    char text[48];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d", int{d.month}, int{d.day}, int{d.year},
                  int{d.hour}, int{d.minute}, int{d.second});
    return text;
}

}  // namespace dezarple
