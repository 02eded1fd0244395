/*
 * Checks how the manifest that leads the KeePassXC-Browser extension to a program is taken over
 * and given back. point_manifest_at writes one for the given program and moves a foreign one to a
 * backup path; withdraw_manifest puts that copy back or, without one, removes ours.
 * manifest_holder tells from the file's content whose it is. The tests work in a temporary home
 * folder, so the user's own browser setup stays as it is.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "browser/manifest.hpp"
#include "support/temp_dir.hpp"

namespace tarnwick::browser {
namespace {

namespace fs = std::filesystem;

// Counts as KeePassXC's by more than its name: the table below has the same name with another
// program's path, and that is Other.
constexpr std::string_view keepassxc_manifest =
    R"({"name":"org.keepassxc.keepassxc_browser","path":"/usr/bin/keepassxc-proxy","type":"stdio"})";

class Manifest : public ::testing::Test {
protected:
    // Creates the folder but no manifest, so a test starts with Holder::Nothing until it installs
    // one.
    Manifest() { fs::create_directories(browser_manifest_path(home.path()).parent_path()); }

    void install(std::string_view text) { testing::write_file(browser_manifest_path(home.path()), text); }
    std::string installed() const { return testing::read_text(browser_manifest_path(home.path())); }
    // Looks at the path itself without following a link, so a link to nothing still counts as
    // existing.
    bool exists(const fs::path& path) const { return fs::exists(fs::symlink_status(path)); }
    Holder holder() const { return manifest_holder(home.path()); }

    testing::TempDir home;
    const fs::path program = "/opt/app/bin/prog";
};

TEST_F(Manifest, OursIsWrittenWithItsFiveMembersInKeyOrder)
{
    ASSERT_TRUE(point_manifest_at(home.path(), program));
    EXPECT_EQ(installed(), R"({
  "allowed_extensions": [
    "keepassxc-browser@keepassxc.org"
  ],
  "description": "Tarnwick, answering the KeePassXC-Browser extension",
  "name": "org.keepassxc.keepassxc_browser",
  "path": "/opt/app/bin/prog",
  "type": "stdio"
})");
    EXPECT_EQ(holder(), Holder::Ours);
    EXPECT_FALSE(exists(manifest_temporary_path(home.path())));
    // The byte 0xFF occurs nowhere in UTF-8, which JSON text has to be, so the path is refused;
    // the message shows the byte escaped.
    const auto refused = manifest_text(fs::path("/opt/a\xff/prog"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "the program's path \"/opt/a\\xff/prog\" is not valid UTF-8");
}

TEST_F(Manifest, WithoutAManifestEnablingDropsAStaleCopyAsideAndDisablingChangesNothing)
{
    fs::remove(browser_manifest_path(home.path()));
    EXPECT_EQ(holder(), Holder::Nothing);
    ASSERT_TRUE(withdraw_manifest(home.path()));
    EXPECT_FALSE(exists(browser_manifest_path(home.path())));
    // A copy without a manifest beside it is out of date. If enabling kept it, the next disabling
    // would install "stale" as the browser's manifest.
    testing::write_file(manifest_backup_path(home.path()), "stale");
    ASSERT_TRUE(point_manifest_at(home.path(), program));
    EXPECT_FALSE(exists(manifest_backup_path(home.path())));
    ASSERT_TRUE(withdraw_manifest(home.path()));
    EXPECT_EQ(holder(), Holder::Nothing);
}

TEST_F(Manifest, AForeignManifestIsMovedAsideWhileEnabledAndPutBackAfter)
{
    // The third text has a description close to ours but with a full stop at the end, and is still
    // foreign. The last two cannot be read as a manifest at all, yet they must come back byte for
    // byte.
    const struct {
        std::string_view text;
        Holder holder;
    } foreign[] = {
        {keepassxc_manifest, Holder::Keepassxc},
        {R"({"name":"org.keepassxc.keepassxc_browser","path":"/usr/bin/other-proxy"})", Holder::Other},
        {R"({"description":"Tarnwick, answering the KeePassXC-Browser extension."})", Holder::Other},
        {"not JSON", Holder::Other},
        {"[]", Holder::Other},
    };
    for (const auto& c : foreign) {
        install(c.text);
        EXPECT_EQ(holder(), c.holder) << c.text;
        ASSERT_TRUE(point_manifest_at(home.path(), program));
        EXPECT_EQ(holder(), Holder::Ours);
        EXPECT_EQ(testing::read_text(manifest_backup_path(home.path())), c.text);
        // Enabling again rewrites ours and keeps the copy aside.
        ASSERT_TRUE(point_manifest_at(home.path(), "/opt/moved/prog"));
        // The second enabling found our own manifest in place; moving that aside would have
        // overwritten the only copy of the foreign one.
        EXPECT_EQ(testing::read_text(manifest_backup_path(home.path())), c.text);
        ASSERT_TRUE(withdraw_manifest(home.path()));
        EXPECT_EQ(installed(), c.text);
        EXPECT_FALSE(exists(manifest_backup_path(home.path())));
        // Disabling leaves a foreign manifest alone.
        ASSERT_TRUE(withdraw_manifest(home.path()));
        EXPECT_EQ(installed(), c.text);
    }
}

TEST_F(Manifest, OursWithoutACopyAsideIsRemovedWhenDisabled)
{
    install(keepassxc_manifest);
    ASSERT_TRUE(point_manifest_at(home.path(), program));
    // With the copy gone there is nothing to put back, and leaving ours would keep the browser
    // pointed at this program.
    fs::remove(manifest_backup_path(home.path()));
    ASSERT_TRUE(withdraw_manifest(home.path()));
    EXPECT_EQ(holder(), Holder::Nothing);
}

TEST_F(Manifest, FailuresAreTheFileSystemsTexts)
{
    // A plain file in place of the folder makes creating anything below it fail with ENOTDIR,
    // which is 20 on Linux.
    fs::remove_all(home.path() / ".mozilla");
    testing::write_file(home.path() / ".mozilla", "a file where the folder goes");
    const auto refused = point_manifest_at(home.path(), program);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Not a directory (os error 20)");
    EXPECT_EQ(holder_name(Holder::Keepassxc), "keepassxc");
}

}  // namespace
}  // namespace tarnwick::browser
