#include "unlock/vault_lifecycle.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "support/app_fixture.hpp"
#include "support/vault_files.hpp"
#include "vault/open/open_vault.hpp"

namespace tarnwick::app {
namespace {

// Secrets are known to the scan only masked, so that the scan's own copy is never a match.
constexpr std::uint8_t mask = 0xA5;

std::string masked(std::span<const std::uint8_t> bytes)
{
    std::string out;
    for (const std::uint8_t byte : bytes)
        out.push_back(static_cast<char>(byte ^ mask));
    return out;
}

kdbxmill::SecretText random_secret()
{
    std::uint8_t raw[24];
    if (getrandom(raw, sizeof raw, 0) != sizeof raw)
        std::abort();
    kdbxmill::SecretBytes text = kdbxmill::SecretBytes::with_capacity(sizeof raw);
    for (const std::uint8_t byte : raw)
        text.push_back(static_cast<std::uint8_t>('a' + byte % 26));
    kdbxmill::secure_wipe(raw, sizeof raw);
    return kdbxmill::SecretText(std::move(text));
}

// How often the masked needle occurs unmasked in the process's readable memory.
int occurrences(const std::vector<std::string>& needles)
{
    std::ifstream maps("/proc/self/maps");
    const int memory = open("/proc/self/mem", O_RDONLY);
    std::vector<std::uint8_t> chunk(1 << 20);
    int found = 0;
    for (std::string line; std::getline(maps, line);) {
        std::istringstream fields(line);
        std::string range, permissions;
        fields >> range >> permissions;
        if (permissions.empty() || permissions[0] != 'r')
            continue;
        const std::uint64_t begin = std::stoull(range.substr(0, range.find('-')), nullptr, 16);
        const std::uint64_t end = std::stoull(range.substr(range.find('-') + 1), nullptr, 16);
        if (end - begin > (1ull << 30))
            continue;  // the sanitizer's shadow reservations
        for (std::uint64_t at = begin; at < end; at += chunk.size()) {
            const std::size_t want = std::min<std::uint64_t>(chunk.size(), end - at);
            const ssize_t got = pread(memory, chunk.data(), want, static_cast<off_t>(at));
            if (got <= 0)
                break;
            for (const std::string& needle : needles)
                for (std::size_t i = 0; i + needle.size() <= static_cast<std::size_t>(got); ++i) {
                    std::size_t j = 0;
                    while (j < needle.size() && (chunk[i + j] ^ mask) == static_cast<std::uint8_t>(needle[j]))
                        ++j;
                    found += j == needle.size();
                }
        }
    }
    close(memory);
    kdbxmill::secure_wipe(chunk.data(), chunk.size());
    return found;
}

// In a child, so that the scan sees one vault's life only: open, lock, then look for the master
// password, the composite key and an entry's password.
int child_run()
{
    std::vector<std::string> needles;
    testing::AppFixture app;
    const std::filesystem::path path = app.dir / "Vault.kdbx";
    {
        kdbxmill::SecretText password = random_secret();
        kdbxmill::SecretText entry_password = random_secret();
        needles.push_back(masked(password.bytes().span()));
        needles.push_back(masked(entry_password.bytes().span()));
        kdbxmill::Database db = tarnwick::testing::small_database("First");
        const kdbxmill::EntryId entry = tarnwick::testing::first_entry(db);
        (*db.entry_mut(entry))->fields.insert_or_assign("Password", kdbxmill::Value::make_protected(std::move(entry_password)));
        kdbxmill::DatabaseKey key;
        key.password = password.clone();
        tarnwick::testing::write_database(path, db, std::move(key));
        kdbxmill::DatabaseKey open_key;
        open_key.password = std::move(password);
        vault::OpenVault opened = MUST(vault::OpenVault::open(path, std::move(open_key)));
        const kdbxmill::SecretKey32 composite = MUST(vault::open_vault_composite_key(opened));
        needles.push_back(masked(composite.span()));
        (void)after_password_open(app.state(), std::move(opened), path, std::nullopt);
    }
    if (occurrences(needles) == 0)
        return 10;  // the scan does not see the open vault: it proves nothing
    lock_vault(app.app, app.state());
    int left = 0;
    for (std::size_t i = 0; i < needles.size(); ++i)
        if (occurrences({needles[i]}) > 0)
            left |= 1 << i;
    return left == 0 ? 0 : 20 + left;
}

TEST(LockWipesMemory, NoPasswordOrKeyIsLeftInTheProcessAfterALock)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(child_run());
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: the secrets were never seen; 20 + 1 (master password), 2 (entry password), 4 (composite key): outlived the lock";
}

}  // namespace
}  // namespace tarnwick::app
