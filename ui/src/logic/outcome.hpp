#pragma once
// The page's own result type: emscripten's libc++ has no std::expected, and every failure the
// page meets is one display text (a back-end message or a decoder's) shown as it is.
#include <string>
#include <utility>
#include <variant>

namespace tarnwick::ui {

struct Failure {
    std::string text;
};

template <class T>
class [[nodiscard]] Outcome {
public:
    Outcome(T value) : state_(std::move(value)) {}
    Outcome(Failure failure) : state_(std::move(failure)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& operator*() { return std::get<0>(state_); }
    const T& operator*() const { return std::get<0>(state_); }
    T* operator->() { return &std::get<0>(state_); }
    const T* operator->() const { return &std::get<0>(state_); }
    const std::string& error() const { return std::get<1>(state_).text; }

private:
    std::variant<T, Failure> state_;
};

} // namespace tarnwick::ui
