// The browser switch: the manifest first, then the setting; and who answers the extension.
#include "commands/browser_commands.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "browser/manifest.hpp"
#include "support/app_fixture.hpp"
#include "support/scoped_env.hpp"
#include "support/vault_files.hpp"

namespace tarnwick::app {
namespace {

using testing::AppFixture;

// A file that cannot be opened reads as an empty string, so a comparison with expected text fails
// instead of throwing.
std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& path, std::string_view text)
{
    // Parent folders are made first, because opening a stream for writing creates only the file
    // itself. The temporary stream below is closed at the end of its statement, so the text is on
    // file before the next call.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The order of the members matters: home is built from app.dir, HOME is set from home, and the
// manifest path is derived from home.
struct BrowserSwitch : ::testing::Test {
    AppFixture app;
    std::filesystem::path home = app.dir / "home";
    tarnwick::testing::ScopedEnv home_env{"HOME", home.c_str()};
    // An AppImage sets this variable for the program it starts; it is cleared so that the expected
    // program path does not depend on how the tests are run.
    tarnwick::testing::ScopedEnv image_env{"APPIMAGE", nullptr};
    std::filesystem::path manifest = browser::browser_manifest_path(home);

    // Loads the file again on each call, so it shows what was saved and not what the running state
    // holds.
    bool saved_flag() { return MUST(config::Config::load(app.config_path())).settings.browser_integration; }
};

TEST_F(BrowserSwitch, OnPointsFirefoxHereAndSavesTheSettingOffWithdrawsIt)
{
    EXPECT_EQ(app.call("browser_status").json, R"({"enabled":false,"holder":"nothing"})");
    // Switching off what was never on is no error and changes nothing.
    EXPECT_EQ(app.call("browser_set", R"({"enabled":false})").json, R"({"enabled":false,"holder":"nothing"})");

    const auto on = app.call("browser_set", R"({"enabled":true})");
    EXPECT_EQ(on.json, R"({"enabled":true,"holder":"ours"})") << on.error;
    EXPECT_TRUE(saved_flag());
    EXPECT_EQ(nlohmann::json::parse(read_file(manifest))["path"], app.program().string());
    EXPECT_EQ(app.call("browser_status").json, R"({"enabled":true,"holder":"ours"})");

    EXPECT_EQ(app.call("browser_set", R"({"enabled":false})").json, R"({"enabled":false,"holder":"nothing"})");
    EXPECT_FALSE(saved_flag());
    EXPECT_FALSE(std::filesystem::exists(manifest));
}

TEST_F(BrowserSwitch, AKeePassXCManifestIsMovedAsideAndPutBack)
{
    const std::string theirs = R"({"name":"org.keepassxc.keepassxc_browser","path":"/usr/bin/keepassxc-proxy"})";
    write_file(manifest, theirs);
    EXPECT_EQ(app.call("browser_status").json, R"({"enabled":false,"holder":"keepassxc"})");
    EXPECT_EQ(app.call("browser_set", R"({"enabled":true})").json, R"({"enabled":true,"holder":"ours"})");
    // The backup must match byte for byte, since switching off puts that same text back.
    EXPECT_EQ(read_file(browser::manifest_backup_path(home)), theirs);
    EXPECT_EQ(app.call("browser_set", R"({"enabled":false})").json, R"({"enabled":false,"holder":"keepassxc"})");
    EXPECT_EQ(read_file(manifest), theirs);
}

TEST_F(BrowserSwitch, AManifestThatCannotBeWrittenLeavesTheSettingAsItWas)
{
    // With a plain file at this path, no folder for the manifest can be made below it.
    write_file(home / ".mozilla", "a file where the folder would go");
    const auto refused = app.call("browser_set", R"({"enabled":true})");
    EXPECT_FALSE(refused.ok);
    EXPECT_FALSE(refused.error.empty());
    EXPECT_EQ(app.call("browser_status").json, R"({"enabled":false,"holder":"nothing"})");
    // No configuration file was written at all, which shows that the manifest comes before the
    // setting.
    EXPECT_FALSE(std::filesystem::exists(app.config_path()));
}

TEST_F(BrowserSwitch, AConfigurationThatCannotBeSavedKeepsTheOldSettingWithTheNewManifest)
{
    // The configuration's folder is a file: the save fails after the manifest was written.
    write_file(app.config_path().parent_path(), "not a folder");
    const auto refused = app.call("browser_set", R"({"enabled":true})");
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.error.starts_with(app.config_path().string() + ": ")) << refused.error;
    // The status reads the two apart: the setting is still off while the manifest already points
    // here.
    EXPECT_EQ(app.call("browser_status").json, R"({"enabled":false,"holder":"ours"})");
}

TEST_F(BrowserSwitch, WithoutHomeBothAnswerSo)
{
    tarnwick::testing::ScopedEnv no_home("HOME", nullptr);
    EXPECT_EQ(app.call("browser_status").error, "HOME is not set");
    EXPECT_EQ(app.call("browser_set", R"({"enabled":true})").error, "HOME is not set");
    // The missing key is reported although HOME is unset too, so the arguments are checked first.
    EXPECT_EQ(app.call("browser_set", "{}").error, "command browser_set missing required key enabled");
}

}  // namespace
}  // namespace tarnwick::app
