// What a staged import holds of secrets is zeroed before it is released.

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "import/import_item.hpp"

namespace tarnwick::imports {
namespace {

using C = ImportCredential;
using kdbxmill::SecretBytes;
using kdbxmill::SecretText;

// Every block the secret buffers give back, and whether it was all zeros.
struct Released {
    std::size_t blocks = 0;
    std::size_t dirty = 0;
};
// The observer is a plain function with no argument for context, so its counts live at namespace
// scope and each test has to reset them.
Released released;

// Looks at the whole capacity and not just the length in use, so secret bytes left beyond the
// current end also make a block dirty.
void observe(const std::uint8_t* block, std::size_t capacity)
{
    ++released.blocks;
    if (std::any_of(block, block + capacity, [](std::uint8_t byte) { return byte != 0; }))
        ++released.dirty;
}

// One credential of each kind, holding ten secret buffers in all: three in the passkey (credential
// id, user handle and key) and one in each other kind except Unsupported, which has none. The
// counts expected below rest on this, so a new secret here changes them.
ImportItem every_kind()
{
    ImportItem item;
    item.id = "an item id that is longer than a short string";
    item.title = "Title";
    item.credentials.push_back({C::Login{"user", SecretText("password")}});
    item.credentials.push_back({C::Passkey{"rp", "user", SecretBytes("cred"), SecretBytes("handle"), SecretBytes("key"), false}});
    item.credentials.push_back({C::Code{SecretBytes("otp secret"), "SHA1", std::nullopt, std::nullopt, 30, 6}});
    item.credentials.push_back({C::SshKey{SecretBytes("ssh key"), "ed25519", "c", std::nullopt, std::nullopt, std::nullopt}});
    item.credentials.push_back({C::Note{SecretText("note")}});
    item.credentials.push_back({C::GeneratedPassword{SecretText("generated")}});
    C::Custom custom{"card", {}};
    custom.fields.push_back(ImportField{"PIN", SecretText("1234"), true});
    item.credentials.push_back({std::move(custom)});
    item.credentials.push_back({C::File{"scan.pdf", SecretBytes("file bytes")}});
    item.credentials.push_back({C::Unsupported{"crypto_wallet"}});
    return item;
}

TEST(ImportWipeTest, AStagedBatchIsEmptiedOfItsSecretsAndIds)
{
    std::vector<ImportVault> vaults(1);
    vaults[0].items.push_back(every_kind());
    // The collection repeats the item's id and has a child with ids of its own, so the wipe has to
    // go down the tree.
    ImportCollection collection{"collection id", "Shared", {"an item id that is longer than a short string"}, {}};
    collection.children.push_back(ImportCollection{"child id", "Child", {"x"}, {}});
    vaults[0].collections.push_back(std::move(collection));

    // The observer is set only once the batch is built and removed straight after the wipe. Blocks
    // released while building, or when `vaults` is destroyed, are thus not counted.
    kdbxmill::secret_testing::set_release_observer(observe);
    released = {};
    wipe_handover_items(vaults);
    kdbxmill::secret_testing::set_release_observer(nullptr);
    EXPECT_EQ(released.blocks, 10u);  // every secret buffer of the item
    EXPECT_EQ(released.dirty, 0u);

    const ImportItem& item = vaults[0].items[0];
    EXPECT_TRUE(item.id.empty());
    // The title and the user name stay: the wipe empties secrets and ids but keeps the items and
    // credentials in place, so they can still be indexed here.
    EXPECT_EQ(item.title, "Title");
    EXPECT_TRUE(item.credentials[0].get<C::Login>()->password->view().empty());
    EXPECT_EQ(item.credentials[0].get<C::Login>()->username, "user");
    EXPECT_TRUE(item.credentials[1].get<C::Passkey>()->key.empty());
    EXPECT_TRUE(item.credentials[2].get<C::Code>()->secret.empty());
    EXPECT_TRUE(item.credentials[3].get<C::SshKey>()->key.empty());
    EXPECT_TRUE(item.credentials[4].get<C::Note>()->text.view().empty());
    EXPECT_TRUE(item.credentials[5].get<C::GeneratedPassword>()->password.view().empty());
    EXPECT_TRUE(item.credentials[6].get<C::Custom>()->fields[0].value.view().empty());
    EXPECT_TRUE(item.credentials[7].get<C::File>()->data.empty());
    EXPECT_TRUE(vaults[0].collections[0].id.empty());
    EXPECT_TRUE(vaults[0].collections[0].item_ids.empty());
    EXPECT_TRUE(vaults[0].collections[0].children[0].id.empty());
}

TEST(ImportWipeTest, DroppedExportItemsLeaveNothingBehind)
{
    std::vector<ExportItem> items;
    items.push_back(ExportItem{every_kind(), {ExportDocument{"doc", "scan.pdf", 10}}});
    items.push_back(ExportItem{every_kind(), {}});
    kdbxmill::secret_testing::set_release_observer(observe);
    released = {};
    drop_export_items(items);
    kdbxmill::secret_testing::set_release_observer(nullptr);
    // Two items of ten buffers each; the document listed with the first adds none.
    EXPECT_EQ(released.blocks, 20u);
    EXPECT_EQ(released.dirty, 0u);
    EXPECT_TRUE(items.empty());
    // Clearing a vector keeps its storage, so a capacity of zero shows that the list's own memory
    // was given up as well.
    EXPECT_EQ(items.capacity(), 0u);
}

}  // namespace
}  // namespace tarnwick::imports
