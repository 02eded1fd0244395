/*
 * Runs a private dbus-daemon from a configuration written into the given folder, and asks it who
 * owns a name. The constructor returns only once the daemon's log shows an address, so a
 * constructed object can be connected to at once. Waiting is done by polling with a short pause,
 * and a failed start ends in an exception.
 */
#include "support/dbus_daemon.hpp"
#include "support/temp_dir.hpp"

#include <gio/gio.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace tarnwick::app::testing {
DbusDaemon::DbusDaemon(const std::filesystem::path& folder)
{
    const std::filesystem::path socket = folder / "bus";
    const std::filesystem::path config = folder / "bus.conf";
    const std::filesystem::path log = folder / "bus.log";
    // The temporary stream closes at the end of this statement, so the whole configuration is on
    // disk before the daemon is started to read it.
    std::ofstream(config) << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=)" << socket.string() << R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
    address_ = "unix:path=" + socket.string();
    // The daemon prints its address once it listens.
    daemon_ = std::make_unique<tarnwick::testing::ChildProcess>(
        std::vector<std::string>{"dbus-daemon", "--config-file=" + config.string(), "--nofork", "--nopidfile",
                                 "--print-address=1"},
        log);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The log is read afresh on each round. A daemon that exits early ends the wait at once
    // instead of using up the ten seconds. The throw leaves the constructor, so ~DbusDaemon does
    // not run, but the daemon_ member is still destroyed.
    while (tarnwick::testing::read_text(log).find("unix:") == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline || !daemon_->running())
            did_not_start("the private bus");
        pause();
    }
}

// A failed connection, a failed call and a five second timeout all give false, the same as a name
// without an owner, so pollers can simply ask again.
bool DbusDaemon::name_has_owner(std::string_view name) const
{
    // A connection of its own, so that no test's shared connection is touched.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (!bus)
        return false;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner",
                                                  g_variant_new("(s)", std::string(name).c_str()), G_VARIANT_TYPE("(b)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    // Stays FALSE when no reply came. It must be a gboolean, because g_variant_get writes that
    // type, which is wider than a C++ bool.
    gboolean owned = FALSE;
    if (reply) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
    }
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return owned;
}

void DbusDaemon::did_not_start(std::string_view what)
{
    throw std::runtime_error(std::string(what) + " did not come up");
}

void DbusDaemon::pause()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

}  // namespace tarnwick::app::testing
