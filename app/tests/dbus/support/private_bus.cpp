#include "support/private_bus.hpp"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace tarnwick::app::testing {

PrivateBus::PrivateBus(const std::filesystem::path& folder) : folder_(folder)
{
    const std::filesystem::path socket = folder_ / "bus";
    const std::filesystem::path config = folder_ / "bus.conf";
    std::ofstream(config) << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=)" << socket.string() << R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
    address_ = "unix:path=" + socket.string();
    daemon_ = std::make_unique<tarnwick::testing::ChildProcess>(
        std::vector<std::string>{"dbus-daemon", "--config-file=" + config.string(), "--nofork"}, folder_ / "daemon.log");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!connection_) {
        if (std::filesystem::exists(socket))
            connection_ = g_dbus_connection_new_for_address_sync(
                address_.c_str(),
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, nullptr);
        if (connection_)
            break;
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("the private bus did not start");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    g_dbus_connection_set_exit_on_close(connection_, FALSE);
    setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
}

PrivateBus::~PrivateBus()
{
    stop();
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

void PrivateBus::stop()
{
    // The daemon first, so that every client sees its connection close rather than a service go.
    if (connection_) {
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
        connection_ = nullptr;
    }
    daemon_.reset();
    services_.clear();
}

bool PrivateBus::owned(const std::string& name)
{
    GVariant* reply = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name.c_str()),
                                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (!reply)
        return false;
    gboolean has = FALSE;
    g_variant_get(reply, "(b)", &has);
    g_variant_unref(reply);
    return has;
}

void PrivateBus::start_template(const std::string& name, const std::string& template_name, const std::string& parameters)
{
    std::vector<std::string> argv = {"/usr/bin/python3", "-m", "dbusmock", "--system", "--template", template_name};
    if (!parameters.empty()) {
        argv.push_back("--parameters");
        argv.push_back(parameters);
    }
    services_.push_back(std::make_unique<tarnwick::testing::ChildProcess>(argv, folder_ / (template_name + ".log")));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!owned(name)) {
        if (std::chrono::steady_clock::now() > deadline || !services_.back()->running())
            throw std::runtime_error("the " + template_name + " template did not start");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

GVariant* PrivateBus::call(const std::string& destination, const std::string& path, const std::string& interface,
                           const std::string& method, GVariant* arguments)
{
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(connection_, destination.c_str(), path.c_str(), interface.c_str(),
                                                  method.c_str(), arguments, nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                                                  nullptr, &error);
    if (!reply) {
        std::string text = error->message;
        g_error_free(error);
        throw std::runtime_error(method + ": " + text);
    }
    return reply;
}

}  // namespace tarnwick::app::testing
