/*
 * Wraps the generated C functions of both protocols in two structs of type aliases and static
 * forwarding functions, without any state. Templates such as DeviceWatch take one struct as their
 * parameter P, so the protocol is settled at compile time and the calls need no virtual dispatch.
 * destroy and listen are overloaded on the object's pointer type, which lets shared code use one
 * name for each kind of object. Whatever shared code uses through P must exist under the same name
 * in both structs.
 */
#pragma once
// The two data-control protocols have the same four interfaces with the same requests and
// events; these bindings give them one face, so the client is written once over either.

#include <wayland-client.h>

#include "ext-data-control-v1-client-protocol.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace tarnwick::app::wayland {

// Pointers returned here are plain proxies with no owner object around them: whoever creates one
// must pass it to destroy once, and not use it afterwards.
struct ExtDataControl {
    using Manager = ext_data_control_manager_v1;
    using Device = ext_data_control_device_v1;
    using Source = ext_data_control_source_v1;
    using Offer = ext_data_control_offer_v1;
    using DeviceListener = ext_data_control_device_v1_listener;
    using SourceListener = ext_data_control_source_v1_listener;
    using OfferListener = ext_data_control_offer_v1_listener;
    // DeviceWatch reads this in an `if constexpr` to decide whether the device listener gets a
    // fourth callback, the one that drops primary selection offers.
    static constexpr bool has_primary_selection_event = true;

    static Source* create_source(Manager* m) { return ext_data_control_manager_v1_create_data_source(m); }
    static Device* get_device(Manager* m, wl_seat* seat) { return ext_data_control_manager_v1_get_data_device(m, seat); }
    static void destroy(Manager* m) { ext_data_control_manager_v1_destroy(m); }
    static void set_selection(Device* d, Source* s) { ext_data_control_device_v1_set_selection(d, s); }
    static void destroy(Device* d) { ext_data_control_device_v1_destroy(d); }
    static void offer(Source* s, const char* mime) { ext_data_control_source_v1_offer(s, mime); }
    static void destroy(Source* s) { ext_data_control_source_v1_destroy(s); }
    // libwayland sends a duplicate of the descriptor, so the caller still has to close its own
    // copy; while a write end stays open, a reader of the pipe never sees its end.
    static void receive(Offer* o, const char* mime, int fd) { ext_data_control_offer_v1_receive(o, mime, fd); }
    static void destroy(Offer* o) { ext_data_control_offer_v1_destroy(o); }
    // Only the pointers are stored: the listener and `data` must stay valid and in place as long
    // as the proxy can get events. That is why DeviceWatch has static listeners and keeps each
    // offer's record in its own allocation.
    static void listen(Device* d, const DeviceListener* l, void* data) { ext_data_control_device_v1_add_listener(d, l, data); }
    static void listen(Source* s, const SourceListener* l, void* data) { ext_data_control_source_v1_add_listener(s, l, data); }
    static void listen(Offer* o, const OfferListener* l, void* data) { ext_data_control_offer_v1_add_listener(o, l, data); }
};

// Mirrors ExtDataControl member for member, over the zwlr functions.
struct WlrDataControl {
    using Manager = zwlr_data_control_manager_v1;
    using Device = zwlr_data_control_device_v1;
    using Source = zwlr_data_control_source_v1;
    using Offer = zwlr_data_control_offer_v1;
    using DeviceListener = zwlr_data_control_device_v1_listener;
    using SourceListener = zwlr_data_control_source_v1_listener;
    using OfferListener = zwlr_data_control_offer_v1_listener;
    // The primary selection event came with version 2 of the wlr protocol, so at version 1 it is
    // not sent and DeviceWatch fills in three callbacks. Binding the manager at a higher version
    // would need true here, or the event would have no handler.
    static constexpr bool has_primary_selection_event = false;

    static Source* create_source(Manager* m) { return zwlr_data_control_manager_v1_create_data_source(m); }
    static Device* get_device(Manager* m, wl_seat* seat) { return zwlr_data_control_manager_v1_get_data_device(m, seat); }
    static void destroy(Manager* m) { zwlr_data_control_manager_v1_destroy(m); }
    static void set_selection(Device* d, Source* s) { zwlr_data_control_device_v1_set_selection(d, s); }
    static void destroy(Device* d) { zwlr_data_control_device_v1_destroy(d); }
    static void offer(Source* s, const char* mime) { zwlr_data_control_source_v1_offer(s, mime); }
    static void destroy(Source* s) { zwlr_data_control_source_v1_destroy(s); }
    static void receive(Offer* o, const char* mime, int fd) { zwlr_data_control_offer_v1_receive(o, mime, fd); }
    static void destroy(Offer* o) { zwlr_data_control_offer_v1_destroy(o); }
    static void listen(Device* d, const DeviceListener* l, void* data) { zwlr_data_control_device_v1_add_listener(d, l, data); }
    static void listen(Source* s, const SourceListener* l, void* data) { zwlr_data_control_source_v1_add_listener(s, l, data); }
    static void listen(Offer* o, const OfferListener* l, void* data) { zwlr_data_control_offer_v1_add_listener(o, l, data); }
};

}  // namespace tarnwick::app::wayland
