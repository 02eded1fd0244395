// Writes the replies the page's tests feed the page, each one answered by the back end's own
// commands on a real database, so that a record the page reads in another shape than the back
// end writes it fails in the page's tests rather than in a user's window.
//
// Usage: page_replies OUT.json
// OUT.json is one object: "ids" (the database's item ids and path, by the names the tests use)
// and one member per reply, named after the command (and what it was asked for).
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/path_guards.hpp"
#include "format/database_file.hpp"
#include "support/app_fixture.hpp"
#include "support/export_fixture.hpp"
#include "support/sync_app.hpp"
#include "support/test_constants.hpp"
#include "support/temp_dir.hpp"
#include "support/vault_files.hpp"
#include "system/path_text.hpp"

namespace {

using namespace kdbxmill;
using tarnwick::app::testing::AppFixture;
using tarnwick::app::testing::CallResult;

template <class Id>
Id fixed_id(std::uint8_t n)
{
    std::array<std::uint8_t, 16> raw{};
    raw[0] = 0x7a;
    raw[15] = n;
    return Id::from_bytes(raw);
}

Timestamp at(std::int64_t unix_seconds)
{
    return *Timestamp::from_unix(unix_seconds);
}

struct Ids {
    GroupId root = fixed_id<GroupId>(1), bin = fixed_id<GroupId>(2), mail = fixed_id<GroupId>(3);
    EntryId bank = fixed_id<EntryId>(11), mail_entry = fixed_id<EntryId>(12);
};

void set_text(const EntryMut& entry, const char* name, std::string value, bool secret = false)
{
    entry->fields.insert_or_assign(name, secret ? Value::make_protected(SecretText(value))
                                                : Value::make_unprotected(std::move(value)));
}

// "Family": the root with the entries Bank (a password, a one-time code, a tag, an attachment and
// two earlier versions) and Mail (no user name), the group Mail and the recycle bin.
Database family_database(const Ids& ids)
{
    DatabaseConfig config;
    config.kdf = kdbxmill::testing::light_aes_kdf;
    Database db(config, ids.root, system_clock());
    const GroupMut root = db.root_group_mut();
    root->name = "Family";
    root->icon = IconId::built_in(48);
    const GroupMut bin = *root.insert_group_with_id(ids.bin);
    bin->name = "Recycle Bin";
    bin->icon = IconId::built_in(43);
    db.meta.recycle_bin_enabled = true;
    db.meta.recycle_bin_uuid = ids.bin;
    const GroupMut mail = *root.insert_group_with_id(ids.mail);
    mail->name = "Mail";
    mail->icon = IconId::built_in(19);

    const EntryMut bank = *root.insert_entry_with_id(ids.bank);
    bank->icon = IconId::built_in(37);
    set_text(bank, "Title", "Bank");
    set_text(bank, "UserName", "alice");
    // Long, as a generated passphrase can be: the page's tests look for copies of it in freed memory.
    std::string password = "s3cret!";
    for (int i = 0; i < 16; ++i)
        password += " horse battery staple";
    set_text(bank, "Password", std::move(password), true);
    set_text(bank, "URL", "https://bank.example");
    set_text(bank, "Notes", "");
    bank->tags = {"money"};
    for (std::int64_t modified : {1'767'225'600, 1'767'312'000}) {
        bank->times.last_modification = at(modified);
        (void)bank.push_history();
    }
    set_text(bank, "otp", "otpauth://totp/Bank:alice?secret=JBSWY3DPEHPK3PXP&issuer=Bank", true);
    bank.add_attachment("scan.pdf", AttachmentData::make_plain(std::vector<std::uint8_t>(1536, 0x25)));
    bank->times.creation = at(1'767'225'600);
    bank->times.last_modification = at(1'767'312'000);

    const EntryMut mail_entry = *root.insert_entry_with_id(ids.mail_entry);
    set_text(mail_entry, "Title", "Mail");
    set_text(mail_entry, "Password", "post", true);
    set_text(mail_entry, "URL", "https://example.org");
    mail_entry->times.creation = at(1'767'225'600);
    mail_entry->times.last_modification = at(1'767'312'000);
    return db;
}

// A 1Password export with a file for the entry Bank and an item that becomes a new entry.
void write_family_export(const std::filesystem::path& path)
{
    using tarnwick::testing::ExportFile;
    const std::vector<ExportFile> bank = {{"d1", "statement.pdf", "statement"}};
    const std::vector<ExportFile> passport = {{"d2", "passport.png", "passport"}};
    nlohmann::json items = nlohmann::json::array(
        {tarnwick::testing::export_item("Bank", bank), tarnwick::testing::export_item("Passport", passport)});
    std::vector<ExportFile> files = bank;
    files.insert(files.end(), passport.begin(), passport.end());
    tarnwick::testing::write_export(path, items, files);
}

// A headless sync daemon's setup under the fixture's home: two databases, one of them the
// opened one, and its user unit.
void write_daemon_setup(const AppFixture& app, const std::filesystem::path& known)
{
    const std::filesystem::path config = app.home() / ".config/tarnwick/config.toml";
    std::filesystem::create_directories(config.parent_path());
    tarnwick::testing::write_file(config, "username = \"me\"\n[[database]]\nlocal_path = \"" +
                                              tarnwick::system::path_text(known) +
                                              "\"\nremote_url = \"https://dav.example/family.kdbx\"\n"
                                              "[[database]]\nlocal_path = \"~/work.kdbx\"\n"
                                              "remote_url = \"https://dav.example/work.kdbx\"\nkey_file = \"~/work.key\"\n");
    const std::filesystem::path unit = app.home() / ".config/systemd/user/tarnwick.service";
    std::filesystem::create_directories(unit.parent_path());
    tarnwick::testing::write_file(unit, "[Unit]\n");
}

// The daemon's takeover on an application of its own, with sync supervision: one database whose
// remote nothing answers (its worker's passes fail at once, without leaving the machine), its
// password in the memory keyring, no user unit.
std::string daemon_takeover_reply()
{
    tarnwick::app::testing::SyncApp app;
    const std::filesystem::path config = app.home() / ".config/tarnwick/config.toml";
    std::filesystem::create_directories(config.parent_path());
    tarnwick::testing::write_file(config, "username = \"me\"\nlocal_path = \"~/work.kdbx\"\n"
                                          "remote_url = \"https://127.0.0.1:9/work.kdbx\"\n");
    if (!app.memory_keyring()->store("me", SecretText("daemon password")))
        throw std::runtime_error("import_daemon_apply: the memory keyring refused the password");
    const CallResult result = app.call("import_daemon_apply");
    if (!result.ok)
        throw std::runtime_error("import_daemon_apply: " + result.error);
    return result.json;
}

// A hand-over as a platform's credential exchange would stage it: one login.
tarnwick::app::StagedCredentialImport staged_login()
{
    tarnwick::imports::ImportItem item;
    item.id = "item-1";
    item.title = "Forum";
    item.credentials.push_back({tarnwick::imports::ImportCredential::Login{"me", SecretText("hunter2")}});
    tarnwick::imports::ImportBatch batch{"Other", {}};
    batch.vaults.emplace_back();
    batch.vaults[0].items.push_back(std::move(item));
    return tarnwick::app::StagedCredentialImport(std::move(batch));
}

class Replies {
public:
    explicit Replies(AppFixture& app) : app_(app) {}

    void add(const std::string& name, std::string_view command, const nlohmann::json& args = nlohmann::json::object())
    {
        const CallResult result = app_.call(command, args.dump());
        if (!result.ok)
            throw std::runtime_error(name + ": " + result.error);
        members_.emplace_back(name, result.json);
    }
    void add_answer(const std::string& name, std::string json) { members_.emplace_back(name, std::move(json)); }

    std::string text(const nlohmann::json& ids) const
    {
        std::string out = "{\n\"ids\": " + ids.dump();
        for (const auto& [name, json] : members_)
            out += ",\n" + nlohmann::json(name).dump() + ": " + json;
        return out + "\n}\n";
    }

private:
    AppFixture& app_;
    std::vector<std::pair<std::string, std::string>> members_;
};

void write_replies(const std::filesystem::path& out)
{
    const Ids ids;
    AppFixture app;
    // A standing clock: the one-time code and its seconds left are the same on every run.
    app.clock.set_wall(1'767'312'023);
    const std::filesystem::path path = app.dir / "family.kdbx";
    tarnwick::testing::write_database(path, family_database(ids));
    tarnwick::app::remember_picked_path(app.state(), path);
    const std::string path_text = tarnwick::system::path_text(path);

    Replies replies(app);
    replies.add("vault_status_locked", "vault_status");
    replies.add("vault_open", "vault_open", {{"path", path_text}, {"password", tarnwick::testing::test_password}});
    replies.add("vault_status_open", "vault_status");
    replies.add("tree", "tree");
    replies.add("entries_root", "entries", {{"group", ids.root.to_string()}});
    replies.add("entries_mail", "entries", {{"group", ids.mail.to_string()}});
    replies.add("entry_bank", "entry", {{"id", ids.bank.to_string()}});
    replies.add("entry_mail", "entry", {{"id", ids.mail_entry.to_string()}});
    replies.add("entry_history_bank", "entry_history", {{"id", ids.bank.to_string()}});
    replies.add("secret_bank_password", "secret", {{"id", ids.bank.to_string()}, {"field", "Password"}});
    replies.add("totp_bank", "totp", {{"id", ids.bank.to_string()}});
    replies.add("search_bank", "search", {{"query", "bank"}});
    replies.add("recent_databases", "recent_databases");
    replies.add("config_get", "config_get");
    replies.add("unlock_state", "unlock_state", {{"path", path_text}});
    replies.add("sync_status", "sync_status");
    // The imports last: they change the database the replies above describe.
    write_daemon_setup(app, path);
    replies.add("import_daemon_plan", "import_daemon_plan");
    const std::filesystem::path export_path = app.dir / "family.1pux";
    write_family_export(export_path);
    app.shell.answer_next_file_dialog(export_path);
    replies.add("import_files_pick", "import_files_pick");
    replies.add("import_files_apply", "import_files_apply");
    app.state().credential_import.with([](tarnwick::app::CredentialImport& slot) { slot.staged = staged_login(); });
    replies.add("credential_import_apply", "credential_import_apply");
    replies.add_answer("import_daemon_apply", daemon_takeover_reply());

    const nlohmann::json id_texts = {{"root", ids.root.to_string()},
                                     {"bin", ids.bin.to_string()},
                                     {"mail", ids.mail.to_string()},
                                     {"bank", ids.bank.to_string()},
                                     {"mail_entry", ids.mail_entry.to_string()},
                                     {"path", path_text}};
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    file << replies.text(id_texts);
    if (!file.flush())
        throw std::runtime_error("cannot write " + out.string());
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: page_replies OUT.json\n";
        return 2;
    }
    try {
        write_replies(argv[1]);
    } catch (const std::exception& e) {
        std::cerr << "page_replies: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
