#pragma once
#include <string_view>

#include "platform/console.hpp"
#include "restore/restore_sequence.hpp"

namespace dezarple {

// dezarple's words for what a restore tells, none of them needing memory:
// "Writing NAME" and a fault of a line on standard output ("Parity error (R)
// in line #N" or "<what> in line #N", then the line's text); a failure of a
// file on the error stream, "NAME: <why>", the input named `input_name`;
// nothing for a stamp that was not applied.
class RestoreReport final : public RestoreEvents {
public:
    RestoreReport(Console& console, std::string_view input_name) : console_(console), input_name_(input_name) {}

    void writing(std::string_view name) override;
    void failed(const Failure& failure) override;

private:
    Console& console_;
    std::string_view input_name_;
};

// dezarple's exit status for a restore that ended so: 0 when it was
// complete, 255 when only the restored file's date could not be set, else 1.
int exit_status(const RestoreOutcome& outcome);

// A restore as dezarple shows it (see restore_file()); returns the exit status.
int restore_from(MappedTextReader& reader, std::string_view input_name, RestoreTarget& target, Console& console,
                 DecodeThreads threads = {});

}  // namespace dezarple
