#pragma once

#include <string>

namespace kdbxmill {

// The display text of an operating-system error: "No such file or directory (os error 2)".
std::string os_error_text(int errnum);

}  // namespace kdbxmill
