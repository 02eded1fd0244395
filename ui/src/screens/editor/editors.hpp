#pragma once
// The dialogs that create and change entries and groups, the icon chooser they embed and the
// list from which a move's target group is chosen. The editors call the back end themselves and
// tell the browser the outcome through their callbacks.
#include "logic/bridge.hpp"
#include "logic/edit.hpp"
#include "logic/lifetime.hpp"
#include "logic/records.hpp"
#include "screens/modal/modal.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::ui {

class IconPicker {
public:
    // `icon` none shows `fallback`; a number outside the set is shown and named as icon 0.
    VNode render(Host& host, std::optional<std::int64_t> icon, std::int64_t fallback,
                 std::function<void(std::int64_t)> on_pick);
    bool is_open() const { return open_; }

private:
    Lifetime life_;
    bool open_ = false;
};

// What the entry editor works on: an edit of the view when there is one, else a new entry in the group.
struct EntryTarget {
    std::string group;
    std::optional<EntryView> edit;
};

class EntryEditor {
public:
    EntryEditor(Host& host, MenuReporter* reporter, EntryTarget target, std::function<void(std::string)> on_saved,
                std::function<void()> on_close);
    ~EntryEditor();
    EntryEditor(const EntryEditor&) = delete;
    EntryEditor& operator=(const EntryEditor&) = delete;

    VNode render();
    bool dirty() const { return typed_ || form_ != initial_; }
    bool loaded() const { return loaded_; }
    const Form& form() const { return form_; }

    static constexpr std::string_view password_id = "e-password";
    static constexpr std::string_view otp_id = "e-otp";
    static std::string value_id(std::uint64_t handle) { return "e-field-" + std::to_string(handle); }

private:
    void fill_inputs();
    void fetch_next(std::size_t index);
    void put(std::string_view id, std::string& value);
    Secrets read_secrets();
    void clear_inputs();
    void save();
    void generate();
    void close();
    void changed();
    VNode actions(bool top);
    VNode error_line();
    VNode field(VNode label, VNode control);
    VNode custom_row(std::size_t index);
    VNode url_row(std::size_t index);
    VNode code_block();

    Host& host_;
    Lifetime life_;
    Modal modal_;
    EntryTarget target_;
    std::function<void(std::string)> on_saved_;
    std::function<void()> on_close_;
    std::uint64_t next_handle_ = 1;
    Form form_, initial_;
    std::vector<std::string> opening_names_;
    bool typed_ = false, loaded_ = true, saving_ = false;
    std::optional<std::string> error_;
    bool show_password_ = false, show_code_ = false, generator_open_ = false;
    GeneratorSpec spec_;
    IconPicker icon_picker_;
    std::unique_ptr<Confirm> remove_code_;
    MenuReporter* reporter_;
};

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

} // namespace tarnwick::ui
