#pragma once
// An environment variable set (or unset, for null) for a test's lifetime; what was there is put
// back after.

#include <optional>
#include <string>

namespace tarnwick::testing {

class ScopedEnv {
public:
    ScopedEnv(std::string name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace tarnwick::testing
