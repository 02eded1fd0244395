#pragma once
// A private D-Bus daemon for one test, on a socket in the test's folder, with python3-dbusmock's
// service templates on it. It stands in for the system bus: DBUS_SYSTEM_BUS_ADDRESS names it
// while it runs. Everything is stopped by its process id when the bus goes.

#include <gio/gio.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/child_process.hpp"
#include "support/dbus_daemon.hpp"

namespace tarnwick::app::testing {

class PrivateBus {
public:
    explicit PrivateBus(const std::filesystem::path& folder);
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const std::string& address() const { return address_; }
    // Starts the template (its parameters as a Python dict literal, or empty) and waits until it
    // owns `name`.
    void start_template(const std::string& name, const std::string& template_name,
                        const std::string& parameters = "");
    // Stops every template started, and waits until `name` has no owner; the daemon runs on.
    void stop_services(const std::string& name);
    // Stops the daemon: every client sees its connection close.
    void stop();

    // A call on the bus that must succeed; its reply.
    GVariant* call(const std::string& destination, const std::string& path, const std::string& interface,
                   const std::string& method, GVariant* arguments);

private:
    std::filesystem::path folder_;
    std::string address_;
    std::unique_ptr<DbusDaemon> daemon_;
    std::vector<std::unique_ptr<tarnwick::testing::ChildProcess>> services_;
    GDBusConnection* connection_ = nullptr;
};

}  // namespace tarnwick::app::testing
