#pragma once
// What the main window shows while a database is open: the group tree, the entry list of the
// selected group or of a search, and the selected entry's details, with the dialogs around them.
#include "logic/bridge.hpp"
#include "logic/entry_rows.hpp"
#include "logic/lifetime.hpp"
#include "logic/menu.hpp"
#include "logic/records.hpp"
#include "screens/browser/list_window.hpp"
#include "screens/modal/menu_reporter.hpp"
#include "screens/modal/modal.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarnwick::ui {

class EntryDetail;
class EntryEditor;
class EntryList;
class GroupEditor;
class MovePicker;
class SshKeyEditor;

enum class GroupAction { New, Edit, Move, Delete };
enum class EntryAction { Edit, Move, Delete };
enum class Pane { Tree, List, Detail };

// The texts of the delete confirmations, by where the item lies.
struct DeleteTexts {
    std::string text;
    std::string action;
};
DeleteTexts entry_delete_texts(bool in_bin, bool has_recycle_bin);
DeleteTexts group_delete_texts(const GroupNode& group, bool purge);

// The drag payload of an entry: "{}\n{}" with the entry's id and its group's.
std::string entry_drag_payload(std::string_view id, std::string_view group_id);

class Browser {
public:
    Browser(Host& host, MenuReporter* reporter, bool recycle_bin);
    // Told whenever the database changed (by the page or by a sync), before the views reload.
    void on_change(std::function<void()> fn) { on_change_ = std::move(fn); }
    ~Browser();

    VNode render();

    // The dialog shown.
    enum class Dialog { None, DeleteEntry, DeleteGroup, NewEntry, EditEntry, MoveEntry, NewGroup, EditGroup, MoveGroup, NewSshKey };
    Dialog dialog() const { return dialog_; }

private:
    void bump();
    void load_tree();
    void load_list();
    void load_rows(RowRange range);
    void keep_selected_copy();
    void select_group(const std::string& id);
    void select_entry(const std::string& id);
    void set_query(std::string query);
    void change_sort(std::string sort);
    void group_action(GroupAction action);
    void entry_action(EntryAction action);
    void new_entry();
    void new_ssh_key();
    void edit_entry(EntryView view);
    void edit_selected_entry();
    void entry_saved(const std::string& id);
    void group_saved(const std::string& id);
    void move_chosen(const std::string& to);
    void move_dropped(const std::string& entry, const std::string& group);
    void context_group(const std::string& id);
    void context_entry(const std::string& id);
    void show_menu(std::string_view kind, const MenuState& state, std::optional<std::pair<double, double>> at);
    void on_menu_action(MenuAction action, const MenuState& state);
    void open_dialog(Dialog d);
    void confirm_delete();
    void fail(const std::string& text);
    const GroupNode* selected_node() const;
    bool in_bin() const;
    bool purge() const { return in_bin() || !recycle_bin_; }
    // The selected entry's record, while its row is among those shown.
    std::optional<EntrySummary> selected_summary() const;
    void report();

    VNode tree_pane();
    VNode group_button(const GroupNode& node, bool selected);
    VNode drop_target(VNode group, const std::string& id);
    VNode group_node(const GroupNode& node);
    std::string list_title(const GroupNode* node) const;
    VNode list_pane();
    VNode dialog_view();

    Host& host_;
    MenuReporter* reporter_;
    std::function<void()> on_change_;
    bool recycle_bin_;
    Lifetime life_;

    std::optional<GroupNode> tree_;
    // Which tree this is, and every reply that replaced it: with the selection and the drop target,
    // all that the group tree shows.
    std::uint64_t instance_;
    std::uint64_t tree_version_ = 0;
    std::optional<std::string> selected_group_;
    std::string query_;
    EntryRows entries_;
    // What the rows shown answer: a search, or the entries of a group (none before the first reply).
    struct RowsSource {
        bool search = false;
        std::string group;
        std::string query;
    };
    std::optional<RowsSource> rows_source_;
    void ask_rows(const RowsSource& source, std::size_t first, std::size_t count,
                  std::function<void(Outcome<EntryRows>)> apply, std::function<bool()> newest);
    std::uint64_t entries_version_ = 0; // raised whenever entries_ is replaced
    std::optional<std::string> selected_entry_;
    std::optional<EntrySummary> selected_copy_; // its record when it was selected
    std::set<std::size_t> windows_asked_;       // of the rows shown, by window
    Pane pane_ = Pane::Tree;
    std::optional<std::string> error_;
    Dialog dialog_ = Dialog::None;
    std::optional<std::string> dialog_error_;
    std::string dialog_target_;
    std::optional<GroupNode> dialog_group_;
    std::unique_ptr<Confirm> confirm_;
    std::unique_ptr<EntryEditor> entry_editor_;
    std::unique_ptr<GroupEditor> group_editor_;
    std::unique_ptr<MovePicker> move_picker_;
    std::unique_ptr<SshKeyEditor> ssh_key_editor_;
    std::string dialog_entry_group_;
    std::uint32_t generation_ = 0;
    std::string sort_ = "title";
    std::optional<std::string> drop_target_;
    // Replies to overlapping list requests arrive in any order; only the newest request's counts.
    std::uint64_t list_request_ = 0;
    std::uint64_t list_answered_ = 0; // the newest request settled (or needing no call)
    std::unique_ptr<EntryList> list_;
    std::uint64_t tree_request_ = 0;
    std::unique_ptr<Subscription> changed_;
    std::unique_ptr<Subscription> menu_actions_;
    std::unique_ptr<EntryDetail> detail_;
    std::optional<BrowserPiece> reported_;
};

} // namespace tarnwick::ui
