#pragma once
// Where core says what went wrong on the side of an operation that still succeeded (a save whose
// folder flush failed, a file kept aside, a name dropped from a state file): one line for a
// person, without its line feed. The application routes the lines; the default prints them.

#include <string_view>

namespace tarnwick::system {

class Warnings {
public:
    virtual ~Warnings() = default;
    virtual void warn(std::string_view line) const = 0;
};

// Each line on standard error, ended by a line feed.
const Warnings& standard_error_warnings();

}  // namespace tarnwick::system
