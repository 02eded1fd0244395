#include "config/autostart.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "system/path_text.hpp"
#include "system/user_dirs.hpp"
#include "util/io_error.hpp"

namespace tarnwick::config {
namespace {

constexpr std::string_view product_name = "Tarnwick";

AutostartError system_error(int errnum)
{
    return AutostartError{kdbxmill::IoError::from_errno(errnum).message()};
}

kdbxmill::Result<std::filesystem::path, AutostartError> entry_file(const AutostartEntry& entry)
{
    const auto home = system::home_directory();
    if (!home)
        return kdbxmill::fail(AutostartError{"Failed to find home directory"});
    return *home / ".config" / "autostart" / (entry.app_name + ".desktop");
}

bool entry_exists(const std::filesystem::path& file)
{
    struct stat status{};
    return ::stat(file.c_str(), &status) == 0;
}

kdbxmill::Result<void, AutostartError> write_entry(const std::filesystem::path& file, std::string_view text)
{
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    if (error)
        return kdbxmill::fail(system_error(error.value()));
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return kdbxmill::fail(system_error(errno));
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int errnum = errno;
            ::close(fd);
            return kdbxmill::fail(system_error(errnum));
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return {};
}

}  // namespace

std::string quote_exec_path(std::string_view path)
{
    std::string out = "\"";
    for (const char ch : path) {
        switch (ch) {
        case '"': out += "\\\\\""; break;
        case '$': out += "\\\\$"; break;
        case '`': out += "\\\\`"; break;
        case '\\': out += "\\\\\\\\"; break;
        case '%': out += "%%"; break;
        default: out += ch;
        }
    }
    return out + "\"";
}

AutostartEntry autostart_entry(const std::filesystem::path& program)
{
    return AutostartEntry{std::string(product_name), quote_exec_path(system::path_text(program)),
                          {"--autostart"}};
}

std::string desktop_entry_text(const AutostartEntry& entry)
{
    std::string exec = entry.program;
    for (const std::string& argument : entry.arguments)
        exec += " " + argument;
    return "[Desktop Entry]\nType=Application\nVersion=1.0\nName=" + entry.app_name + "\nComment=" +
           entry.app_name + " startup script\nExec=" + exec + "\nStartupNotify=false\nTerminal=false";
}

kdbxmill::Result<bool, AutostartError> autostart_get(const std::filesystem::path& program)
{
    return entry_exists(TRY(entry_file(autostart_entry(program))));
}

kdbxmill::Result<bool, AutostartError> autostart_set(const std::filesystem::path& program, bool enabled)
{
    const AutostartEntry entry = autostart_entry(program);
    const std::filesystem::path file = TRY(entry_file(entry));
    if (enabled) {
        TRY(write_entry(file, desktop_entry_text(entry)));
    } else if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
        return kdbxmill::fail(system_error(errno));
    }
    return entry_exists(file);
}

}  // namespace tarnwick::config
