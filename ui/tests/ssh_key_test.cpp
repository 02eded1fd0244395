// The new-SSH-key dialog: the request Save makes, and the editor's sources, secrets and bars.
#include "screens/editor/ssh_key_form.hpp"
#include "screens/editor/ssh_key_editor.hpp"
#include "screens/editor/texts.hpp"
#include "screens/modal/texts.hpp"
#include "support/forms.hpp"

#include <gtest/gtest.h>

namespace tarnwick::ui {
namespace {

using namespace testing;
namespace ET = editor_text;

SshKeyFile key_file(bool encrypted)
{
    return SshKeyFile{"/h/.ssh/id_ed25519", "id_ed25519", "ED25519", "SHA256:abc", "me@host", encrypted};
}

TEST(ToRequest, ChecksInOrderAndTheRecordBySource)
{
    struct Case {
        const char* what;
        SshForm form;
        const char *private_key, *passphrase;
        std::optional<std::string> refusal;
        const char *entry, *source;
    };
    auto form = [](std::string title, SshSource source, std::optional<SshKeyFile> file = std::nullopt) {
        SshForm f;
        f.title = std::move(title);
        f.notes = " typed notes ";
        f.comment = "  me@host ";
        f.public_key = " ssh-ed25519 AAAA me ";
        f.source = source;
        f.file = std::move(file);
        return f;
    };
    const Case cases[] = {
        {"a title of spaces first", form("   ", SshSource::File), "", "", "give the entry a title", "", ""},
        {"generated keys have no passphrase", form(" Work ", SshSource::Generate), "ignored", "typed", std::nullopt,
         R"({"title":"Work","notes":" typed notes ","passphrase":""})",
         R"({"kind":"generate","algorithm":"ecdsa-p384","comment":"me@host"})"},
        {"white space is no pasted key", form("Work", SshSource::Paste), " \n\t\n ", "pp", "paste the private key", "", ""},
        {"a pasted key goes as pasted", form("Work", SshSource::Paste), "\n-----BEGIN-----\nabc\n-----END-----\n\n", "pp",
         std::nullopt, R"({"title":"Work","notes":" typed notes ","passphrase":"pp"})",
         R"({"kind":"pasted","private":"\n-----BEGIN-----\nabc\n-----END-----\n\n","public":"ssh-ed25519 AAAA me"})"},
        {"no file chosen", form("Work", SshSource::File), "", "", "choose the key's file", "", ""},
        {"a plain file sends no passphrase", form("Work", SshSource::File, key_file(false)), "", "left over", std::nullopt,
         R"({"title":"Work","notes":" typed notes ","passphrase":""})", R"({"kind":"file","path":"/h/.ssh/id_ed25519"})"},
        {"an encrypted file sends its passphrase", form("Work", SshSource::File, key_file(true)), "", "pp", std::nullopt,
         R"({"title":"Work","notes":" typed notes ","passphrase":"pp"})", R"({"kind":"file","path":"/h/.ssh/id_ed25519"})"},
    };
    for (const auto& c : cases) {
        auto r = to_request(c.form, c.private_key, c.passphrase);
        if (c.refusal) {
            ASSERT_FALSE(r.ok()) << c.what;
            EXPECT_EQ(r.error(), *c.refusal) << c.what;
            continue;
        }
        ASSERT_TRUE(r.ok()) << c.what << ": " << r.error();
        EXPECT_EQ(r->entry, parse(c.entry)) << c.what;
        EXPECT_EQ(r->source, parse(c.source)) << c.what;
    }
}

TEST(SshKinds, TheOfferedKindsAndTheStart)
{
    ASSERT_EQ(ssh_kinds.size(), 3u);
    EXPECT_EQ(ssh_kinds[0].value, "ecdsa-p384");
    EXPECT_EQ(SshForm{}.kind, "ecdsa-p384");
    for (const char* k : {"ecdsa-p384", "ed25519", "rsa4096"})
        EXPECT_TRUE(is_ssh_kind(k)) << k;
    for (const char* k : {"", "rsa", "ECDSA-P384", "dsa"})
        EXPECT_FALSE(is_ssh_kind(k)) << k;
}

struct SshFixture : ::testing::Test {
    FakeHost host;
    std::optional<std::string> saved;
    int closed = 0;
    std::unique_ptr<SshKeyEditor> editor;
    void SetUp() override
    {
        editor = std::make_unique<SshKeyEditor>(host, nullptr, "g1", [this](std::string id) { saved = id; }, [this] { ++closed; });
    }
    VNode view() { return editor->render(); }
    void choose(std::string_view text)
    {
        VNode v = view();
        const VNode& label = only(find_all(v, [&](const VNode& n) { return n.has_class("choice") && n.all_text() == text; }), text);
        fire(only(by_tag(label, "input")), "change");
    }
    const VNode& primary(const VNode& v, std::string_view bar) { return only(by_class(only(by_class(v, bar), bar), "primary")); }
    void escape()
    {
        FakeEvent e("keydown");
        e.with_key("Escape");
        fire(view(), e);
    }
};

TEST_F(SshFixture, ItOpensOnGenerateAndClosesWithoutAsking)
{
    VNode v = view();
    EXPECT_EQ(only(by_tag(v, "h2")).all_text(), ET::ssh_title);
    EXPECT_TRUE(has_attr(element(v, "k-title"), "autofocus"));
    auto radios = find_all(v, [](const VNode& n) { return attr(n, "name") == "ssh-source"; });
    ASSERT_EQ(radios.size(), 3u);
    EXPECT_EQ(attr(*radios[0], "checked"), "true");
    EXPECT_EQ(attr(*radios[1], "checked"), "false");
    std::vector<std::string> options;
    for (const VNode* o : by_tag(element(v, "k-kind"), "option"))
        options.push_back(o->all_text() + (has_attr(*o, "selected") ? "*" : ""));
    EXPECT_EQ(options, (std::vector<std::string>{"ECDSA P-384*", "Ed25519", "RSA 4096"}));
    EXPECT_TRUE(find_all(v, [](const VNode& n) { return attr(n, "id") == "k-passphrase"; }).empty());
    EXPECT_FALSE(editor->dirty());
    escape();
    EXPECT_EQ(closed, 1);
}

TEST_F(SshFixture, SwitchingTheSourceAloneMakesItDirtyAndAsks)
{
    choose(ET::ssh_paste);
    EXPECT_TRUE(editor->dirty());
    escape();
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(only(by_role(view(), "alertdialog")).children.at(0).all_text(), modal_text::unsaved);
}

TEST_F(SshFixture, AGeneratedKeyIsSavedWithItsKindAndNoPassphrase)
{
    type_into(element(view(), "k-title"), " Server ");
    choose(ET::ssh_paste);
    host.values["k-passphrase"] = "from paste";
    type_into(element(view(), "k-passphrase"), "from paste");
    choose(ET::ssh_generate);
    EXPECT_EQ(host.values["k-passphrase"], "");
    type_into(element(view(), "k-kind"), "dsa", "change");
    EXPECT_EQ(editor->form().kind, "ecdsa-p384");
    type_into(element(view(), "k-kind"), "ed25519", "change");
    type_into(element(view(), "k-comment"), "me@laptop ");
    type_into(element(view(), "k-notes"), "for the box");
    host.values["k-passphrase"] = "stale";
    click(primary(view(), "top"));
    auto& call = host.pending("create_ssh_entry");
    EXPECT_EQ(call.args, parse(R"({"group":"g1","new":{"title":"Server","notes":"for the box","passphrase":""},
                                  "source":{"kind":"generate","algorithm":"ed25519","comment":"me@laptop"}})"));
    VNode v = view();
    for (std::string_view bar : {"top", "bottom"}) {
        EXPECT_EQ(primary(v, bar).all_text(), ET::ssh_generating) << bar;
        EXPECT_TRUE(has_attr(primary(v, bar), "disabled")) << bar;
    }
    submit_form(view());
    EXPECT_EQ(host.count("create_ssh_entry"), 1u);
    host.reply("create_ssh_entry", Json("new-id"));
    EXPECT_EQ(saved, "new-id");
}

TEST_F(SshFixture, APastedKeyIsMaskedUntilShownAndSwitchingAwayEmptiesIt)
{
    choose(ET::ssh_paste);
    VNode v = view();
    const VNode& area = element(v, "k-private");
    EXPECT_EQ(area.tag, "textarea");
    EXPECT_TRUE(area.has_class("masked"));
    EXPECT_EQ(attr(area, "placeholder"), "-----BEGIN OPENSSH PRIVATE KEY-----");
    EXPECT_FALSE(has_attr(area, "value"));
    click(only_button(v, ET::ssh_show_key));
    EXPECT_FALSE(element(view(), "k-private").has_class("masked"));
    EXPECT_EQ(only_button(view(), ET::ssh_hide_key).tag, "button");
    EXPECT_EQ(attr(element(view(), "k-passphrase"), "type"), "password");
    click(only_button(view(), ET::show));
    EXPECT_EQ(attr(element(view(), "k-passphrase"), "type"), "text");
    host.values["k-private"] = "-----BEGIN-----";
    type_into(element(view(), "k-private"), "-----BEGIN-----");
    choose(ET::ssh_generate);
    choose(ET::ssh_paste);
    EXPECT_EQ(host.values["k-private"], "");
}

TEST_F(SshFixture, RefusalsShowByBothBarsAndAFailureKeepsEverything)
{
    type_into(element(view(), "k-title"), "   ");
    choose(ET::ssh_paste);
    host.values["k-private"] = "  \n ";
    submit_form(view());
    EXPECT_EQ(alerts(view()), (std::vector<std::string>{"give the entry a title", "give the entry a title"}));
    type_into(element(view(), "k-title"), "Work");
    submit_form(view());
    EXPECT_EQ(alerts(view()).at(0), "paste the private key");
    EXPECT_EQ(host.count("create_ssh_entry"), 0u);
    host.values["k-private"] = "\nKEY\n";
    host.values["k-passphrase"] = "pp";
    click(primary(view(), "top"));
    EXPECT_EQ(primary(view(), "top").all_text(), ET::saving);
    host.reject("create_ssh_entry", Json("the public key does not match the private key"));
    VNode v = view();
    EXPECT_EQ(alerts(v).at(0), "the public key does not match the private key");
    EXPECT_FALSE(has_attr(primary(v, "bottom"), "disabled"));
    EXPECT_EQ(host.values["k-private"], "\nKEY\n");
    EXPECT_EQ(host.values["k-passphrase"], "pp");
    EXPECT_FALSE(saved);
}

TEST_F(SshFixture, AKeyFileShowsItsPassphraseOnlyWhenEncrypted)
{
    type_into(element(view(), "k-title"), "Plain");
    choose(ET::ssh_file);
    VNode v = view();
    EXPECT_NE(v.all_text().find(ET::ssh_file_note), std::string::npos);
    submit_form(v);
    EXPECT_EQ(alerts(view()).at(0), "choose the key's file");
    click(only_button(view(), ET::ssh_choose));
    host.reply("pick_ssh_key_file", Json());
    EXPECT_EQ(alerts(view()).at(0), "choose the key's file");
    click(only_button(view(), ET::ssh_choose));
    host.reply("pick_ssh_key_file", parse(R"({"path":"/h/.ssh/enc","name":"enc","algorithm":"ED25519",
                                              "fingerprint":"SHA256:x","comment":"","encrypted":true})"));
    v = view();
    EXPECT_TRUE(alerts(v).empty());
    EXPECT_EQ(only(by_class(v, "value")).all_text(), "enc");
    EXPECT_NE(v.all_text().find("ED25519 SHA256:x"), std::string::npos);
    EXPECT_NE(v.all_text().find(ET::ssh_file_passphrase), std::string::npos);
    host.values["k-passphrase"] = "for enc";
    click(only_button(v, ET::ssh_choose));
    host.reply("pick_ssh_key_file", parse(R"({"path":"/h/.ssh/plain","name":"plain","algorithm":"RSA",
                                              "fingerprint":"SHA256:y","comment":"c","encrypted":false})"));
    EXPECT_EQ(host.values["k-passphrase"], "");
    v = view();
    EXPECT_TRUE(find_all(v, [](const VNode& n) { return attr(n, "id") == "k-passphrase"; }).empty());
    submit_form(v);
    EXPECT_EQ(host.pending("create_ssh_entry").args,
              parse(R"({"group":"g1","new":{"title":"Plain","notes":"","passphrase":""},"source":{"kind":"file","path":"/h/.ssh/plain"}})"));
    EXPECT_EQ(primary(view(), "bottom").all_text(), ET::saving);
}

TEST_F(SshFixture, AFailedPickIsShownAndCancelEmptiesTheSecrets)
{
    choose(ET::ssh_file);
    click(only_button(view(), ET::ssh_choose));
    host.reject("pick_ssh_key_file", Json("the dialog could not be shown"));
    EXPECT_EQ(alerts(view()).at(0), "the dialog could not be shown");
    choose(ET::ssh_paste);
    EXPECT_TRUE(alerts(view()).empty());
    host.values["k-private"] = "KEY";
    host.values["k-passphrase"] = "pp";
    click(only_button(only(by_class(view(), "top")), ET::cancel));
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(host.values["k-private"], "");
    EXPECT_EQ(host.values["k-passphrase"], "");
}

TEST_F(SshFixture, BackToTheStartIsCleanAndEnterOutsideAControlSaves)
{
    choose(ET::ssh_paste);
    type_into(element(view(), "k-private"), "K");
    EXPECT_TRUE(editor->dirty());
    choose(ET::ssh_generate);
    EXPECT_FALSE(editor->dirty());
    type_into(element(view(), "k-title"), "T");
    FakeEvent enter("keydown");
    enter.with_key("Enter").with_tag("DIV");
    fire(view(), enter);
    EXPECT_TRUE(enter.default_prevented);
    EXPECT_EQ(host.count("create_ssh_entry"), 1u);
    host.reply("create_ssh_entry", Json("id2"));
    EXPECT_EQ(saved, "id2");
}

} // namespace
} // namespace tarnwick::ui
