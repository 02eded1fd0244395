/*
 * Starts a D-Bus daemon in a folder, keeps one client connection to it for the test's own calls,
 * and runs dbusmock templates on it as child processes. The constructor needs the daemon up before
 * it can connect, and puts the address in the environment only after that. start_template() and
 * stop_services() ask the daemon who owns a name, and call() uses the connection, so all three
 * belong before stop(), which the destructor runs as well.
 */
#include "support/private_bus.hpp"

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace tarnwick::app::testing {

PrivateBus::PrivateBus(const std::filesystem::path& folder) : folder_(folder)
{
    daemon_ = std::make_unique<DbusDaemon>(folder_);
    address_ = daemon_->address();
    GError* error = nullptr;
    connection_ = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!connection_) {
        const std::string text = error->message;
        g_error_free(error);
        throw std::runtime_error("could not connect to the private bus: " + text);
    }
    // With exit-on-close set, GIO would end the test process when the daemon closes the
    // connection.
    g_dbus_connection_set_exit_on_close(connection_, FALSE);
    // Set last, so that a constructor that throws leaves the environment alone.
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

void PrivateBus::stop_services(const std::string& name)
{
    services_.clear();
    // A process ending and the bus releasing its name are separate events, so the name is polled
    // every 20 ms for up to ten seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (daemon_->name_has_owner(name)) {
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error(name + " kept its owner after its service ended");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void PrivateBus::start_template(const std::string& name, const std::string& template_name, const std::string& parameters)
{
    std::vector<std::string> argv = {"/usr/bin/python3", "-m", "dbusmock", "--system", "--template", template_name};
    if (!parameters.empty()) {
        argv.push_back("--parameters");
        argv.push_back(parameters);
    }
    services_.push_back(std::make_unique<tarnwick::testing::ChildProcess>(argv, folder_ / (template_name + ".log")));
    tarnwick::testing::ChildProcess& service = *services_.back();
    daemon_->wait_for_owner(name, "the " + template_name + " template", [&] { return service.running(); });
}

GVariant* PrivateBus::call(const std::string& destination, const std::string& path, const std::string& interface,
                           const std::string& method, GVariant* arguments)
{
    GError* error = nullptr;
    // A floating `arguments` is consumed by the call, a null reply type accepts any reply, and -1
    // means GIO's default timeout. The caller owns the reply and must unref it.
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
