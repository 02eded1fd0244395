#pragma once
// One connection to the compositor with what the data-control client binds: every seat and the
// data-control manager of either protocol.

#include <memory>
#include <type_traits>
#include <vector>

#include "clipboard/wayland/data_control_error.hpp"
#include "clipboard/wayland/protocol_bindings.hpp"
#include "util/result.hpp"

namespace tarnwick::app::wayland {

class Connection {
public:
    // Connects to the compositor WAYLAND_DISPLAY names and binds the globals. Fails without a
    // data-control manager first, then without a seat, as a copy reports them.
    static kdbxmill::Result<std::unique_ptr<Connection>, DataControlError> open();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    wl_display* display() const { return display_; }
    const std::vector<wl_seat*>& seats() const { return seats_; }
    ext_data_control_manager_v1* ext_manager() const { return ext_manager_; }
    zwlr_data_control_manager_v1* wlr_manager() const { return wlr_manager_; }

    // Waits until the compositor has handled everything sent so far, dispatching its events.
    kdbxmill::Result<void, DataControlError> roundtrip();

private:
    Connection() = default;
    static void on_global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version);
    static void on_global_remove(void* data, wl_registry* registry, uint32_t name);

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    std::vector<wl_seat*> seats_;
    ext_data_control_manager_v1* ext_manager_ = nullptr;
    zwlr_data_control_manager_v1* wlr_manager_ = nullptr;
};

template <class P>
typename P::Manager* manager_of(const Connection& connection)
{
    if constexpr (std::is_same_v<P, ExtDataControl>)
        return connection.ext_manager();
    else
        return connection.wlr_manager();
}

}  // namespace tarnwick::app::wayland
