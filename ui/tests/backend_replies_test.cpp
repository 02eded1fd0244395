// The page's records read from what the back end's own commands answered (the replies that
// page_replies writes from a real database), so that a field the page reads in another shape than
// the back end writes it fails here and not in a user's window.
#include "logic/records.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

namespace tarnwick::ui {
namespace {

const Json& replies()
{
    static const Json all = [] {
        std::ifstream in(TARNWICK_PAGE_REPLIES, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        auto parsed = Json::parse(text.str());
        return parsed ? *parsed : Json::object();
    }();
    return all;
}

const Json& reply(std::string_view name)
{
    static const Json none;
    const Json* found = replies().find(name);
    return found ? *found : none;
}

std::string id_of(std::string_view name)
{
    const Json* value = reply("ids").find(name);
    return value && value->is_string() ? value->as_string() : std::string();
}

template <class T>
Outcome<T> read(std::string_view name)
{
    if (!replies().find(name))
        return Failure{"no reply " + std::string(name)};
    return decode_as<T>(reply(name));
}

// The failure of decoding a reply as T, empty when it decodes.
template <class T>
std::string failure(std::string_view name)
{
    auto r = read<T>(name);
    return r ? std::string() : r.error();
}

TEST(BackEndReplies, EveryRecordKindTheBackEndWritesDecodes)
{
    const std::pair<std::string_view, std::function<std::string(std::string_view)>> cases[] = {
        {"vault_status_locked", failure<VaultStatus>},
        {"vault_status_open", failure<VaultStatus>},
        {"vault_open", failure<Opened>},
        {"tree", failure<GroupNode>},
        {"entries_root", failure<std::vector<EntrySummary>>},
        {"entries_mail", failure<std::vector<EntrySummary>>},
        {"search_bank", failure<std::vector<EntrySummary>>},
        {"entry_bank", failure<EntryView>},
        {"entry_mail", failure<EntryView>},
        {"entry_history_bank", failure<std::vector<EntryView>>},
        {"secret_bank_password", failure<std::string>},
        {"totp_bank", failure<OtpView>},
        {"recent_databases", failure<std::vector<DatabaseEntry>>},
        {"config_get", failure<Config>},
        {"unlock_state", failure<UnlockState>},
        {"sync_status", failure<std::optional<SyncStatus>>},
    };
    ASSERT_TRUE(replies().is_object() && replies().find("ids")) << "no replies in " << TARNWICK_PAGE_REPLIES;
    for (const auto& [name, decode] : cases)
        EXPECT_EQ(decode(name), "") << name;
}

TEST(BackEndReplies, AnEntryWithAnAttachmentReadsItsNumberedId)
{
    auto bank = read<EntryView>("entry_bank");
    ASSERT_TRUE(bank) << bank.error();
    ASSERT_EQ(bank->attachments.size(), 1u);
    EXPECT_EQ(bank->attachments[0].name, "scan.pdf");
    EXPECT_EQ(bank->attachments[0].size, 1536u);
    EXPECT_EQ(bank->id, id_of("bank"));
    EXPECT_EQ(bank->history_count, 2u);
    EXPECT_TRUE(bank->has_totp);
}

TEST(BackEndReplies, TheTreeAndTheStatusNameTheOpenedDatabase)
{
    auto tree = read<GroupNode>("tree");
    ASSERT_TRUE(tree) << tree.error();
    EXPECT_EQ(tree->id, id_of("root"));
    EXPECT_EQ(tree->name, "Family");
    EXPECT_TRUE(under_bin(*tree, id_of("bin")));
    ASSERT_NE(find_group(*tree, id_of("mail")), nullptr);
    auto open = read<VaultStatus>("vault_status_open");
    ASSERT_TRUE(open) << open.error();
    EXPECT_TRUE(open->open);
    EXPECT_EQ(open->path, id_of("path"));
    EXPECT_TRUE(open->recycle_bin);
    auto locked = read<VaultStatus>("vault_status_locked");
    ASSERT_TRUE(locked) << locked.error();
    EXPECT_FALSE(locked->open);
}

}  // namespace
}  // namespace tarnwick::ui
