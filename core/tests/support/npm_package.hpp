#pragma once
// An npm package at a pinned version, installed into a folder of the build tree on first use, for
// the suites that hold our code to a Node library (zxcvbn, tweetnacl, @simplewebauthn/server).
// CTest runs a suite's tests side by side, so the check and the install hold a lock: a second npm
// writing into the same folder would leave the first one reading a half-written package.

#include <filesystem>
#include <string_view>

namespace tarnwick::testing {

// The package's folder (what require() takes); the test fails when it cannot be installed.
std::filesystem::path npm_package(std::string_view name, std::string_view version);

}  // namespace tarnwick::testing
