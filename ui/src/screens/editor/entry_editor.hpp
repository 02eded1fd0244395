#pragma once
// The dialog that creates an entry or changes one. The secret values (password, one-time code,
// custom values) live only in their inputs; the editor calls the back end itself and tells the
// browser the saved entry's id.
#include "logic/bridge.hpp"
#include "logic/generator_recipe.hpp"
#include "logic/lifetime.hpp"
#include "logic/records.hpp"
#include "screens/editor/entry_form.hpp"
#include "screens/editor/icon_picker.hpp"
#include "screens/modal/modal.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::ui {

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
    // A labelled input (with its id) bound to a text of the form.
    VNode text_field(std::string_view id, std::string_view label, VNode input, std::string Form::* value);
    VNode title_field();
    VNode password_field();
    VNode url_field();
    VNode expiry_field();
    VNode custom_fields();
    VNode custom_row(std::size_t index);
    VNode url_row(std::size_t index);
    VNode code_block();
    VNode remove_code_dialog();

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
    GeneratorRecipe spec_;
    IconPicker icon_picker_;
    std::unique_ptr<Confirm> remove_code_;
    MenuReporter* reporter_;
};

}  // namespace tarnwick::ui
