#pragma once
// The last secret the application put on the clipboard, so that it can be cleared later only if
// the clipboard still holds it. Wiped when replaced or dropped.

#include "util/secret.hpp"

namespace tarnwick::app {

struct ClipboardRecord {
    kdbxmill::SecretText text;
};

}  // namespace tarnwick::app
