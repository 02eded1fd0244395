#pragma once
// The dialog that creates a group or changes one: name, notes and icon. It calls the back end
// itself and tells the browser the saved group's id.
#include "logic/bridge.hpp"
#include "logic/lifetime.hpp"
#include "logic/records.hpp"
#include "screens/editor/group_edit.hpp"
#include "screens/editor/icon_picker.hpp"
#include "screens/modal/modal.hpp"

#include <functional>
#include <optional>
#include <string>

namespace tarnwick::ui {

// What the group editor works on: an edit of the node when there is one, else a new group under the parent.
struct GroupTarget {
    std::string parent;
    std::optional<GroupNode> edit;
};

class GroupEditor {
public:
    GroupEditor(Host& host, MenuReporter* reporter, GroupTarget target, std::function<void(std::string)> on_saved,
                std::function<void()> on_close);
    VNode render();
    bool dirty() const;

private:
    void save();
    VNode name_field();
    VNode notes_field();

    Host& host_;
    Lifetime life_;
    Modal modal_;
    GroupTarget target_;
    std::function<void(std::string)> on_saved_;
    std::function<void()> on_close_;
    GroupEditValues values_, opening_;
    bool saving_ = false;
    std::optional<std::string> error_;
    IconPicker icon_picker_;
};

}  // namespace tarnwick::ui
