/*
 * Connects to the compositor and collects the globals a data-control client needs. open()
 * registers the listener, and the roundtrip that follows runs on_global for each announced global,
 * which fills the seat list and the manager pointers that open() then checks. The destructor
 * releases whatever was bound, so it also cleans up after an open() that fails halfway.
 */
#include "clipboard/wayland/connection.hpp"

#include <cstring>

namespace tarnwick::app::wayland {

void Connection::on_global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t)
{
    auto* self = static_cast<Connection*>(data);
    // Version 1 of each is all the client uses.
    if (std::strcmp(interface, wl_seat_interface.name) == 0) {
        self->seats_.push_back(static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1)));
    } else if (std::strcmp(interface, ext_data_control_manager_v1_interface.name) == 0 && !self->ext_manager_) {
        // Only the first manager of each protocol is bound, since a second bind would overwrite
        // the pointer and the destructor could no longer destroy the earlier one.
        self->ext_manager_ = static_cast<ext_data_control_manager_v1*>(
            wl_registry_bind(registry, name, &ext_data_control_manager_v1_interface, 1));
    } else if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0 && !self->wlr_manager_) {
        self->wlr_manager_ = static_cast<zwlr_data_control_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
    }
}

// A seat that goes away ends its data-control devices; the devices tell their users.
void Connection::on_global_remove(void*, wl_registry*, uint32_t) {}

kdbxmill::Result<std::unique_ptr<Connection>, DataControlError> Connection::open()
{
    // Static because libwayland keeps the pointer to the listener and does not copy it; events may
    // arrive long after open() has returned.
    static const wl_registry_listener listener = {
        .global = &Connection::on_global,
        .global_remove = &Connection::on_global_remove,
    };
    std::unique_ptr<Connection> connection(new Connection());
    connection->display_ = wl_display_connect(nullptr);
    if (connection->display_ == nullptr)
        return kdbxmill::fail(DataControlError::ConnectFailed);
    connection->registry_ = wl_display_get_registry(connection->display_);
    if (connection->registry_ == nullptr)
        return kdbxmill::fail(DataControlError::Communication);
    wl_registry_add_listener(connection->registry_, &listener, connection.get());
    // The compositor announces its existing globals before it answers the roundtrip, so one is
    // enough to know which managers and seats there are.
    TRY(connection->roundtrip());
    if (connection->ext_manager_ == nullptr && connection->wlr_manager_ == nullptr)
        return kdbxmill::fail(DataControlError::MissingProtocol);
    if (connection->seats_.empty())
        return kdbxmill::fail(DataControlError::NoSeats);
    return connection;
}

kdbxmill::Result<void, DataControlError> Connection::roundtrip()
{
    if (wl_display_roundtrip(display_) == -1)
        return kdbxmill::fail(DataControlError::Communication);
    return {};
}

Connection::~Connection()
{
    if (display_ == nullptr)
        return;
    // The bound objects go before the disconnect, because destroying them queues requests on the
    // display.
    if (ext_manager_ != nullptr)
        ExtDataControl::destroy(ext_manager_);
    if (wlr_manager_ != nullptr)
        WlrDataControl::destroy(wlr_manager_);
    for (wl_seat* seat : seats_)
        wl_seat_destroy(seat);
    if (registry_ != nullptr)
        wl_registry_destroy(registry_);
    // Sends what is still queued (the destroys above among it) before the socket closes.
    wl_display_flush(display_);
    wl_display_disconnect(display_);
}

}  // namespace tarnwick::app::wayland
