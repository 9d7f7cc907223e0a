#pragma once
#include <string>

#include "platform/console.hpp"

namespace dezarple::testing {

// Keeps what the run wrote, each stream apart and both in their order.
class CaptureConsole final : public Console {
public:
    void out(std::string_view bytes) override {
        out_text += bytes;
        both += bytes;
    }
    void err(std::string_view bytes) override {
        err_text += bytes;
        both += "[err]";
        both += bytes;
    }
    std::string out_text, err_text, both;
};

}  // namespace dezarple::testing
