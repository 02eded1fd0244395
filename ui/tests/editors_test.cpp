// The entry and group editors, the icon picker, the move picker, the generator window and the
// new-password form, read off their trees against the recording host.
#include "screens/editor/entry_editor.hpp"
#include "screens/editor/group_editor.hpp"
#include "screens/editor/move_picker.hpp"
#include "screens/editor/texts.hpp"
#include "screens/generator/generator.hpp"
#include "screens/generator/texts.hpp"
#include "screens/modal/texts.hpp"
#include "screens/sync/new_password_form.hpp"
#include "screens/sync/texts.hpp"
#include "support/forms.hpp"
#include "support/vtree.hpp"

#include <gtest/gtest.h>

namespace tarnwick::ui {
namespace {

using namespace testing;
namespace ET = editor_text;
namespace GT = generator_text;

// The index picks among several boxes sharing a placeholder, as the rows of custom fields do. A
// missing box is first reported by name, then at() throws instead of reading past the end. The
// result refers into root's tree, so root must outlive it; a temporary passed inside one full
// expression does.
const VNode& by_placeholder(const VNode& root, std::string_view p, std::size_t index = 0)
{
    auto all = find_all(root, [&](const VNode& n) { return attr(n, "placeholder") == p; });
    EXPECT_LT(index, all.size()) << p;
    return *all.at(index);
}

// The check box inside the label whose text is the given one.
const VNode& box_labelled(const VNode& root, std::string_view label)
{
    // The label's whole text has to equal the given one, so a label holding further words is not
    // found.
    const VNode& l = only(find_all(root, [&](const VNode& n) { return n.tag == "label" && n.all_text() == label; }), label);
    return only(by_tag(l, "input"), "check box");
}

// The record mixes the kinds of field the filling treats differently. Password and PIN are
// protected and carry no value, URL is protected with a null value, and Colour is plain. The tests
// expect fetches for Password, URL and PIN in that order, and none for otp although it is
// protected too.
EntryView bank_view()
{
    auto j = parse(R"({"id":"e1","group_id":"g","title":"Bank","icon":37,
        "fields":[{"name":"Title","value":"Bank","protected":false},{"name":"UserName","value":"alice","protected":false},
                  {"name":"Password","protected":true},{"name":"URL","value":null,"protected":true},
                  {"name":"Notes","value":"","protected":false},{"name":"otp","protected":true},
                  {"name":"PIN","protected":true},{"name":"Colour","value":"red","protected":false}],
        "tags":["money"],"extra_urls":[],"attachments":[],"times":{"expires":false},
        "history_count":0,"has_totp":true})");
    auto v = decode_as<EntryView>(j);
    // The ASSERT macros return without a value, which a function returning EntryView cannot do, so
    // a decoding error is reported with EXPECT.
    EXPECT_TRUE(v.ok()) << (v.ok() ? "" : v.error());
    return *v;
}

// The host is declared before the editor, so the editor, which is built on it, is destroyed first.
// The callbacks capture the fixture and leave their traces in saved, which stays empty until a
// save succeeds, and closed, which counts closings.
struct EditorFixture : ::testing::Test {
    FakeHost host;
    std::optional<std::string> saved;
    int closed = 0;
    std::unique_ptr<EntryEditor> editor;

    // No view means a new entry in group "g"; a view means an edit of that entry. A second call
    // replaces the editor but leaves saved, closed and the host's records as they were, so a test
    // that opens twice resets what it counts.
    void open(std::optional<EntryView> view)
    {
        EntryTarget t{"g", std::move(view)};
        editor = std::make_unique<EntryEditor>(host, nullptr, std::move(t), [this](std::string id) { saved = id; },
                                               [this] { ++closed; });
    }
    // Opens the edit of the bank entry and lets its filling finish.
    void open_filled()
    {
        open(bank_view());
        // Drawing has to come first: the filling waits for the inputs to exist, and the first
        // fetch goes out when the frames run.
        editor->render();
        host.run_frames();
        // The replies must come in this order, since the next field is requested only after the
        // previous one was answered.
        host.reply("secret", Json("pa55"));  // Password
        host.reply("secret", Json("https://bank")); // URL
        host.reply("secret", Json("1234"));  // PIN
        ASSERT_TRUE(editor->loaded());
    }
    // The tree is a snapshot of this moment. After an event or a reply, render again to see the
    // change.
    VNode view() { return editor->render(); }
    const VNode& save_top(const VNode& v) { return only(by_class(only(by_class(v, "top"), "top bar"), "primary"), "Save"); }
};

TEST_F(EditorFixture, ANewEntryIsReadyAndSendsItsRecordToTheGroup)
{
    open(std::nullopt);
    VNode v = view();
    EXPECT_EQ(only(by_tag(v, "h2")).all_text(), ET::new_entry);
    EXPECT_FALSE(has_attr(element(v, "e-password"), "disabled"));
    EXPECT_FALSE(editor->dirty());
    type_into(element(view(), "e-title"), "Mail");
    // The password is put into the host's store of input values, not sent through an event, and
    // the save below picks it up from there.
    host.values["e-password"] = "secret pw";
    EXPECT_TRUE(editor->dirty());
    click(save_top(view()));
    auto& c = host.pending("create_entry");
    EXPECT_EQ(*c.args.find("group"), Json("g"));
    const Json& edit = *c.args.find("edit");
    EXPECT_EQ(*edit.find("title"), Json("Mail"));
    EXPECT_EQ(*edit.find("password"), Json("secret pw"));
    // A new entry sends an empty code, whereas an edit whose code was left alone sends null. The
    // two must stay distinct, because an empty code in an edit stands for removal.
    EXPECT_EQ(*edit.find("otp"), Json(""));
    EXPECT_EQ(*edit.find("icon"), Json());
    EXPECT_EQ(only(by_class(only(by_class(view(), "top")), "primary")).all_text(), ET::saving);
    host.reply("create_entry", Json("new-id"));
    EXPECT_EQ(saved, "new-id");
    // Success also empties the password input, so the secret does not outlast the save.
    EXPECT_EQ(host.values["e-password"], "");
}

TEST_F(EditorFixture, FillingPutsSecretsIntoInputsAndDoesNotMakeItDirty)
{
    open(bank_view());
    VNode v = view();
    EXPECT_EQ(only(by_tag(v, "h2")).all_text(), "Edit Bank");
    EXPECT_TRUE(has_attr(element(v, "e-password"), "disabled"));
    EXPECT_TRUE(has_attr(save_top(v), "disabled"));
    EXPECT_EQ(host.count("secret"), 0u); // nothing before the inputs are drawn
    host.run_frames();
    // The fetches run one at a time: after each reply the next protected field is the single
    // pending call, and after PIN nothing is left, so the code is never fetched.
    EXPECT_EQ(host.pending("secret").args, parse(R"({"id":"e1","field":"Password"})"));
    host.reply("secret", Json("pa55"));
    EXPECT_EQ(host.pending("secret").args, parse(R"({"id":"e1","field":"URL"})"));
    host.reply("secret", Json("https://bank"));
    EXPECT_EQ(host.pending("secret").args, parse(R"({"id":"e1","field":"PIN"})"));
    host.reply("secret", Json("1234"));
    EXPECT_FALSE(host.has_pending("secret"));
    EXPECT_TRUE(editor->loaded());
    EXPECT_EQ(host.values["e-password"], "pa55");
    // Custom values are found through the row's handle, not its name. PIN is custom row 0 and got
    // its value from a fetch; Colour is row 1 and its value came with the record.
    EXPECT_EQ(host.values[EntryEditor::value_id(editor->form().custom[0].handle)], "1234");
    EXPECT_EQ(host.values[EntryEditor::value_id(editor->form().custom[1].handle)], "red");
    // The address is kept in the form itself, unlike the password, which is checked in the host's
    // input values.
    EXPECT_EQ(editor->form().url, "https://bank");
    // Values put in by the filling count as the starting point, not as changes by the user.
    EXPECT_FALSE(editor->dirty());
    EXPECT_FALSE(has_attr(save_top(view()), "disabled"));
}

TEST_F(EditorFixture, AFailedFetchStopsTheFillingAndSaveStaysOff)
{
    open(bank_view());
    view();
    host.run_frames();
    host.reject("secret", Json("the vault is locked"));
    // The first failure ends the chain, so URL and PIN are not asked for after Password fails.
    EXPECT_FALSE(host.has_pending("secret"));
    VNode v = view();
    EXPECT_EQ(by_role(v, "alert").size(), 2u);
    EXPECT_EQ(by_role(v, "alert")[0]->all_text(), "the vault is locked");
    EXPECT_TRUE(has_attr(element(v, "e-password"), "disabled"));
    click(save_top(v));
    // An edit sends the password found in the input, and that input was never filled here, so a
    // save at this point would not carry the stored one.
    EXPECT_EQ(host.count("update_entry"), 0u);
    auto cancels = buttons(v, ET::cancel);
    ASSERT_EQ(cancels.size(), 2u); // the top bar's and the bottom one's
    // Nothing was typed, so this closes at once without the question a dirty editor asks.
    click(*cancels[1]);
    EXPECT_EQ(closed, 1);
}

TEST_F(EditorFixture, SavingAnEditKeepsTheCodeAndSendsRenamesAsRemovals)
{
    open_filled();
    // Index 0 is the PIN row, the first custom field. Renaming it must carry along its fetched
    // value and its protected flag.
    type_into(by_placeholder(view(), ET::field_name, 0), "Code", "change");
    submit_form(view());
    auto& c = host.pending("update_entry");
    EXPECT_EQ(*c.args.find("id"), Json("e1"));
    const Json& edit = *c.args.find("edit");
    // Null leaves the stored code as it is.
    EXPECT_EQ(*edit.find("otp"), Json());
    EXPECT_EQ(*edit.find("password"), Json("pa55"));
    EXPECT_EQ(*edit.find("url"), Json("https://bank"));
    // The custom fields are sent as a whole list, the unchanged Colour included. The renamed row
    // appears under its new name, and the old name goes into the removals; without that the entry
    // would be left with both PIN and Code.
    EXPECT_EQ(*edit.find("fields"), parse(R"([{"name":"Code","value":"1234","protected":true},
                                              {"name":"Colour","value":"red","protected":false}])"));
    EXPECT_EQ(*edit.find("remove_fields"), parse(R"(["PIN"])"));
    EXPECT_EQ(*edit.find("icon"), Json(37));
    host.reject("update_entry", Json("disk full"));
    EXPECT_FALSE(saved);
    EXPECT_EQ(by_role(view(), "alert")[0]->all_text(), "disk full");
    EXPECT_EQ(host.values["e-password"], "pa55"); // the dialog keeps what was typed
}

TEST_F(EditorFixture, RemovingTheCodeAsksAndThenSendsAnEmptyCode)
{
    open_filled();
    VNode v = view();
    EXPECT_EQ(host.count("update_entry"), 0u);
    click(only_button(v, ET::remove));
    VNode asked = view();
    auto dialogs = by_role(asked, "dialog");
    // The editor is itself a dialog, so the question is the second one, and one dialog remains
    // once it is answered.
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[1]->get("aria-label") ? *dialogs[1]->get("aria-label") : "", ET::remove_code_title);
    click(only(by_class(*dialogs[1], "danger")));
    VNode after = view();
    EXPECT_EQ(by_role(after, "dialog").size(), 1u);
    EXPECT_EQ(only(find_all(after, [](const VNode& n) { return n.tag == "p" && n.all_text() == ET::code_removed; })).all_text(),
              ET::code_removed);
    // Confirming only marks the code as removed in the editor. The change reaches the back end
    // with the save, as an empty string where an untouched code would be null.
    EXPECT_TRUE(editor->dirty());
    submit_form(after);
    EXPECT_EQ(*host.pending("update_entry").args.find("edit")->find("otp"), Json(""));
}

TEST_F(EditorFixture, AGeneratedPasswordIsShownAndMakesTheEditorDirty)
{
    open_filled();
    click(only_button(view(), ET::generate_open));
    VNode v = view();
    EXPECT_EQ(attr(only_button(v, ET::generate_open), "aria-expanded"), "true");
    tick(box_labelled(v, GT::symbols), true);
    click(only_button(view(), ET::generate));
    // The option ticked in the panel has to reach the request's spec.
    EXPECT_EQ(*host.pending("generate_password").args.find("spec")->find("symbols"), Json(true));
    host.reply("generate_password", Json("Xy7!generated"));
    EXPECT_EQ(host.values["e-password"], "Xy7!generated");
    // The input is switched to plain text so that the user can read the password just made.
    EXPECT_EQ(attr(element(view(), "e-password"), "type"), "text");
    EXPECT_TRUE(editor->dirty());
    EXPECT_EQ(by_class(view(), "generator").size(), 1u); // stays open
}

TEST_F(EditorFixture, RefusalsShowInTheErrorLineAndNothingIsSent)
{
    open(std::nullopt);
    click(only_button(view(), ET::add_field));
    // The spaces around the name test that it is trimmed before it is compared with the standard
    // names: the refusal speaks of "Notes".
    type_into(by_placeholder(view(), ET::field_name), " Notes ", "change");
    submit_form(view());
    EXPECT_EQ(host.count("create_entry"), 0u);
    EXPECT_EQ(by_role(view(), "alert")[0]->all_text(), "Notes is a standard field; use its own box");
    // The offending row has to go first, or its refusal would come up again in place of the one
    // about the expiry time.
    click(only_button(view(), ET::remove_mark));
    tick(box_labelled(view(), ET::expires), true);
    submit_form(view());
    EXPECT_EQ(by_role(view(), "alert")[0]->all_text(), "choose an expiry time");
    EXPECT_EQ(host.count("create_entry"), 0u);
}

TEST_F(EditorFixture, OtherUrlRowsAddAndRemove)
{
    open(std::nullopt);
    click(only_button(view(), ET::add_url));
    click(only_button(view(), ET::add_url));
    type_into(by_placeholder(view(), ET::another_url, 0), " https://a ");
    type_into(by_placeholder(view(), ET::another_url, 1), "   ");
    EXPECT_EQ(editor->form().other_urls, (std::vector<std::string>{" https://a ", "   "}));
    submit_form(view());
    EXPECT_EQ(*host.pending("create_entry").args.find("edit")->find("extra_urls"), parse(R"(["https://a"])"));
}

TEST_F(EditorFixture, ClosingADirtyEditorAsksFirstAndEmptiesTheInputs)
{
    open_filled();
    FakeEvent esc("keydown");
    esc.with_key("Escape");
    fire(only(by_class(view(), "backdrop")), esc);
    EXPECT_EQ(closed, 1); // only opened and filled: no question
    // Opening again does not reset the count, so it is cleared here to tell the second closing
    // from the first.
    closed = 0;
    open_filled();
    type_into(element(view(), "e-title"), "Bank 2");
    fire(only(by_class(view(), "backdrop")), esc);
    EXPECT_EQ(closed, 0);
    click(only_button(view(), modal_text::discard));
    EXPECT_EQ(closed, 1);
    // Discarding empties the password input too, just as a successful save does.
    EXPECT_EQ(host.values["e-password"], "");
}

TEST_F(EditorFixture, AnUntitledEntryIsNamedInTheTitle)
{
    EntryView v = bank_view();
    v.title = "";
    open(v);
    EXPECT_EQ(only(by_tag(view(), "h2")).all_text(), "Edit (untitled)");
}

TEST(IconPicker, ANumberOutsideTheSetShowsKeyAndSelectsNoCell)
{
    FakeHost host;
    IconPicker picker;
    std::optional<std::int64_t> picked;
    // The picker gets the entry's number, 200, and a fallback, 0. The set runs from 0 to 68, so
    // 200 shows the fallback's icon, Key, yet leaves every cell unselected, since 0 was not
    // chosen.
    VNode v = picker.render(host, 200, 0, [&](std::int64_t n) { picked = n; });
    EXPECT_EQ(attr(only(by_class(v, "icon-current")), "title"), "Icon: Key. Choose another");
    click(only(by_class(v, "icon-current")));
    // Whether the grid is open is the picker's own state, so it shows in the next rendering.
    VNode open = picker.render(host, 200, 0, [&](std::int64_t n) { picked = n; });
    auto cells = by_role(open, "option");
    ASSERT_EQ(cells.size(), 69u);
    EXPECT_TRUE(by_class(open, "selected").empty());
    EXPECT_EQ(attr(*cells[48], "title"), "Folder");
    // A cell's position is its icon number: cell 19 reports 19, and picking closes the grid.
    click(*cells[19]);
    EXPECT_EQ(picked, 19);
    EXPECT_FALSE(picker.is_open());
    // With no number at all the fallback is shown as well, here 48, the folder.
    VNode group = picker.render(host, std::nullopt, 48, [](std::int64_t) {});
    EXPECT_EQ(attr(only(by_class(group, "icon-current")), "title"), "Icon: Folder. Choose another");
}

struct GroupFixture : ::testing::Test {
    FakeHost host;
    std::optional<std::string> saved;
    std::unique_ptr<GroupEditor> editor;
    void open(GroupTarget t)
    {
        editor = std::make_unique<GroupEditor>(host, nullptr, std::move(t), [this](std::string id) { saved = id; }, [] {});
    }
};

TEST_F(GroupFixture, ANewGroupIsSavedTrimmedWithItsNotesAsTyped)
{
    open(GroupTarget{"root", std::nullopt});
    // An empty name is refused before any request is made.
    submit_form(editor->render());
    EXPECT_EQ(by_role(editor->render(), "alert")[0]->all_text(), "a group needs a name");
    type_into(element(editor->render(), "group-name"), "  Mail ");
    type_into(element(editor->render(), "group-notes"), " note ");
    EXPECT_TRUE(editor->dirty());
    submit_form(editor->render());
    // The name is trimmed but the notes keep their spaces, and an icon never chosen is sent as
    // null.
    EXPECT_EQ(host.pending("create_group").args, parse(R"({"parent":"root","edit":{"name":"Mail","notes":" note ","icon":null}})"));
    EXPECT_TRUE(has_attr(only(by_class(editor->render(), "primary")), "disabled"));
    host.reply("create_group", Json("g2"));
    EXPECT_EQ(saved, "g2");
}

TEST_F(GroupFixture, AnEditSendsTheNodesIdAndAFailureStays)
{
    GroupNode node;
    node.id = "mail";
    node.name = "Mail";
    node.icon = 19;
    // For an edit the id comes from the node; the empty parent plays no part in the request.
    open(GroupTarget{"", node});
    VNode v = editor->render();
    EXPECT_EQ(only(by_tag(v, "h2")).all_text(), "Edit Mail");
    EXPECT_FALSE(editor->dirty());
    submit_form(v);
    // Submitting sends the whole record even though nothing was changed.
    EXPECT_EQ(host.pending("update_group").args, parse(R"({"id":"mail","edit":{"name":"Mail","notes":"","icon":19}})"));
    host.reject("update_group", Json("not found"));
    EXPECT_FALSE(saved);
    EXPECT_EQ(by_role(editor->render(), "alert")[0]->all_text(), "not found");
}

TEST(MovePicker, ExcludedGroupsAreDisabledAndTheFirstChoiceIsSelected)
{
    FakeHost host;
    MovePicker picker(host, nullptr);
    auto tree = decode_as<GroupNode>(parse(R"({"id":"r","name":"Root","children":[
        {"id":"a","name":"A","children":[{"id":"a1","name":"A1"}]},{"id":"b","name":"B"}]})"));
    ASSERT_TRUE(tree.ok());
    std::optional<std::string> chosen;
    // The props hold a pointer to the decoded tree, so the tree has to stay alive as long as they
    // are rendered.
    MovePickerProps p{"Move A to", &*tree, "a", [&](std::string id) { chosen = id; }, [] {}, std::nullopt};
    VNode v = picker.render(p);
    auto options = by_tag(v, "option");
    // The options follow the tree depth first: Root, A, A1, B. Excluding "a" disables A and its
    // child A1, since a group cannot move into itself or below itself, and Root is preselected as
    // the first one still allowed.
    ASSERT_EQ(options.size(), 4u);
    EXPECT_FALSE(has_attr(*options[0], "disabled"));
    EXPECT_TRUE(has_attr(*options[1], "disabled"));
    EXPECT_TRUE(has_attr(*options[2], "disabled"));
    EXPECT_TRUE(has_attr(*options[0], "selected"));
    type_into(only(by_tag(v, "select")), "b", "change");
    submit_form(picker.render(p));
    EXPECT_EQ(chosen, "b");
    // Excluding the root leaves no group to choose, so the button is disabled although "b" was
    // chosen before.
    p.exclude = "r";
    p.error = "not found";
    VNode none = picker.render(p);
    EXPECT_TRUE(has_attr(only(by_class(none, "primary")), "disabled"));
    EXPECT_EQ(only(by_role(none, "alert")).all_text(), "not found");
}

TEST(GeneratorOptions, TheLengthIsClampedAndAnUnreadableLengthChangesNothing)
{
    std::optional<GeneratorRecipe> got;
    GeneratorRecipe recipe;
    VNode v = generator_options(recipe, [&](GeneratorRecipe s) { got = s; });
    const VNode& length = only(find_all(v, [](const VNode& n) { return attr(n, "type") == "number"; }));
    EXPECT_EQ(attr(length, "value"), "20");
    // Whole numbers are clamped to 1 through 256, so 0 gives 1 and 999 gives 256. An empty or
    // fractional text never reaches the callback, which leaves the result unset.
    struct Case {
        const char* typed;
        std::optional<std::uint64_t> length;
    } cases[] = {{"0", 1}, {"999", 256}, {"12", 12}, {"", std::nullopt}, {"2.5", std::nullopt}};
    for (const auto& c : cases) {
        // Without this reset a case that must not call back would still see the previous case's
        // recipe.
        got.reset();
        type_into(length, c.typed);
        EXPECT_EQ(got ? std::optional(got->length) : std::nullopt, c.length) << c.typed;
    }
    got.reset();
    tick(box_labelled(v, GT::no_lookalikes), true);
    ASSERT_TRUE(got);
    // The callback gets the recipe passed in with one option altered. The lengths typed above left
    // no mark, so everything but this option still equals the defaults.
    GeneratorRecipe want;
    want.exclude_ambiguous = true;
    EXPECT_EQ(*got, want);
}

struct WindowFixture : ::testing::Test {
    FakeHost host;
    GeneratorWindow window{host};
    VNode view() { return h("body").kids(window.render()); }
    // One generation takes two calls in turn: the password is made, and its reply starts the copy.
    // The null reply stands for a copy that succeeded.
    void make(const std::string& password)
    {
        host.reply("generate_password", Json(password));
        host.reply("copy_text", Json());
    }
};

TEST_F(WindowFixture, GeneratesOnOpeningCopiesAndMarksTheCopiedOne)
{
    // Mounting alone starts the first generation, without a click.
    window.mount();
    make("first");
    EXPECT_EQ(host.calls("copy_text")[0]->args, parse(R"({"text":"first"})"));
    click(only_button(view(), GT::generate_copy));
    make("second");
    VNode v = view();
    auto items = by_tag(only(by_class(v, "generated")), "li");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(only(by_tag(*items[0], "code")).all_text(), "second");
    EXPECT_EQ(by_class(*items[0], "badge").size(), 1u);
    EXPECT_EQ(by_class(*items[1], "badge").size(), 0u);
    // Copying the older password moves the badge to it; the list keeps its order, newest first.
    click(only_button(*items[1], GT::copy));
    host.reply("copy_text", Json());
    EXPECT_EQ(by_class(*by_tag(only(by_class(view(), "generated")), "li")[1], "badge").size(), 1u);
}

TEST_F(WindowFixture, TheHistoryHoldsTwentyAndARequestEventGeneratesAgain)
{
    window.mount();
    // Opening makes p1 and the loop makes p2 to p20, which fills the history to its limit of
    // twenty. The event then adds p21 at the front and p1 drops off the end, leaving p2 last.
    make("p1");
    for (int i = 2; i <= 20; ++i) {
        click(only_button(view(), GT::generate_copy));
        make("p" + std::to_string(i));
    }
    host.emit("generator-generate");
    make("p21");
    ASSERT_EQ(window.history().size(), 20u);
    EXPECT_EQ(window.history().front(), "p21");
    EXPECT_EQ(window.history().back(), "p2");
}

TEST_F(WindowFixture, ARefusalAddsNothingAndAFailedCopyKeepsThePassword)
{
    window.mount();
    host.reject("generate_password", Json("choose at least one character class"));
    EXPECT_EQ(only(by_role(view(), "alert")).all_text(), "choose at least one character class");
    EXPECT_TRUE(window.history().empty());
    EXPECT_EQ(host.count("copy_text"), 0u);
    click(only_button(view(), GT::generate_copy));
    host.reply("generate_password", Json("kept"));
    // The password enters the history before the copy is settled, so a failed copy costs only the
    // badge and the user can copy it again from the list.
    host.reject("copy_text", Json("no clipboard"));
    VNode v = view();
    EXPECT_EQ(only(by_role(v, "alert")).all_text(), "no clipboard");
    EXPECT_TRUE(by_class(v, "badge").empty());
    click(only_button(v, GT::copy));
    host.reply("copy_text", Json());
    EXPECT_TRUE(by_role(view(), "alert").empty()); // a good copy clears the line
}

TEST_F(WindowFixture, CloseAsksTheShellToCloseTheWindow)
{
    window.mount();
    click(only_button(view(), GT::close));
    EXPECT_EQ(host.pending("window_request").args, parse(R"({"request":{"do":"close"}})"));
}

TEST(GeneratorButton, OpensTheGeneratorWindow)
{
    FakeHost host;
    VNode b = generator_button(host);
    EXPECT_EQ(attr(b, "title"), GT::button_title);
    click(b);
    EXPECT_EQ(host.pending("window_request").args, parse(R"({"request":{"do":"open","name":"generator"}})"));
}

// The props are handed over at each rendering, and done counts successful adoptions.
struct AdoptFixture : ::testing::Test {
    FakeHost host;
    int done = 0;
    NewPasswordProps props{"/d/family.kdbx", "family.kdbx", [this] { ++done; }};
    NewPasswordForm form{host};
};

TEST_F(AdoptFixture, AnEmptyFieldIsRefusedAndNothingIsSent)
{
    VNode v = form.render(props);
    EXPECT_EQ(by_tag(v, "p")[0]->all_text(),
              "The copy of family.kdbx on the server has a different password or key file, most likely a new password set on another device.");
    submit_form(v);
    EXPECT_EQ(only(by_role(form.render(props), "alert")).all_text(), sync_text::adopt_empty);
    EXPECT_EQ(host.count("adopt_new_password"), 0u);
}

TEST_F(AdoptFixture, OneCallAtATimeAndAWrongPasswordIsSelectedForRetyping)
{
    host.values["pw-adopt"] = "new one";
    submit_form(form.render(props));
    // The first call is still open, so this second submit is dropped, not queued.
    submit_form(form.render(props));
    EXPECT_EQ(host.count("adopt_new_password"), 1u);
    EXPECT_EQ(host.pending("adopt_new_password").args, parse(R"({"path":"/d/family.kdbx","password":"new one"})"));
    VNode busy = form.render(props);
    EXPECT_EQ(only(by_class(busy, "primary")).all_text(), sync_text::adopt_busy);
    EXPECT_TRUE(has_attr(only(by_class(busy, "primary")), "disabled"));
    host.reject("adopt_new_password", Json("wrong password or key file"));
    EXPECT_EQ(host.selected, "pw-adopt");
    EXPECT_EQ(only(by_role(form.render(props), "alert")).all_text(), "wrong password or key file");
    // The refusal ended the first call, so submitting works again, and the input still holds what
    // was typed.
    submit_form(form.render(props));
    host.reply("adopt_new_password", Json());
    EXPECT_EQ(done, 1);
    EXPECT_EQ(host.values["pw-adopt"], "");
}

} // namespace
} // namespace tarnwick::ui
