/*
 * Runs the open vault's three-pane view: group tree, entry list and entry detail, with the dialogs
 * that change them. Calls to the back end are asynchronous: replies update the members and ask for
 * a render, and render() draws from those members. Tree and list requests carry rising numbers, so
 * that a late reply can be dropped. Changes made here end in bump(), which reloads tree and list
 * and moves generation_ on for the detail pane. Buttons and menu actions lead to the same methods,
 * and dialog_ with its target members says what an open dialog acts on.
 */
#include "screens/browser/browser.hpp"

#include "logic/format.hpp"
#include "logic/icons.hpp"
#include "screens/browser/entry_list.hpp"
#include "screens/browser/texts.hpp"
#include "screens/detail/entry_detail.hpp"
#include "screens/editor/entry_editor.hpp"
#include "screens/editor/group_editor.hpp"
#include "screens/editor/move_picker.hpp"
#include "screens/editor/ssh_key_editor.hpp"
#include "screens/editor/texts.hpp"

namespace tarnwick::ui {

namespace BT = browser_text;


// Being in the bin is tested first, so an entry there gets the in-bin text even when
// has_recycle_bin is false. With (false, true) the result is entry_to_bin with del; with (false,
// false) it is entry_no_bin with remove.
DeleteTexts entry_delete_texts(bool in_bin, bool has_recycle_bin)
{
    bool purge = in_bin || !has_recycle_bin;
    std::string text(in_bin ? BT::entry_in_bin : !has_recycle_bin ? BT::entry_no_bin : BT::entry_to_bin);
    return {text, std::string(purge ? BT::remove : BT::del)};
}

// The bin itself comes before purge: it gets the empty_bin text and the remove button whatever
// purge says. Otherwise purge picks both text and button.
DeleteTexts group_delete_texts(const GroupNode& group, bool purge)
{
    std::string text = fill(group.is_recycle_bin ? BT::empty_bin : purge ? BT::group_for_good : BT::group_to_bin, {group.name});
    return {text, std::string(purge || group.is_recycle_bin ? BT::remove : BT::del)};
}

// Numbers start at 1 and go into the tree's memo text. Without them a new Browser whose
// tree_version_ reaches the same value could match a tree drawn by an earlier one.
std::uint64_t next_browser_instance()
{
    static std::uint64_t n = 0;
    return ++n;
}

// The drop handler splits at the first newline, so an entry id must not contain one. Entry e1 in
// group g2 gives e1, a newline, then g2.
std::string entry_drag_payload(std::string_view id, std::string_view group_id)
{
    std::string payload(id);
    payload += '\n';
    payload += group_id;
    return payload;
}

Browser::Browser(Host& host, MenuReporter* reporter, bool recycle_bin)
    : host_(host), reporter_(reporter), recycle_bin_(recycle_bin), instance_(next_browser_instance()),
      list_(std::make_unique<EntryList>(host, entries_))
{
    // The payload is ignored: whatever changed, tree and list are read again.
    changed_ = Subscription::listen_payload<Json>(host_, "vault-changed",
                                                  std::function<void(Json)>(life_.guard([this](Json) { bump(); })));
    menu_actions_ = Subscription::listen_payload<MenuAction>(
        host_, "menu-action", std::function<void(MenuAction)>(life_.guard([this](MenuAction a) {
            if (!reporter_)
                return;
            // One state serves both the ownership test and the action, so the two cannot disagree
            // about what is selected or open.
            MenuState state = reporter_->menu_state();
            if (should_run(Owner::Browser, a, state))
                on_menu_action(a, state);
        })));
    // A failed read is not reported: sort_ keeps the value it had and the list stays usable.
    call<Config>(host_, "config_get", Json::object(), life_.guard([this](Outcome<Config> c) {
        if (c)
            sort_ = c->entry_sort;
        host_.request_render();
    }));
    // While no group is selected, load_list() only settles an empty list; the tree's reply then
    // selects the root and loads its rows.
    load_tree();
    load_list();
}

// Takes the browser's piece back out of the menu state, so reporter_ has to outlive this object.
Browser::~Browser()
{
    if (reporter_)
        reporter_->report_browser(std::nullopt);
}

// Shows the text in the banner above the panes. A move or delete refused in a dialog goes to
// dialog_error_ instead, where it was asked for.
void Browser::fail(const std::string& text)
{
    error_ = text;
    host_.request_render();
}

// Call after a change to the vault. on_change_ tells the holder, generation_ reaches the detail
// pane through its props, and the loads fetch the new data. Set the selection and the query
// beforehand, since load_list() reads them at once.
void Browser::bump()
{
    if (on_change_)
        on_change_();
    ++generation_;
    load_tree();
    load_list();
    host_.request_render();
}

void Browser::load_tree()
{
    // Only the latest request's reply counts. With requests 4 and 5 under way, the reply to 4
    // finds tree_request_ at 5 and is dropped, even if it comes last.
    std::uint64_t n = ++tree_request_;
    call<GroupNode>(host_, "tree", Json::object(), life_.guard([this, n](Outcome<GroupNode> r) {
        if (n != tree_request_)
            return;
        if (!r)
            return fail(r.error());
        // Tested on the new tree before it is moved into tree_. On a first load, or when the
        // selected group has gone, the root is selected and its rows are asked for.
        bool reselect = !selected_group_ || !find_group(*r, *selected_group_);
        tree_ = std::move(*r);
        // Part of the memo in tree_pane(); without this step the old drawing would pass for the
        // new tree.
        ++tree_version_;
        if (reselect) {
            selected_group_ = tree_->id;
            load_list();
        }
        host_.request_render();
    }));
}

namespace {

// How many rows a window of a long list brings: a few views' worth, so that scrolling asks for
// rows now and then, and a keystroke's reply is some kilobytes, not megabytes.
constexpr std::size_t list_window_rows = 200;

// No sort order is sent, so the order of the rows is the back end's.
Json window_args(const std::string& key, const std::string& value, std::size_t first, std::size_t count)
{
    return Json::object({{key, value}, {"first", static_cast<std::uint64_t>(first)}, {"count", static_cast<std::uint64_t>(count)}});
}

} // namespace

// Asks for the rows of the search, or of the selected group when the query is blank. The old rows
// stay up until the reply; rows_source_ says where the rows in entries_ came from, so the two
// change together.
void Browser::load_list()
{
    std::uint64_t n = ++list_request_;
    // A query of spaces counts as none, but a real one is sent untrimmed.
    const bool searching = !trim(query_).empty();
    // The unused field stays empty, so a group reselected during a search does not make the source
    // look different.
    RowsSource source{searching, searching ? std::string() : selected_group_.value_or(""), searching ? query_ : std::string()};
    // The same rows again (after a change) come for the place the list is scrolled to; other rows
    // from the top.
    std::size_t first = 0, last = list_window_rows;
    if (rows_source_ && rows_source_->search == source.search && rows_source_->group == source.group &&
        rows_source_->query == source.query) {
        const RowRange built = list_->built();
        // Widens the built rows to whole windows, at least one. Rows 390 to 410 give first 200 and
        // last 600, so two windows are asked for in one request.
        first = built.first / list_window_rows * list_window_rows;
        last = std::max(first + list_window_rows, (built.last + list_window_rows - 1) / list_window_rows * list_window_rows);
    }
    auto apply = life_.guard([this, n, source](Outcome<EntryRows> r) {
        if (n != list_request_)
            return; // a newer request is under way; its answer is the one shown
        // Set before the failure check, so that a failed request also ends the waiting; the
        // earlier rows and their source then stay as they were.
        list_answered_ = n;
        if (!r)
            return fail(r.error());
        entries_ = std::move(*r);
        rows_source_ = source;
        // These marks belonged to the replaced rows; if kept, they would stop load_rows() from
        // asking for the new rows' texts.
        windows_asked_.clear();
        ++entries_version_;
        host_.request_render();
    });
    // Every change of the query or the group starts its own request at once; a reply that a
    // newer request has overtaken is not even read.
    auto newest = life_.guard_or(false, [this, n] { return n == list_request_; });
    if (searching || selected_group_) {
        ask_rows(source, first, last - first, apply, newest);
    } else {
        // There is nothing to ask for. The raised number has already made any outstanding reply
        // stale, and marking it answered lets the list show as empty, not as waiting.
        list_answered_ = n;
        entries_ = EntryRows();
        rows_source_ = source;
        windows_asked_.clear();
        ++entries_version_;
        host_.request_render();
    }
}

// The list came to rows whose texts have not come: the windows that hold them are asked for, once
// each, for the rows shown now. A reply that finds the list of another size (it changed in
// between) brings the whole list again.
void Browser::load_rows(RowRange range)
{
    if (!rows_source_ || list_answered_ != list_request_)
        return; // other rows are on their way
    // Read without raising it: several windows may be under way for the same list, and the next
    // load_list() makes all their replies stale.
    const std::uint64_t n = list_request_;
    // The end of the range is exclusive. Rows 150 to 410 touch windows 0, 1 and 2, starting at
    // rows 0, 200 and 400; the loop stops at 600.
    for (std::size_t w = range.first / list_window_rows; w * list_window_rows < range.last; ++w) {
        const std::size_t first = w * list_window_rows, last = std::min(first + list_window_rows, entries_.size());
        // The end is cut to the list's size because the last window may be short. A window that is
        // already loaded is skipped before the insert, so it is not marked as asked.
        if (entries_.loaded(first, last) || !windows_asked_.insert(w).second)
            continue;
        auto apply = life_.guard([this, n](Outcome<EntryRows> r) {
            if (n != list_request_)
                return;
            if (!r)
                return fail(r.error());
            if (!entries_.add(*r))
                return load_list();
            ++entries_version_;
            host_.request_render();
        });
        ask_rows(*rows_source_, first, list_window_rows, apply, life_.guard_or(false, [this, n] { return n == list_request_; }));
    }
}

// A window of a search's rows or a group's.
void Browser::ask_rows(const RowsSource& source, std::size_t first, std::size_t count,
                       std::function<void(Outcome<EntryRows>)> apply, std::function<bool()> newest)
{
    call_text<EntryRows>(host_, source.search ? "search" : "entries",
                         window_args(source.search ? "query" : "group", source.search ? source.query : source.group,
                                     first, count),
                         std::move(apply), std::move(newest));
}

// The size counts the whole list, loaded or not, so a search's heading gives all its hits. If the
// rows' group is not in the tree, the name of node is used, and without a node the heading is
// empty.
std::string Browser::list_title(const GroupNode* node) const
{
    // Until a reply brings other rows, the heading names the rows still shown.
    if (rows_source_ && rows_source_->search)
        return fill(BT::results, {std::to_string(entries_.size()), plural(entries_.size())});
    const GroupNode* shown = rows_source_ && tree_ ? find_group(*tree_, rows_source_->group) : nullptr;
    if (shown)
        return shown->name;
    return node ? node->name : std::string();
}

// Choosing a group ends a search. The query has to be cleared before load_list(), which prefers it
// to the group and would bring the search's rows again.
void Browser::select_group(const std::string& id)
{
    selected_group_ = id;
    query_.clear();
    selected_entry_.reset();
    pane_ = Pane::List;
    load_list();
    host_.request_render();
}

// The copy is taken while the row is at hand, since a later reload may come without it.
void Browser::select_entry(const std::string& id)
{
    selected_entry_ = id;
    keep_selected_copy();
    pane_ = Pane::Detail;
    host_.request_render();
}

// The selected entry is dropped because the new rows may not contain it; pane_ stays as it is.
void Browser::set_query(std::string query)
{
    query_ = std::move(query);
    selected_entry_.reset();
    load_list();
    host_.request_render();
}

// Reads the settings afresh and changes only entry_sort, so the others are sent back as they were
// read. sort_ follows once the save has succeeded, and bump() then fetches the rows again in the
// new order.
void Browser::change_sort(std::string sort)
{
    if (sort != "title" && sort != "created" && sort != "modified")
        return;
    call<Config>(host_, "config_get", Json::object(), life_.guard([this, sort](Outcome<Config> c) {
        if (!c)
            return fail(c.error());
        Json settings = c->settings;
        settings.set("entry_sort", sort);
        call<Config>(host_, "config_set", Json::object({{"settings", settings}}),
                     life_.guard([this, sort](Outcome<Config> r) {
                         if (!r)
                             return fail(r.error());
                         sort_ = sort;
                         bump();
                     }));
    }));
}

// Points into tree_, so it is good only until the next tree reply; code that needs the group for
// longer copies it, as group_action() does.
const GroupNode* Browser::selected_node() const
{
    if (!tree_ || !selected_group_)
        return nullptr;
    return find_group(*tree_, *selected_group_);
}

bool Browser::in_bin() const
{
    return tree_ && selected_group_ && under_bin(*tree_, *selected_group_);
}

std::optional<EntrySummary> Browser::selected_summary() const
{
    if (!selected_entry_)
        return std::nullopt;
    if (auto row = entries_.find(*selected_entry_))
        return entries_.summary(*row);
    // Its row is not among those that came (the list was read again after a change, and the
    // window that holds the row has not come yet): the record as it was when it was selected.
    if (selected_copy_ && selected_copy_->id == *selected_entry_)
        return selected_copy_;
    return std::nullopt;
}

// Reset first, so that a row that is not loaded leaves no copy of another entry. Some paths, such
// as entry_saved(), set selected_entry_ without coming here, which is why selected_summary()
// compares the ids.
void Browser::keep_selected_copy()
{
    selected_copy_.reset();
    if (selected_entry_)
        if (auto row = entries_.find(*selected_entry_))
            selected_copy_ = entries_.summary(*row);
}

// Closes the open dialog and makes the one named; None only closes. The group dialogs read
// dialog_group_, so it must be filled first. Editors for entries and SSH keys are made by the
// callers after this returns, because it would reset any made earlier.
void Browser::open_dialog(Dialog d)
{
    dialog_error_.reset();
    dialog_ = d;
    // The old dialog goes before the new one is made, so that its frame is gone from the menu
    // model first.
    confirm_.reset();
    entry_editor_.reset();
    group_editor_.reset();
    move_picker_.reset();
    ssh_key_editor_.reset();
    auto close = life_.guard([this] { open_dialog(Dialog::None); });
    switch (d) {
    case Dialog::DeleteEntry:
    case Dialog::DeleteGroup: confirm_ = std::make_unique<Confirm>(host_, reporter_); break;
    case Dialog::MoveEntry:
    case Dialog::MoveGroup: move_picker_ = std::make_unique<MovePicker>(host_, reporter_); break;
    case Dialog::NewGroup:
    case Dialog::EditGroup: {
        // One side is set: edit holds the whole group to change, parent only the id of the group
        // that takes the new one.
        GroupTarget target;
        if (d == Dialog::EditGroup)
            target.edit = *dialog_group_;
        else
            target.parent = dialog_group_->id;
        group_editor_ = std::make_unique<GroupEditor>(host_, reporter_, std::move(target),
                                                      life_.guard([this](std::string id) { group_saved(id); }), close);
        break;
    }
    default: break;
    }
    host_.request_render();
}

// Repeats the condition behind p.can_add in list_pane(), because a menu action comes here without
// passing through the list.
void Browser::new_entry()
{
    const GroupNode* node = selected_node();
    if (!node || in_bin())
        return;
    open_dialog(Dialog::NewEntry);
    entry_editor_ = std::make_unique<EntryEditor>(host_, reporter_, EntryTarget{node->id, std::nullopt},
                                                  life_.guard([this](std::string id) { entry_saved(id); }),
                                                  life_.guard([this] { open_dialog(Dialog::None); }));
}

void Browser::new_ssh_key()
{
    const GroupNode* node = selected_node();
    if (!node || in_bin())
        return;
    open_dialog(Dialog::NewSshKey);
    ssh_key_editor_ = std::make_unique<SshKeyEditor>(host_, reporter_, node->id,
                                                     life_.guard([this](std::string id) { entry_saved(id); }),
                                                     life_.guard([this] { open_dialog(Dialog::None); }));
}

void Browser::edit_entry(EntryView view)
{
    open_dialog(Dialog::EditEntry);
    // Values in braces are evaluated from left to right, so group_id is read before view is moved
    // from; swapping the two would break this.
    entry_editor_ = std::make_unique<EntryEditor>(host_, reporter_, EntryTarget{view.group_id, std::move(view)},
                                                  life_.guard([this](std::string id) { entry_saved(id); }),
                                                  life_.guard([this] { open_dialog(Dialog::None); }));
}

// The list holds only summaries, so the whole entry is fetched before the editor opens. The detail
// pane already has its view and goes straight to edit_entry().
void Browser::edit_selected_entry()
{
    if (!selected_entry_)
        return;
    call<EntryView>(host_, "entry", id_args(*selected_entry_), life_.guard([this](Outcome<EntryView> r) {
        if (!r)
            return fail(r.error());
        edit_entry(std::move(*r));
    }));
}

// The editor hands back the id, so a new entry becomes the selected one just as an edited one
// does.
void Browser::entry_saved(const std::string& id)
{
    selected_entry_ = id;
    pane_ = Pane::Detail;
    open_dialog(Dialog::None);
    bump();
}

// With a query left in place, bump() would reload the search and the saved group's rows would not
// show.
void Browser::group_saved(const std::string& id)
{
    selected_group_ = id;
    query_.clear();
    open_dialog(Dialog::None);
    bump();
}

void Browser::move_chosen(const std::string& to)
{
    // Worked out before the call and captured, so the reply does not depend on which dialog is
    // open by then.
    const bool entry = dialog_ == Dialog::MoveEntry;
    std::string id = entry ? dialog_target_ : dialog_group_->id;
    call<Nothing>(host_, entry ? "move_entry" : "move_group", Json::object({{"id", id}, {"to", to}}),
                  life_.guard([this, entry, to](Outcome<Nothing> r) {
                      if (!r) {
                          // A refusal leaves the dialog open with its reason, so that another
                          // target can be chosen.
                          dialog_error_ = r.error();
                          return host_.request_render();
                      }
                      if (entry) {
                          // Follows the entry to its new group; selected_entry_ is untouched, so
                          // its details stay in view. After a group's move the selection is left
                          // as it was.
                          selected_group_ = to;
                          query_.clear();
                          load_list();
                      }
                      open_dialog(Dialog::None);
                      bump();
                  }));
}

void Browser::group_action(GroupAction action)
{
    const GroupNode* node = selected_node();
    if (!node)
        return;
    const bool root = tree_ && node->id == tree_->id;
    // A copy, because a reload can replace tree_ while the dialog is open, and the dialog's texts
    // and ids are read from here.
    dialog_group_ = *node;
    switch (action) {
    case GroupAction::New: open_dialog(Dialog::NewGroup); break;
    case GroupAction::Edit: open_dialog(Dialog::EditGroup); break;
    case GroupAction::Move:
        // The toolbar disables its button for the root, but a menu action arrives here directly,
        // so the root is tested again.
        if (!root && tree_)
            open_dialog(Dialog::MoveGroup);
        break;
    case GroupAction::Delete: open_dialog(Dialog::DeleteGroup); break;
    }
}

void Browser::entry_action(EntryAction action)
{
    if (!selected_entry_)
        return;
    // Fixed when the dialog opens, so that a move or delete acts on this entry even if the
    // selection changes meanwhile.
    dialog_target_ = *selected_entry_;
    switch (action) {
    case EntryAction::Delete: open_dialog(Dialog::DeleteEntry); break;
    case EntryAction::Move:
        if (tree_) {
            // Search hits can lie in other groups than the selected one, so the entry's own group
            // is preferred. The picker gets it as the group to exclude.
            const std::optional<EntrySummary> summary = selected_summary();
            dialog_entry_group_ = summary ? summary->group_id : selected_group_.value_or("");
            open_dialog(Dialog::MoveEntry);
        }
        break;
    case EntryAction::Edit: edit_selected_entry(); break;
    }
}

// Only the id is sent: whether the item goes to the bin or for good is the back end's decision,
// and the dialog's wording is worked out separately.
void Browser::confirm_delete()
{
    const bool entry = dialog_ == Dialog::DeleteEntry;
    std::string id = entry ? dialog_target_ : dialog_group_->id;
    call<Nothing>(host_, entry ? "delete_entry" : "delete_group", id_args(id),
                  life_.guard([this, entry](Outcome<Nothing> r) {
                      if (!r) {
                          dialog_error_ = r.error();
                          return host_.request_render();
                      }
                      if (entry) {
                          selected_entry_.reset();
                          pane_ = Pane::List;
                      } else {
                          // The deleted group cannot stay selected, so the root takes its place;
                          // with no tree the empty id makes the next tree reply choose the root.
                          selected_group_ = tree_ ? tree_->id : std::string();
                      }
                      open_dialog(Dialog::None);
                      bump();
                  }));
}

// A drop has no dialog, so a failure goes to the banner. The view stays on its group, and if the
// moved entry was selected the detail pane goes back to its placeholder.
void Browser::move_dropped(const std::string& entry, const std::string& group)
{
    call<Nothing>(host_, "move_entry", Json::object({{"id", entry}, {"to", group}}),
                  life_.guard([this, entry](Outcome<Nothing> r) {
                      if (!r)
                          return fail(r.error());
                      if (selected_entry_ == entry)
                          selected_entry_.reset();
                      bump();
                  }));
}

void Browser::show_menu(std::string_view kind, const MenuState& state, std::optional<std::pair<double, double>> at)
{
    Json args = Json::object({{"kind", kind}, {"state", to_json(state)}});
    args.set("at", at ? Json::array({at->first, at->second}) : Json());
    call<Nothing>(host_, "show_context_menu", args, life_.guard([this](Outcome<Nothing> r) {
        if (!r)
            fail(r.error());
    }));
}

// Selects the group and opens its menu. The group is copied before select_group() because node
// points into tree_. The menu's state is built from that copy: report() runs only in render(), so
// the reporter has not heard of the new selection yet.
void Browser::context_group(const std::string& id)
{
    if (!reporter_ || reporter_->menu_state().dialog_open || !tree_)
        return;
    const GroupNode* node = find_group(*tree_, id);
    if (!node)
        return;
    GroupNode copy = *node;
    select_group(id);
    if (auto kind = group_context_kind(copy))
        show_menu(*kind, state_for_group(reporter_->menu_state(), &*tree_, copy), std::nullopt);
}

// An id whose row is not loaded does nothing. As for a group, the state is built from the copied
// summary and not from the last report.
void Browser::context_entry(const std::string& id)
{
    if (!reporter_ || reporter_->menu_state().dialog_open)
        return;
    if (auto row = entries_.find(id)) {
        EntrySummary copy = entries_.summary(*row);
        select_entry(id);
        MenuState state = state_for_entry(reporter_->menu_state(), copy, tree_ ? &*tree_ : nullptr);
        show_menu(entry_context_kind(state), state, std::nullopt);
    }
}

void Browser::on_menu_action(MenuAction action, const MenuState& state)
{
    // This can be missing while selected_entry_ is set, so actions that need only an id test
    // selected_entry_, and those that need a username or URL test entry.
    const std::optional<EntrySummary> entry = selected_summary();
    std::string id = selected_entry_.value_or("");
    auto banner_only = life_.guard([this](Outcome<Nothing> r) {
        if (!r)
            fail(r.error());
    });
    switch (action) {
    case MenuAction::CopyUsername: {
        // Highlighted text can take the place of the username. CopyText copies that text,
        // CopyUsername has the back end copy the field by id, and any other plan copies nothing.
        auto plan = copy_username_plan(host_.highlighted_text(), state.dialog_open,
                                       entry && entry->username && !entry->username->empty());
        if (auto* t = std::get_if<CopyText>(&plan))
            call<Nothing>(host_, "copy_text", Json::object({{"text", t->text}}), banner_only);
        else if (std::holds_alternative<CopyUsername>(plan) && entry)
            call<Nothing>(host_, "copy_secret", Json::object({{"id", id}, {"field", "UserName"}}), banner_only);
        break;
    }
    // Only the id and the field's name are sent, so the password itself does not pass through this
    // code.
    case MenuAction::CopyPassword:
        if (selected_entry_)
            call<Nothing>(host_, "copy_secret", Json::object({{"id", id}, {"field", "Password"}}), banner_only);
        break;
    case MenuAction::CopyOneTimePassword:
        if (selected_entry_)
            call<Nothing>(host_, "copy_totp", id_args(id), banner_only);
        break;
    case MenuAction::OpenUrl:
        if (entry && entry->url && !entry->url->empty())
            call<Nothing>(host_, "plugin:opener|open_url", Json::object({{"url", *entry->url}}), banner_only);
        break;
    case MenuAction::DuplicateItem:
        if (selected_entry_)
            call<std::string>(host_, "duplicate_entry", id_args(id), life_.guard([this](Outcome<std::string> r) {
                if (!r)
                    return fail(r.error());
                // The reply is the new entry's id; its row comes with the reload.
                selected_entry_ = *r;
                bump();
            }));
        break;
    case MenuAction::RestoreItem:
        if (selected_entry_)
            call<std::string>(host_, "restore_entry", id_args(id), life_.guard([this, id](Outcome<std::string> r) {
                if (!r)
                    return fail(r.error());
                // The reply names the group to show. select_group() clears the selected entry, so
                // select_entry() has to follow it; the other way round the detail pane would end
                // up empty.
                select_group(*r);
                select_entry(id);
                bump();
            }));
        break;
    case MenuAction::DeleteItem:
        if (delete_allowed(host_.focused_tag() == "INPUT" || host_.focused_tag() == "TEXTAREA" ||
                           host_.focused_tag() == "SELECT"))
            entry_action(EntryAction::Delete);
        break;
    case MenuAction::DeleteGroup: group_action(GroupAction::Delete); break;
    case MenuAction::NewItem: new_entry(); break;
    case MenuAction::NewSshKey: new_ssh_key(); break;
    case MenuAction::EditItem: edit_selected_entry(); break;
    case MenuAction::MoveItem: entry_action(EntryAction::Move); break;
    case MenuAction::NewGroup: group_action(GroupAction::New); break;
    case MenuAction::RenameGroup: group_action(GroupAction::Edit); break;
    case MenuAction::MoveGroup: group_action(GroupAction::Move); break;
    default: break;
    }
}

// Runs at each render, so only a piece that differs from the last one is sent. Code that changes
// the selection need only ask for a render.
void Browser::report()
{
    if (!reporter_)
        return;
    const std::optional<EntrySummary> entry = selected_summary();
    BrowserPiece piece = browser_piece(tree_ ? &*tree_ : nullptr, selected_group_, entry ? &*entry : nullptr, query_);
    if (reported_ != piece) {
        reported_ = piece;
        reporter_->report_browser(piece);
    }
}

VNode Browser::group_button(const GroupNode& node, bool selected)
{
    std::string classes = "group";
    if (selected)
        classes += " selected";
    if (node.is_recycle_bin)
        classes += " bin";
    if (drop_target_ == node.id)
        classes += " drop-target";
    VNode b = h("button").attr("type", "button").cls(classes);
    // The group's own icon wins; without one, the bin and other groups get different defaults.
    b.add(icon_node(node.icon ? node.icon
                              : std::optional<std::int64_t>(node.is_recycle_bin ? recycle_bin_icon : folder_icon)));
    b.add(h("span").cls("name").text_child(node.name));
    if (node.entry_count > 0)
        b.add(h("span").cls("count").text_child(std::to_string(node.entry_count)));
    // Copied for the handlers, since node lives in tree_ and a reload can replace it while they
    // are still attached.
    std::string id = node.id;
    return std::move(b)
        .handle("click", life_.guard([this, id](Event&) { select_group(id); }))
        .handle("contextmenu", life_.guard([this, id](Event& e) {
            e.prevent_default();
            context_group(id);
        }));
}

// A group takes entries dragged from the list: it shows itself as the target while one is over it.
VNode Browser::drop_target(VNode group, const std::string& id)
{
    return std::move(group)
        .handle("dragover", life_.guard([this, id](Event& e) {
            for (const auto& t : e.data_types())
                if (t == BT::entry_drag_type) {
                    // Cancelling dragover is what marks an element as accepting a drop; drags of
                    // other types are left alone.
                    e.prevent_default();
                    // dragover repeats while the pointer stays, so a render is asked for only when
                    // the target changes.
                    if (drop_target_ != id) {
                        drop_target_ = id;
                        host_.request_render();
                    }
                    return;
                }
        }))
        .handle("dragleave", life_.guard([this, id](Event&) {
            // Clears only its own mark; if another group has become the target meanwhile, that one
            // stays.
            if (drop_target_ == id) {
                drop_target_.reset();
                host_.request_render();
            }
        }))
        .handle("drop", life_.guard([this, id](Event& e) {
            e.prevent_default();
            drop_target_.reset();
            host_.request_render();
            std::string payload = e.get_data(BT::entry_drag_type);
            auto nl = payload.find('\n');
            if (nl == std::string::npos)
                return;
            // For e1 dragged out of g2, from is g2: a drop on g2 changes nothing and sends no
            // request, while a drop on g5 moves e1 there.
            std::string entry = payload.substr(0, nl), from = payload.substr(nl + 1);
            if (from == id)
                return;
            move_dropped(entry, id);
        }));
}

// Draws the group and, by recursion, its descendants.
VNode Browser::group_node(const GroupNode& node)
{
    const bool selected = selected_group_ == node.id;
    VNode li = h("li").keyed(node.id).role("treeitem").attr("aria-selected", selected ? "true" : "false");
    li.add(drop_target(group_button(node, selected), node.id));
    if (!node.children.empty()) {
        VNode ul = h("ul").role("group");
        for (const auto& c : node.children)
            if (!c.is_recycle_bin)
                ul.add(group_node(c));
        // A second pass puts the recycle bin after its siblings, whatever order the tree came in.
        for (const auto& c : node.children)
            if (c.is_recycle_bin)
                ul.add(group_node(c));
        li.add(std::move(ul));
    }
    return li;
}

VNode Browser::tree_pane()
{
    VNode aside = h("aside").cls("pane tree");
    if (!tree_)
        return std::move(aside).child(h("p").cls("muted").text_child(BT::loading));
    // Without a group all four buttons are off; the root can take a new child and be edited, but
    // not moved or deleted.
    const GroupNode* node = selected_node();
    const bool none = node == nullptr;
    const bool root = node && node->id == tree_->id;
    aside.add(h("div")
                  .cls("toolbar")
                  .child(button(BT::new_group).title(BT::new_group_title).flag("disabled", none).handle("click", life_.guard([this](Event&) {
                      group_action(GroupAction::New);
                  })))
                  .child(button(BT::edit).flag("disabled", none).handle("click", life_.guard([this](Event&) {
                      group_action(GroupAction::Edit);
                  })))
                  .child(button(BT::move).flag("disabled", none || root).handle("click", life_.guard([this](Event&) {
                      group_action(GroupAction::Move);
                  })))
                  .child(button(BT::del).cls("danger-text").flag("disabled", none || root).handle("click", life_.guard([this](Event&) {
                      group_action(GroupAction::Delete);
                  }))));
    // Every keystroke in the search draws the page again, and the tree is most of it: a tree that
    // shows what it showed last is not built again.
    std::string memo = "group-tree ";
    // The memo must name everything the tree's drawing depends on; a new input left out here would
    // leave an outdated tree on screen. Instance 1, version 3 and group g7 give "group-tree 1 3 g7
    // " and one more space for the absent drop target.
    for (const std::string& part : {std::to_string(instance_), std::to_string(tree_version_), selected_group_.value_or(""),
                                    drop_target_.value_or("")})
        (memo += part) += ' ';
    if (host_.still_drawn(memo))
        aside.add(drawn_before("ul", "group-tree", memo));
    else
        aside.add(h("ul").keyed("group-tree").memoized(memo).role("tree").cls("group-tree").child(group_node(*tree_)));
    return aside;
}

VNode Browser::list_pane()
{
    const GroupNode* node = selected_node();
    EntryListProps p;
    p.selected = selected_entry_;
    p.query = query_;
    p.title = list_title(node);
    // This follows what is typed, while searched follows the rows on screen; the two differ while
    // a reply is on its way.
    p.searching = !trim(query_).empty();
    p.searched = rows_source_ ? rows_source_->search : p.searching;
    p.can_add = node && !in_bin();
    p.sort = sort_;
    // The prefix keeps a query apart from a group id with the same text.
    if (rows_source_)
        p.source = (rows_source_->search ? "search " + rows_source_->query : "group " + rows_source_->group);
    p.version = entries_version_;
    p.waiting = list_answered_ != list_request_;
    p.on_query = life_.guard([this](std::string q) { set_query(std::move(q)); });
    p.on_select = life_.guard([this](std::string id) { select_entry(id); });
    p.on_move = life_.guard([this](std::string id) {
        // Moving through the rows with the keys keeps the list in view in a narrow window.
        selected_entry_ = id;
        keep_selected_copy();
        host_.request_render();
    });
    p.on_need = life_.guard([this](RowRange range) { load_rows(range); });
    p.on_context = life_.guard([this](std::string id) { context_entry(id); });
    p.on_sort = life_.guard([this](std::string sort) { change_sort(std::move(sort)); });
    p.on_back = life_.guard([this] {
        pane_ = Pane::Tree;
        host_.request_render();
    });
    p.on_new = life_.guard([this] { new_entry(); });
    p.on_new_menu = life_.guard([this](std::optional<std::pair<double, double>> at) {
        if (!reporter_ || reporter_->menu_state().dialog_open)
            return;
        show_menu("new-entry", reporter_->menu_state(), at);
    });
    return list_->render(p);
}

VNode Browser::dialog_view()
{
    // At most one dialog object exists, because open_dialog() resets them all before another is
    // made, so the order of these tests does not matter.
    if (entry_editor_)
        return entry_editor_->render();
    if (group_editor_)
        return group_editor_->render();
    if (ssh_key_editor_)
        return ssh_key_editor_->render();
    if (move_picker_) {
        if (!tree_)
            return nothing();
        namespace ET = editor_text;
        MovePickerProps p;
        const bool entry = dialog_ == Dialog::MoveEntry;
        p.title = entry ? std::string(ET::move_entry_title) : fill(ET::move_group_title, {dialog_group_->name});
        p.root = &*tree_;
        // For an entry this is the group it is already in, for a group the group itself.
        p.exclude = entry ? dialog_entry_group_ : dialog_group_->id;
        p.error = dialog_error_;
        p.on_choose = life_.guard([this](std::string to) { move_chosen(to); });
        p.on_close = life_.guard([this] { open_dialog(Dialog::None); });
        return move_picker_->render(p);
    }
    if (dialog_ == Dialog::None || !confirm_)
        return nothing();
    ConfirmProps p;
    p.error = dialog_error_;
    p.on_close = life_.guard([this] { open_dialog(Dialog::None); });
    p.on_confirm = life_.guard([this] { confirm_delete(); });
    // For a group this reads dialog_group_, which group_action() fills before it opens the dialog.
    DeleteTexts t = dialog_ == Dialog::DeleteEntry ? entry_delete_texts(in_bin(), recycle_bin_)
                                                   : group_delete_texts(*dialog_group_, purge());
    p.title = std::string(dialog_ == Dialog::DeleteEntry ? BT::delete_entry_title : BT::delete_group_title);
    p.text = t.text;
    p.action = t.action;
    return confirm_->render(p);
}

VNode Browser::render()
{
    // Comes before the drawing, so that the menu state is brought up to the selection about to be
    // shown.
    report();
    // Indexed by the value of pane_, so the names must keep the order of the Pane enum.
    static constexpr std::string_view pane_names[] = {"tree", "list", "detail"};
    // Keyed, so that a banner or dialog appearing beside it never makes it another element.
    VNode root = h("div").keyed("browser").cls("browser").attr("data-pane", pane_names[static_cast<int>(pane_)]);
    if (error_)
        root.add(h("p").role("alert").cls("error banner").text_child(*error_));
    root.add(tree_pane());
    root.add(list_pane());
    VNode detail = h("section").cls("pane detail");
    if (selected_entry_) {
        DetailProps props;
        props.id = *selected_entry_;
        // Rises with each bump(), so the pane can tell a change of data from a mere redraw of the
        // same id.
        props.generation = generation_;
        props.on_back = life_.guard([this] {
            pane_ = Pane::List;
            host_.request_render();
        });
        props.on_action = life_.guard([this](EntryAction a) { entry_action(a); });
        props.on_edit = life_.guard([this](const EntryView& v) { edit_entry(v); });
        props.on_changed = life_.guard([this] { bump(); });
        // Made on first need and kept from one entry to the next; when no entry is selected it is
        // destroyed, along with whatever state it held.
        if (!detail_)
            detail_ = std::make_unique<EntryDetail>(host_, reporter_);
        detail.add(detail_->render(props));
    } else {
        detail_.reset();
        detail.add(h("p").cls("muted placeholder").text_child(BT::select_entry));
    }
    root.add(std::move(detail));
    root.add(dialog_view());
    return root;
}

} // namespace tarnwick::ui
