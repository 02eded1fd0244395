#pragma once
// The I/O error shared by the library and its callers: a system error number and its display text.

#include <string>
#include <utility>

namespace kdbxmill {

struct IoError {
    int os_code = 0;           // errno value, 0 when the error did not come from the system
    bool interrupted = false;  // the read was interrupted and may simply be retried
    std::string text;          // display text, "… (os error N)" for system errors

    // "No such file or directory (os error 2)" for ENOENT.
    static IoError from_errno(int errnum);
    // An error the program makes itself, shown as the text alone.
    static IoError message_only(std::string text) { return IoError{0, false, std::move(text)}; }
    const std::string& message() const { return text; }
};

}  // namespace kdbxmill
