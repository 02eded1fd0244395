#pragma once
// The application's web views show only its own documents: a navigation is allowed only to the
// "tarnwick" scheme. Pages on "tarnwick.localhost" are not the application's: WebKit resolves
// that name through the system, and a local process answering there must never get the bridge.

#include <string_view>

namespace tarnwick::app {

bool allow_navigation(std::string_view uri);

}  // namespace tarnwick::app
