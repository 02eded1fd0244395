#pragma once
// The dialog from which a move's target group is chosen; the moved group and its subtree cannot
// be chosen.
#include "logic/host.hpp"
#include "logic/lifetime.hpp"
#include "logic/records.hpp"
#include "screens/modal/modal.hpp"

#include <functional>
#include <optional>
#include <string>

namespace tarnwick::ui {

struct MovePickerProps {
    std::string title;
    const GroupNode* root = nullptr;
    std::string exclude;
    std::function<void(std::string)> on_choose;
    std::function<void()> on_close;
    std::optional<std::string> error;
};

class MovePicker {
public:
    MovePicker(Host& host, MenuReporter* reporter) : host_(host), modal_(host, reporter) {}
    VNode render(const MovePickerProps& props);

private:
    Host& host_;
    Lifetime life_;
    Modal modal_;
    std::optional<std::string> chosen_;
};

}  // namespace tarnwick::ui
