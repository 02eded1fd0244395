#pragma once
// Xvfb on a display of the test's own, stopped by its process id. Its log is "<folder>/xvfb.log".
//
// Every test program starts its servers on numbers of its own (a base from its process id, then
// one after the other), not on the lowest free one: a server that is just ending still removes
// its socket and lock files for a while after its number looks free, and a new server there would
// lose them. A server that does not come up, or that no client can reach, is given up for the
// next number.

#include <filesystem>
#include <memory>
#include <string>

#include "support/child_process.hpp"

namespace tarnwick::app::testing {

class XvfbServer {
public:
    // `screen` as Xvfb takes it, "<width>x<height>x<depth>". Throws std::runtime_error when no
    // number works.
    XvfbServer(const std::filesystem::path& folder, const std::string& screen);

    // What DISPLAY names for clients, ":<n>".
    const std::string& display() const { return display_; }
    void stop() { process_.reset(); }

private:
    std::string display_;
    std::unique_ptr<tarnwick::testing::ChildProcess> process_;
};

}  // namespace tarnwick::app::testing
