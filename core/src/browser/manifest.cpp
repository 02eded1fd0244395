/*
 * Decides which program Firefox starts for the extension by writing, moving and removing one JSON
 * file under the home folder. manifest_holder reads that file and tells whose it is, and both
 * point_manifest_at and withdraw_manifest choose their steps by its answer. Three sibling names
 * carry the state: the live manifest, a foreign one moved aside, and the new one being written. No
 * other record is kept, so the files alone tell what disabling has to restore.
 */
#include "browser/manifest.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "system/file.hpp"
#include "text/quoted_text.hpp"
#include "util/io_error.hpp"
#include "util/utf8.hpp"

namespace tarnwick::browser {
namespace {

std::string system_error(int errnum) { return kdbxmill::IoError::from_errno(errnum).text; }

kdbxmill::Result<void, std::string> write_file(const std::filesystem::path& path, std::string_view text)
{
    // O_TRUNC clears what an earlier, broken-off attempt may have left under this name; the umask
    // narrows the mode 0666.
    const system::File file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666), path);
    if (!file.is_open())
        return kdbxmill::fail(system_error(errno));
    while (!text.empty()) {
        const ssize_t written = ::write(file.fd(), text.data(), text.size());
        if (written < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes sets no errno and would repeat for ever, so it is reported as EIO.
        if (written <= 0)
            return kdbxmill::fail(system_error(written < 0 ? errno : EIO));
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

kdbxmill::Result<void, std::string> rename_file(const std::filesystem::path& from, const std::filesystem::path& to)
{
    // Replaces an existing target in one step. The names used here share one folder, so the move
    // does not cross file systems.
    if (::rename(from.c_str(), to.c_str()) != 0)
        return kdbxmill::fail(system_error(errno));
    return {};
}

kdbxmill::Result<void, std::string> remove_file_if_exists(const std::filesystem::path& path)
{
    // A file that is already gone is a success, since its absence is the aim.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return kdbxmill::fail(system_error(errno));
    return {};
}

std::string with_suffix(const std::filesystem::path& path, std::string_view suffix)
{
    // The suffix goes after the whole name ("x.json" becomes "x.json.tarnwick-new"), so the file
    // stays in the same folder but no longer has the name the browser looks for.
    return path.native() + std::string(suffix);
}

}  // namespace

std::string_view holder_name(Holder holder)
{
    switch (holder) {
    case Holder::Ours: return "ours";
    case Holder::Keepassxc: return "keepassxc";
    case Holder::Other: return "other";
    case Holder::Nothing: return "nothing";
    }
    return "nothing";
}

std::filesystem::path browser_manifest_path(const std::filesystem::path& home)
{
    return home / ".mozilla/native-messaging-hosts" / fmt::format("{}.json", native_host_name);
}

std::filesystem::path manifest_backup_path(const std::filesystem::path& home)
{
    return with_suffix(browser_manifest_path(home), ".before-tarnwick");
}

std::filesystem::path manifest_temporary_path(const std::filesystem::path& home)
{
    return with_suffix(browser_manifest_path(home), ".tarnwick-new");
}

Holder manifest_holder(const std::filesystem::path& home)
{
    std::string bytes;
    {
        const system::File file(::open(browser_manifest_path(home).c_str(), O_RDONLY | O_CLOEXEC), {});
        if (!file.is_open())
            return Holder::Nothing;
        char chunk[4096];
        ssize_t n = 0;
        // An interrupted read goes round again without appending; 0 ends the loop at the end of
        // the file.
        while ((n = ::read(file.fd(), chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0)
                bytes.append(chunk, static_cast<std::size_t>(n));
        if (n < 0)
            return Holder::Nothing;
    }
    // With the last argument false, broken JSON gives a discarded value instead of an exception.
    // An empty file ends up as Other too, and is therefore moved aside, not deleted.
    const nlohmann::json manifest = nlohmann::json::parse(bytes, nullptr, false);
    if (manifest.is_discarded() || !manifest.is_object())
        return Holder::Other;
    // The description is tested before the path, so a manifest of ours stays ours even when it
    // points at another location of the program.
    if (const auto description = manifest.find("description");
        description != manifest.end() && description->is_string() && *description == manifest_description)
        return Holder::Ours;
    if (const auto path = manifest.find("path"); path != manifest.end() && path->is_string() &&
                                                 path->get_ref<const std::string&>().find("keepassxc-proxy") != std::string::npos)
        return Holder::Keepassxc;
    return Holder::Other;
}

kdbxmill::Result<std::string, std::string> manifest_text(const std::filesystem::path& executable)
{
    // Has to come before dump(), which throws on a string that is not valid UTF-8.
    if (!kdbxmill::is_valid_utf8(executable.native()))
        return kdbxmill::fail(fmt::format("the program's path {} is not valid UTF-8",
                                          text::quoted_bytes(executable.native())));
    const nlohmann::json manifest = {
        {"allowed_extensions", {std::string(extension_addon_id)}},
        {"description", std::string(manifest_description)},
        {"name", std::string(native_host_name)},
        {"path", executable.native()},
        {"type", "stdio"},
    };
    return manifest.dump(2);
}

kdbxmill::Result<void, std::string> point_manifest_at(const std::filesystem::path& home,
                                                      const std::filesystem::path& executable)
{
    const std::filesystem::path manifest = browser_manifest_path(home);
    std::error_code error;
    std::filesystem::create_directories(manifest.parent_path(), error);
    if (error)
        return kdbxmill::fail(system_error(error.value()));
    const std::string text = TRY(manifest_text(executable));
    // The new manifest is complete on disk before the live one is touched, so a bad path or a full
    // disk leaves the current manifest in place.
    TRY(write_file(manifest_temporary_path(home), text));
    switch (manifest_holder(home)) {
    case Holder::Keepassxc:
    case Holder::Other: TRY(rename_file(manifest, manifest_backup_path(home))); break;
    // A copy aside from earlier times would otherwise be put back by withdraw_manifest, though no
    // manifest was there when ours was installed.
    case Holder::Nothing: TRY(remove_file_if_exists(manifest_backup_path(home))); break;
    // Enabling twice must keep the copy aside, which may hold the foreign manifest moved there the
    // first time.
    case Holder::Ours: break;
    }
    return rename_file(manifest_temporary_path(home), manifest);
}

kdbxmill::Result<void, std::string> withdraw_manifest(const std::filesystem::path& home)
{
    // When another program has taken the name since, its manifest and the copy aside both stay as
    // they are.
    if (manifest_holder(home) != Holder::Ours)
        return {};
    struct stat status {};
    // The rename puts the foreign manifest over ours, so ours needs no removal of its own.
    if (::stat(manifest_backup_path(home).c_str(), &status) == 0)
        return rename_file(manifest_backup_path(home), browser_manifest_path(home));
    return remove_file_if_exists(browser_manifest_path(home));
}

}  // namespace tarnwick::browser
