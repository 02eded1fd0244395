// The import modals: the file import's preview and report, the credential hand-over's stages, the
// daemon takeover's plan and report, their pure rules, and the screens that open them.
#include "logic/format.hpp"
#include "screens/credential_import/credential_records.hpp"
#include "screens/file_import/file_import_records.hpp"
#include "screens/import/import_report.hpp"
#include "screens/app/app.hpp"
#include "screens/credential_import/credential_import.hpp"
#include "screens/credential_import/texts.hpp"
#include "screens/file_import/file_import.hpp"
#include "screens/file_import/texts.hpp"
#include "screens/import/daemon_import.hpp"
#include "screens/import/texts.hpp"
#include "screens/open/open_screen.hpp"
#include "support/forms.hpp"

#include <gtest/gtest.h>

namespace tarnwick::ui {
namespace {

using namespace testing;
namespace FT = file_import_text;
namespace CT = credential_import_text;
namespace IT = import_text;

// A failed decode is recorded with EXPECT, because ASSERT works just in functions that return
// void, and this one returns a value. The test then goes on with a default T, so T must be default
// constructible, and later checks may fail as a consequence of the first.
template <class T>
T decoded(std::string_view json)
{
    auto r = decode_as<T>(parse(json));
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
    return r.ok() ? *r : T{};
}

// Tests compare this whole vector, so a muted line too many, or one out of place, fails as surely
// as a missing one.
std::vector<std::string> muted(const VNode& v)
{
    std::vector<std::string> out;
    for (const VNode* n : by_class(v, "muted"))
        out.push_back(n->all_text());
    return out;
}

// --- pure rules ---

TEST(KindLabel, TheTableAndUnknownKinds)
{
    // A kind outside the table comes back unchanged, the empty text included. The lookup minds
    // case: "login" gives "Logins", while "Login" is unknown and stays "Login".
    struct Case {
        const char *kind, *label;
    } cases[] = {
        {"login", "Logins"}, {"passkey", "Passkeys"}, {"code", "One-time codes"}, {"note", "Notes"},
        {"card", "Cards"}, {"api_key", "API keys"}, {"wifi", "Wi-Fi"}, {"ssh_key", "SSH keys"},
        {"identity", "Identity documents"}, {"address", "Addresses"}, {"name", "Names"},
        {"generated_password", "Generated passwords"}, {"custom_fields", "Custom fields"},
        {"custom", "custom"}, {"", ""}, {"Login", "Login"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kind_label(c.kind), c.label) << c.kind;
}

TEST(Ordered, TableOrderThenUnknownKindsByKindAndCount)
{
    using V = std::vector<KindCount>;
    // Known kinds come first in the table's order, whatever their counts; the unknown ones follow,
    // sorted by kind and then by count. In the second case wifi is known and leads, the two alphas
    // follow with 1 before 3, and zeta is last. The known custom_fields still sorts after login
    // and passkey, though it was given first.
    struct Case {
        V in, out;
    } cases[] = {
        {{{"note", 2}, {"login", 5}, {"custom", 1}}, {{"login", 5}, {"note", 2}, {"custom", 1}}},
        {{{"zeta", 1}, {"alpha", 3}, {"alpha", 1}, {"wifi", 1}}, {{"wifi", 1}, {"alpha", 1}, {"alpha", 3}, {"zeta", 1}}},
        {{{"custom_fields", 1}, {"login", 1}, {"passkey", 1}}, {{"login", 1}, {"passkey", 1}, {"custom_fields", 1}}},
        // Equal known kinds keep their order.
        {{{"login", 2}, {"login", 1}}, {{"login", 2}, {"login", 1}}},
        {{}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ordered(c.in), c.out);
}

TEST(CanSave, OnlyFilesOrNewEntriesCount)
{
    struct Case {
        const char* json;
        bool can;
        // This is a count of files, not of entries: two files for one entry give 2. It doesn't
        // decide whether saving is possible, since the last case has a new entry without files,
        // which counts 0 and can still be saved. Skipped, held and refused items add nothing to
        // either answer.
        std::uint64_t files;
    } cases[] = {
        {R"({"group_title":"G","attach":[],"new_entries":[],"skipped":[{"name":"a","size":1}],
             "held":[{"title":"t","reason":"r"}],"refused":[{"title":"t","kind":"k","reason":"r"}],"total_bytes":0})", false, 0},
        {R"({"group_title":"G","attach":[{"entry_id":"e","title":"T","files":[{"name":"a","size":1},{"name":"b","size":2}]}],
             "new_entries":[],"skipped":[],"held":[],"refused":[],"total_bytes":3})", true, 2},
        {R"({"group_title":"G","attach":[],"new_entries":[{"title":"N","reason":"r","files":[]}],
             "skipped":[],"held":[],"refused":[],"total_bytes":0})", true, 0},
    };
    for (const auto& c : cases) {
        auto p = decoded<FileImportPreview>(c.json);
        EXPECT_EQ(can_save(p), c.can) << c.json;
        EXPECT_EQ(planned_files(p), c.files) << c.json;
    }
}

TEST(Suffixes, OneAndOthers)
{
    // 1 is the sole singular. 0 and 11 guard against treating zero as singular or looking at just
    // the last digit. The entry suffix completes the stem "entr", giving "1 entry" but "0
    // entries".
    struct Case {
        std::uint64_t n;
        const char *plural, *entry;
    } cases[] = {{0, "s", "ies"}, {1, "", "y"}, {2, "s", "ies"}, {11, "s", "ies"}};
    for (const auto& c : cases) {
        EXPECT_EQ(plural(c.n), c.plural) << c.n;
        EXPECT_EQ(entry_suffix(c.n), c.entry) << c.n;
    }
}

TEST(ImportRecords, AMissingFieldIsNamed)
{
    // Every member but `skipped` is present, so the error can name no other. The empty group_id is
    // a value and doesn't count as missing.
    auto r = decode_as<FileImportReport>(parse(R"({"attached":1,"group_id":"","imported":[],"held":[],"refused":[]})"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "missing field `skipped`");
    auto plan = decode_as<ImportPlan>(parse(R"({"databases":[{"name":"main","local_path":"/h/m.kdbx","remote_url":"https://d/m",
                                                 "username":"u","key_file":null}],"existing":[],"unit_present":true})"));
    ASSERT_TRUE(plan.ok());
    EXPECT_EQ(plan->databases.at(0).remote_url, "https://d/m");
    // A null key_file decodes to an empty optional instead of failing the record.
    EXPECT_FALSE(plan->databases.at(0).key_file);
}

// --- the file import ---

const char* one_file = R"({"group_title":"Imported from 1Password 2026-12-16",
    "attach":[{"entry_id":"e1","title":"Bank","files":[{"name":"scan.pdf","size":1536}]}],
    "new_entries":[],"skipped":[],"held":[],"refused":[],"total_bytes":1536})";

// The host keeps a call waiting until the test replies or rejects, so the state in between can be
// checked. The modal is declared after the host and is therefore destroyed before it. A second
// open() replaces the modal while the host's calls and the closed count carry over.
struct FileImportFixture : ::testing::Test {
    FakeHost host;
    // A count instead of a flag, so that a close reported twice shows up.
    int closed = 0;
    std::unique_ptr<FileImportModal> modal;
    void open(const char* preview)
    {
        modal = std::make_unique<FileImportModal>(host, nullptr,
                                                  FileImportProps{decoded<FileImportPreview>(preview), [this] { ++closed; }});
    }
    // Renders afresh on each call. A tree taken before a click or a reply still shows the old
    // state, so tests must render again before they check the outcome.
    VNode view() { return modal->render(); }
    // The result refers into the tree passed in, which must outlive its use. A temporary from
    // view() lasts until the end of the full expression, long enough for one click or one
    // attribute check.
    const VNode& save(const VNode& v) { return only_button(v, FT::save); }
};

TEST_F(FileImportFixture, OneFileOntoOneEntryIsSavedAndReported)
{
    open(one_file);
    VNode v = view();
    EXPECT_EQ(only(by_tag(v, "h2")).all_text(), FT::title);
    EXPECT_EQ(texts_of(v, "h3"), (std::vector<std::string>{std::string(FT::onto_existing)}));
    EXPECT_EQ(only(by_class(by_class(v, "import-list").at(0)->children.at(0), "name")).all_text(), "Bank");
    // 1536 / 1024 = 1.5, hence KiB with one decimal. The total below has the same value because
    // this is the sole file.
    EXPECT_EQ(by_class(v, "badge").at(0)->all_text(), "1.5 KiB");
    EXPECT_EQ(muted(v), (std::vector<std::string>{std::string(FT::unencrypted), "1 file, 1.5 KiB in all."}));
    click(save(v));
    // While the answer is awaited Save is off, and the second click must not send another apply:
    // the count stays at 1.
    EXPECT_TRUE(has_attr(save(view()), "disabled"));
    click(save(view()));
    EXPECT_EQ(host.count("import_files_apply"), 1u);
    host.reply("import_files_apply", parse(R"({"attached":1,"group_id":"","imported":[],"skipped":0,"held":[],"refused":[]})"));
    v = view();
    EXPECT_EQ(by_tag(v, "p").at(0)->all_text(), "1 file attached, 0 entries made, 0 already here.");
    // Once the import is applied, Done closes at once and sends no cancel. Cancel and Escape take
    // another path, which waits for the host's answer first.
    click(only_button(v, FT::done));
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(host.count("import_files_cancel"), 0u);
}

TEST_F(FileImportFixture, EverySectionInOrderAndTheReportsCounts)
{
    // The sizes sit at the unit's edges: 1023 is one short of a KiB and stays in bytes, and
    // 1572864 is 1.5 * 1024 * 1024. The total, 1573887, is those two added together; the 5 bytes
    // of the file already here are left out, and so is that file from the count of 2.
    open(R"({"group_title":"G","attach":[{"entry_id":"e1","title":"Bank","files":[{"name":"a.pdf","size":1023}]}],
             "new_entries":[{"title":"Car","reason":"no entry has this title","files":[{"name":"b.png","size":1572864}]}],
             "skipped":[{"name":"c.txt","size":5}],"held":[{"title":"Big","reason":"over the size limit"}],
             "refused":[{"title":"Odd","kind":"document","reason":"no files"}],"total_bytes":1573887})");
    VNode v = view();
    EXPECT_EQ(texts_of(v, "h3"), (std::vector<std::string>{"Onto existing entries", "New entries in G", "Already here",
                                                            "Held back", "Refused"}));
    std::vector<std::string> badges;
    for (const VNode* b : by_class(v, "badge"))
        badges.push_back(b->all_text());
    EXPECT_EQ(badges, (std::vector<std::string>{"1023 B", "1.5 MiB", "5 B"}));
    EXPECT_EQ(muted(v).back(), "2 files, 1.5 MiB in all.");
    // The refused item's kind is not shown.
    EXPECT_EQ(v.all_text().find("document"), std::string::npos);
    click(save(v));
    // In the report `skipped` is a number, where the preview has a list. The sentence takes its
    // figures from this reply: 2 attached, one imported item, 3 skipped. The empty held list gets
    // no heading, which leaves Refused alone.
    host.reply("import_files_apply", parse(R"({"attached":2,"group_id":"g9","imported":[{"id":"n1","title":"Car","kind":"document"}],
                                               "skipped":3,"held":[],"refused":[{"title":"Odd","kind":"document","reason":"no files"}]})"));
    v = view();
    EXPECT_EQ(by_tag(v, "p").at(0)->all_text(), "2 files attached, 1 entry made, 3 already here.");
    EXPECT_EQ(texts_of(v, "h3"), (std::vector<std::string>{"Refused"}));
}

TEST_F(FileImportFixture, NothingToWriteKeepsSaveOff)
{
    // The one file is already here, so there is nothing to write and the total is 0 files and 0 B
    // despite its 5 bytes.
    open(R"({"group_title":"G","attach":[],"new_entries":[],"skipped":[{"name":"c.txt","size":5}],"held":[],"refused":[],"total_bytes":0})");
    VNode v = view();
    EXPECT_TRUE(has_attr(save(v), "disabled"));
    EXPECT_EQ(muted(v).back(), "0 files, 0 B in all.");
    // The button is clicked although it is disabled, to show that no call goes out as well as that
    // it looks off.
    click(save(v));
    EXPECT_EQ(host.count("import_files_apply"), 0u);
}

TEST_F(FileImportFixture, AFailedSaveStaysOnThePreviewWithSaveOn)
{
    open(one_file);
    click(save(view()));
    // A rejection must undo the busy state. If Save stayed off, the user could not try again from
    // the same preview.
    host.reject("import_files_apply", Json("nothing is staged"));
    VNode v = view();
    EXPECT_EQ(alerts(v), (std::vector<std::string>{"nothing is staged"}));
    EXPECT_FALSE(has_attr(save(v), "disabled"));
    EXPECT_EQ(texts_of(v, "h3").at(0), FT::onto_existing);
}

TEST_F(FileImportFixture, EveryCloseDropsTheStagingOnceAndClosesWhateverTheAnswer)
{
    open(one_file);
    click(only_button(view(), FT::cancel));
    // The second Cancel comes while the first is still unanswered and must not send another. The
    // modal isn't closed yet either: closed stays 0 until the host answers, and a rejection closes
    // it just as a reply does.
    click(only_button(view(), FT::cancel));
    EXPECT_EQ(host.count("import_files_cancel"), 1u);
    EXPECT_EQ(closed, 0);
    host.reject("import_files_cancel", Json("odd"));
    EXPECT_EQ(closed, 1);
    // Escape on the frame, after the report too.
    open(one_file);
    // The new modal is taken as far as its report. Unlike Done, Escape there still sends the
    // cancel, and its reply brings closed from 1 to 2.
    click(save(view()));
    host.reply("import_files_apply", parse(R"({"attached":1,"group_id":"","imported":[],"skipped":0,"held":[],"refused":[]})"));
    FakeEvent esc("keydown");
    esc.with_key("Escape");
    fire(view(), esc);
    host.reply("import_files_cancel", Json());
    EXPECT_EQ(closed, 2);
}

// --- the credential hand-over ---

struct HandoverFixture : ::testing::Test {
    FakeHost host;
    int closed = 0;
    std::unique_ptr<CredentialImportModal> modal;
    // Building the modal is enough to send the fetch: some tests below answer
    // credential_import_fetch without rendering first. There is no open() here because the preview
    // comes from the host instead of from props.
    void SetUp() override
    {
        modal = std::make_unique<CredentialImportModal>(host, nullptr, [this] { ++closed; });
    }
    VNode view() { return modal->render(); }
};

TEST_F(HandoverFixture, NothingHandedOverIsTheFailedStageWithDone)
{
    EXPECT_EQ(muted(view()), (std::vector<std::string>{std::string(CT::fetching)}));
    host.reject("credential_import_fetch", Json("nothing has been handed over"));
    VNode v = view();
    EXPECT_EQ(alerts(v), (std::vector<std::string>{"nothing has been handed over"}));
    // Done on the failed stage still sends the cancel and waits for it, so closed is 0 right after
    // the click and 1 after the reply.
    click(only_button(v, CT::done));
    EXPECT_EQ(closed, 0);
    host.reply("credential_import_cancel", Json());
    EXPECT_EQ(closed, 1);
}

TEST_F(HandoverFixture, ThePreviewInOrderAndTheImportsReport)
{
    // The counts arrive as note, login, custom and must be shown in table order, with the unknown
    // custom last under its own name. The three entries are what the summary counts, and the one
    // held passkey takes the singular.
    host.reply("credential_import_fetch", parse(R"({"group_title":"Imported from X","entries":3,
        "counts":[{"kind":"note","count":1},{"kind":"login","count":1},{"kind":"custom","count":1}],
        "titles":["Mail","Memo","Odd"],"passkeys_held":1,
        "refused":[{"title":"Site","kind":"passkey","reason":"the key cannot be read"}],
        "dropped":[{"kind":"wifi","count":2}],"passkeys_with_extensions":2})"));
    VNode v = view();
    std::vector<std::string> names;
    // Names are taken from the first list alone, so that names in later sections can't slip into
    // the comparison.
    for (const VNode* n : by_class(*by_class(v, "import-list").at(0), "name"))
        names.push_back(n->all_text());
    EXPECT_EQ(names, (std::vector<std::string>{"Logins", "Notes", "custom"}));
    EXPECT_EQ(muted(v), (std::vector<std::string>{"Into the group Imported from X.", "Already here: 1 passkey, not written again.",
                                                  "Passkeys with extensions: 2."}));
    EXPECT_EQ(texts_of(v, "h3"), (std::vector<std::string>{"Refused", "Dropped"}));
    // The refused item's kind is shown here through its label, in contrast to the file import,
    // which leaves it out.
    EXPECT_NE(v.all_text().find("Passkeys: the key cannot be read"), std::string::npos);
    EXPECT_NE(v.all_text().find("Wi-Fi"), std::string::npos);
    EXPECT_EQ(only(by_tag(v, "summary")).all_text(), "Entries (3)");
    EXPECT_FALSE(has_attr(only(by_tag(v, "details")), "open"));
    click(only_button(v, CT::import));
    // The importing stage replaces the preview, and the Import button goes with it, so a second
    // apply can't be started while the first is waiting.
    EXPECT_EQ(muted(view()), (std::vector<std::string>{std::string(CT::importing)}));
    EXPECT_TRUE(buttons(view(), CT::import).empty());
    host.reply("credential_import_apply", parse(R"({"group_id":"g1","group_title":"Imported from X",
        "imported":[{"id":"a","title":"Mail","kind":"login"}],"passkeys_held":2,"refused":[]})"));
    v = view();
    // The report's figures come from the apply reply and not from the preview: one imported item
    // although 3 entries were announced, and 2 held passkeys where the preview had 1.
    EXPECT_EQ(muted(v), (std::vector<std::string>{"1 entry imported into Imported from X.", "Already here: 2 passkeys."}));
    click(only_button(v, CT::done));
    host.reply("credential_import_cancel", Json());
    EXPECT_EQ(closed, 1);
}

TEST_F(HandoverFixture, NoEntriesDisablesImportAndAFailedImportShowsItsText)
{
    // With zero entries the details element is still drawn, with an empty list inside, and Cancel
    // remains the way out.
    host.reply("credential_import_fetch", parse(R"({"group_title":"G","entries":0,"counts":[],"titles":[],"passkeys_held":0,
        "refused":[],"dropped":[],"passkeys_with_extensions":0})"));
    VNode v = view();
    EXPECT_TRUE(has_attr(only_button(v, CT::import), "disabled"));
    EXPECT_EQ(only(by_tag(v, "summary")).all_text(), "Entries (0)");
    EXPECT_TRUE(by_tag(only(by_tag(v, "details")), "li").empty());
    click(only_button(v, CT::cancel));
    // Clicking twice sends one cancel, and its rejection closes the modal all the same.
    click(only_button(view(), CT::cancel));
    EXPECT_EQ(host.count("credential_import_cancel"), 1u);
    host.reject("credential_import_cancel", Json("gone"));
    EXPECT_EQ(closed, 1);
}

TEST_F(HandoverFixture, AFailedApplyIsTheFailedStage)
{
    host.reply("credential_import_fetch", parse(R"({"group_title":"G","entries":1,"counts":[{"kind":"login","count":1}],
        "titles":["A"],"passkeys_held":0,"refused":[],"dropped":[],"passkeys_with_extensions":0})"));
    click(only_button(view(), CT::import));
    // A failed apply doesn't return to the preview as the file import does. It ends on the failed
    // stage, where the error is shown and Done is offered.
    host.reject("credential_import_apply", Json("the vault is locked"));
    VNode v = view();
    EXPECT_EQ(alerts(v), (std::vector<std::string>{"the vault is locked"}));
    EXPECT_EQ(only_button(v, CT::done).tag, "button");
}

// --- the daemon takeover ---

const char* two_databases = R"({"databases":[
    {"name":"main","local_path":"/h/main.kdbx","remote_url":"https://dav/main.kdbx","username":"u","key_file":null},
    {"name":"work","local_path":"/h/work.kdbx","remote_url":"https://dav/work.kdbx","username":"u","key_file":"/h/w.key"}],
    "existing":["/h/work.kdbx"],"unit_present":true})";

struct DaemonFixture : ::testing::Test {
    FakeHost host;
    int closed = 0;
    // Empty means the callback was never called, which a plain vector could not tell apart from a
    // call with no paths.
    std::optional<std::vector<std::string>> imported;
    std::unique_ptr<ImportModal> modal;
    // May be called again within a test: the new modal replaces the old one, while closed and
    // imported keep their values until the test resets them.
    void open(const char* plan)
    {
        modal = std::make_unique<ImportModal>(host, nullptr, ImportModalProps{decoded<ImportPlan>(plan), [this] { ++closed; },
                                                                              [this](std::vector<std::string> p) { imported = p; }});
    }
    VNode view() { return modal->render(); }
};

TEST_F(DaemonFixture, ThePlanListsEachDatabaseAndMarksTheKnownOnes)
{
    open(two_databases);
    VNode v = view();
    EXPECT_EQ(only(by_tag(v, "h2")).all_text(), IT::title);
    auto items = by_tag(only(by_class(v, "import-list")), "li");
    ASSERT_EQ(items.size(), 2u);
    // all_text joins the pieces without a separator, so name, local path and remote URL run
    // together.
    EXPECT_EQ(items[0]->all_text(), "main/h/main.kdbxhttps://dav/main.kdbx");
    EXPECT_TRUE(by_class(*items[0], "badge").empty());
    // The badge follows the plan's `existing` list, which holds the local path of work and not
    // that of main.
    EXPECT_EQ(only(by_class(*items[1], "badge")).all_text(), IT::already_known);
    EXPECT_EQ(muted(v), (std::vector<std::string>{std::string(IT::unit_note)}));
    EXPECT_EQ(only(by_class(v, "primary")).all_text(), IT::import_and_stop);
    // Without a unit there is nothing to stop, so the note disappears and the button has the plain
    // label. This plan also leaves key_file out altogether, which must decode as well as null
    // does.
    open(R"({"databases":[{"name":"main","local_path":"/h/main.kdbx","remote_url":"https://dav/m","username":"u"}],
             "existing":[],"unit_present":false})");
    v = view();
    EXPECT_TRUE(muted(v).empty());
    EXPECT_EQ(only(by_class(v, "primary")).all_text(), IT::import);
}

TEST_F(DaemonFixture, AStoppedDaemonGoesStraightOnWithTheImportedPaths)
{
    open(two_databases);
    click(only_button(view(), IT::import_and_stop));
    // The button goes off while the apply waits, and the second click leaves the count at 1.
    EXPECT_TRUE(has_attr(only_button(view(), IT::import_and_stop), "disabled"));
    click(only_button(view(), IT::import_and_stop));
    EXPECT_EQ(host.count("import_daemon_apply"), 1u);
    EXPECT_EQ(host.pending("import_daemon_apply").args, Json::object());
    // A null unit_error means there is nothing to report, so the paths from the reply are handed
    // on without a further click.
    host.reply("import_daemon_apply", parse(R"({"imported":["/h/main.kdbx","/h/work.kdbx"],"unit_error":null})"));
    EXPECT_EQ(imported, (std::vector<std::string>{"/h/main.kdbx", "/h/work.kdbx"}));
}

TEST_F(DaemonFixture, AUnitThatWouldNotStopIsReportedWithTheCommand)
{
    struct Case {
        const char* paths;
        const char* line;
    } cases[] = {{R"(["/h/main.kdbx"])", "1 database imported."}, {R"(["/h/a","/h/b"])", "2 databases imported."}};
    for (const auto& c : cases) {
        // Needed on each round: the paths handed on in the round before would otherwise make the
        // check that nothing has been passed on yet fail.
        imported.reset();
        open(two_databases);
        click(only_button(view(), IT::import_and_stop));
        host.reply("import_daemon_apply",
                   parse(std::string(R"({"imported":)") + c.paths + R"(,"unit_error":"sync config: /usr/bin/systemctl: not found"})"));
        // The paths are held back while the report is shown and handed on by Done, so the user
        // gets to see the command first.
        EXPECT_FALSE(imported);
        VNode v = view();
        EXPECT_EQ(by_tag(v, "p").at(0)->all_text(), c.line);
        EXPECT_EQ(alerts(v), (std::vector<std::string>{"The daemon could not be stopped: sync config: /usr/bin/systemctl: not found"}));
        EXPECT_EQ(only(by_tag(v, "pre")).all_text(), "systemctl --user disable --now tarnwick");
        click(only_button(v, IT::done));
        EXPECT_EQ(imported, decoded<std::vector<std::string>>(c.paths));
    }
    // Closing the report by the frame only closes.
    imported.reset();
    FakeEvent esc("keydown");
    esc.with_key("Escape");
    fire(view(), esc);
    // closed is never reset in this test, so 1 after two presses of Done and one Escape shows that
    // Done hands the paths on without also calling the close callback.
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(imported);
}

TEST_F(DaemonFixture, ARejectionIsShownAndCancelCloses)
{
    open(two_databases);
    click(only_button(view(), IT::import_and_stop));
    host.reject("import_daemon_apply", Json("sync config: the daemon's password for u: no such item"));
    VNode v = view();
    EXPECT_EQ(alerts(v), (std::vector<std::string>{"sync config: the daemon's password for u: no such item"}));
    // The plan stays up with its button on again, so the import can be retried. Cancel then closes
    // at once, with no call to the host to wait for.
    EXPECT_FALSE(has_attr(only_button(v, IT::import_and_stop), "disabled"));
    click(only_button(v, IT::cancel));
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(imported);
}

// --- the screens that open them ---

TEST(OpenScreenImport, TheOfferOpensThePlanAndAnImportChoosesTheFirstDatabase)
{
    FakeHost host;
    OpenScreen screen{host, nullptr};
    OpenProps props;
    // start() sends the three calls answered next. The offer is drawn once the plan has come and
    // the list of recent databases is empty.
    screen.start();
    host.reply("storage_status", parse(R"({"problem":null,"key_file_originals":[]})"));
    host.reply("recent_databases", parse("[]"));
    host.reply("import_daemon_plan", parse(two_databases));
    VNode v = screen.render(props);
    EXPECT_EQ(only(by_tag(only(by_class(v, "import-offer")), "p")).all_text(),
              "The tarnwick daemon is set up on this machine with 2 databases. This app can take over from it.");
    click(only_button(v, "Import and stop the daemon…"));
    v = screen.render(props);
    // get() gives a pointer that may be null, so a dialog without a label compares as an empty
    // text and fails the check instead of crashing the test.
    EXPECT_EQ(only(by_role(v, "dialog")).get("aria-label") ? *only(by_role(v, "dialog")).get("aria-label") : "", IT::title);
    click(only_button(v, IT::import_and_stop));
    // Just the second database of the plan is imported, and the new recents list puts main first.
    // Choosing work therefore proves that the choice follows the first imported path, not the
    // first of the plan or of the recents.
    host.reply("import_daemon_apply", parse(R"({"imported":["/h/work.kdbx"],"unit_error":null})"));
    host.reply("recent_databases", parse(R"([{"path":"/h/main.kdbx"},{"path":"/h/work.kdbx","key_file":"/h/w.key"}])"));
    v = screen.render(props);
    EXPECT_TRUE(by_role(v, "dialog").empty());
    EXPECT_TRUE(by_class(v, "import-offer").empty());
    // The last unlock_state call must be for the chosen path. Its key file, known from the recents
    // entry, then appears on the screen.
    EXPECT_EQ(host.calls("unlock_state").back()->args, parse(R"({"path":"/h/work.kdbx"})"));
    EXPECT_NE(v.all_text().find("w.key"), std::string::npos);
}

TEST(OpenScreenImport, APlanAnsweredBeforeTheRecentsWaitsForThemToComeEmpty)
{
    FakeHost host;
    OpenScreen screen{host, nullptr};
    OpenProps props;
    screen.start();
    // The plan comes first here. Until the recents are known the screen can't tell whether an
    // offer is due, so none may be drawn yet.
    host.reply("import_daemon_plan", parse(two_databases));
    EXPECT_TRUE(by_class(screen.render(props), "import-offer").empty());
    host.reply("recent_databases", parse("[]"));
    host.reply("storage_status", parse(R"({"problem":null,"key_file_originals":[]})"));
    EXPECT_EQ(by_class(screen.render(props), "import-offer").size(), 1u);
}

TEST(AppHandover, APendingHandOverOpensTheModalOverTheOpenDatabase)
{
    FakeHost host;
    App app{host};
    app.mount();
    // The hand-over is known to be pending before the database's status arrives, and the dialog
    // must still be there once the database is open.
    host.reply("credential_import_pending", Json(true));
    host.reply("vault_status", parse(R"({"open":true,"name":"F","path":"/d/f.kdbx","recycle_bin":true})"));
    auto dialogs = [&] {
        std::vector<std::string> out;
        // The rendered nodes live for the length of the loop, so the labels are copied out instead
        // of returned as pointers into them.
        for (auto& node : app.render())
            for (const VNode* d : by_role(node, "dialog"))
                out.push_back(d->get("aria-label") ? *d->get("aria-label") : "");
        return out;
    };
    EXPECT_EQ(dialogs(), (std::vector<std::string>{std::string(CT::title)}));
    EXPECT_EQ(host.count("credential_import_fetch"), 1u);
    host.reject("credential_import_fetch", Json("nothing has been handed over"));
    for (auto& node : app.render())
        for (const VNode* b : buttons(node, CT::done))
            click(*b);
    host.reply("credential_import_cancel", Json());
    EXPECT_TRUE(dialogs().empty());
    // Still 1 after the close and a further render: the answered hand-over isn't fetched again,
    // which would reopen the dialog.
    EXPECT_EQ(host.count("credential_import_fetch"), 1u);
}

} // namespace
} // namespace tarnwick::ui
