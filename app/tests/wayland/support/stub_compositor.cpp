/*
 * Plays a Wayland compositor that offers only seats and the data-control managers, and keeps one
 * selection per seat. A single loop thread runs libwayland and the request handlers; a client's
 * set_selection becomes a Content, which is announced to the seat's devices and served through
 * offers. The test's methods reach that state through on_loop, which queues a job, wakes the loop
 * through an eventfd and waits for the result. The setup in the constructor comes before the
 * thread starts, and the teardown in the destructor after it has been joined.
 */
#include "stub_compositor.hpp"

#include <algorithm>
#include <utility>
#include <cerrno>
#include <fcntl.h>
#include <future>
#include <mutex>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include <wayland-server.h>

#include "clipboard/wayland/pipe_io.hpp"
#include "ext-data-control-v1-server-protocol.h"
#include "wlr-data-control-unstable-v1-server-protocol.h"

namespace tarnwick::testing {

namespace {

// The two protocols share every opcode; only the interfaces differ.
struct Protocol {
    const wl_interface* manager;
    const wl_interface* device;
    const wl_interface* source;
    const wl_interface* offer;
    // The wlr protocol has this event only from version 2, and both managers are advertised at
    // version 1.
    bool primary_selection_event;
    const char* name;
};

const Protocol ext_protocol{&ext_data_control_manager_v1_interface, &ext_data_control_device_v1_interface,
                            &ext_data_control_source_v1_interface, &ext_data_control_offer_v1_interface, true, "ext"};
const Protocol wlr_protocol{&zwlr_data_control_manager_v1_interface, &zwlr_data_control_device_v1_interface,
                            &zwlr_data_control_source_v1_interface, &zwlr_data_control_offer_v1_interface, false, "wlr"};

// Opcodes number an interface's events in the order the protocol declares them. The gap at 2 is
// the device's finished event, which the stub does not send.
constexpr std::uint32_t device_data_offer = 0, device_selection = 1, device_primary_selection = 3;
constexpr std::uint32_t source_send = 0, source_cancelled = 1;
constexpr std::uint32_t offer_offer = 0;
// Error codes are counted per interface: used_source belongs to the device and invalid_offer to
// the source, so both can be 1.
constexpr std::uint32_t error_used_source = 1, error_invalid_offer = 1;

// Owned by its wl_resource and deleted in destroy_source, so other pointers to it must be cleared
// by then.
struct Source {
    StubCompositor::State* state;
    wl_resource* resource;
    std::vector<std::string> types;
    // Set by the first set_selection; from then on a further type or a second use is a protocol
    // error.
    bool used = false;
};

// What a selection holds: a client's source, or a text another program copied.
struct Content {
    // Not owned. Null for a foreign text, and also once the client's source is gone.
    Source* source = nullptr;
    std::string text;
    std::vector<std::string> types;
    const char* protocol = "foreign";
};

// Owned by its wl_resource and also listed in State::devices; destroy_device has to undo both.
struct Device {
    StubCompositor::State* state;
    wl_resource* resource;
    int seat;
    const Protocol* protocol;
};

// Shares the Content it was made for, so a replaced selection stays allocated while old offers
// point at it, and its address cannot be reused by a newer one.
struct Offer {
    StubCompositor::State* state;
    std::shared_ptr<Content> content;
};

// The data pointer of a manager global: it tells the shared handlers which protocol the client
// bound.
struct ManagerBinding {
    StubCompositor::State* state;
    const Protocol* protocol;
};

}  // namespace

// Belongs to the loop thread once that runs, except for queue, which the mutex guards, and
// wake_fd, which callers write to. It must not move, since the bindings, devices, sources and
// offers hold its address.
struct StubCompositor::State {
    StubOptions options;
    wl_display* display = nullptr;
    wl_event_loop* loop = nullptr;
    // One entry per seat index; null is an empty selection.
    std::vector<std::shared_ptr<Content>> seats;  // each seat's selection
    std::vector<Device*> devices;
    int wake_fd = -1;
    wl_event_source* wake_source = nullptr;
    std::mutex mutex;
    std::vector<std::function<void()>> queue;
    // A plain bool is enough because it is both set and read on the loop thread.
    bool stopping = false;
    std::thread thread;
    ManagerBinding ext_binding{this, &ext_protocol};
    ManagerBinding wlr_binding{this, &wlr_protocol};

    // Sends a device its seat's selection in the order the protocol requires: the new offer, its
    // MIME types, then the selection event naming that offer. An empty seat is a selection event
    // with no offer.
    void announce(Device& device, bool with_primary)
    {
        const std::shared_ptr<Content>& content = seats[device.seat];
        if (!content) {
            wl_resource_post_event(device.resource, device_selection, nullptr);
        } else {
            // Id 0 lets the server pick the id, as this object is created by an event and not by a
            // client's request.
            wl_resource* offer = wl_resource_create(wl_resource_get_client(device.resource), device.protocol->offer,
                                                    wl_resource_get_version(device.resource), 0);
            wl_resource_set_implementation(offer, &offer_requests, new Offer{this, content}, &destroy_offer);
            wl_resource_post_event(device.resource, device_data_offer, offer);
            for (const std::string& type : content->types)
                wl_resource_post_event(offer, offer_offer, type.c_str());
            wl_resource_post_event(device.resource, device_selection, offer);
        }
        // Primary selections are not kept, so the event carries null, and it goes out only when a
        // device is created.
        if (with_primary && device.protocol->primary_selection_event)
            wl_resource_post_event(device.resource, device_primary_selection, nullptr);
    }

    // Replaces a seat's selection, tells the old owner and then each device on that seat. When
    // client B copies over client A, A's source gets cancelled and both clients' devices get a new
    // offer.
    void set_selection(int seat, std::shared_ptr<Content> content)
    {
        std::shared_ptr<Content> old = std::exchange(seats[seat], std::move(content));
        // No event goes to an old selection without a source, nor to a source that stays the
        // owner.
        if (old && old->source && (!seats[seat] || seats[seat]->source != old->source))
            wl_resource_post_event(old->source->resource, source_cancelled);
        for (Device* device : devices) {
            if (device->seat == seat)
                announce(*device, false);
        }
    }

    void source_gone(Source* source)
    {
        for (std::size_t seat = 0; seat < seats.size(); ++seat) {
            if (seats[seat] && seats[seat]->source == source) {
                // Cleared before set_selection, which would otherwise post cancelled to a resource
                // that is being destroyed. Offers sharing this Content see the null as well.
                seats[seat]->source = nullptr;
                set_selection(static_cast<int>(seat), nullptr);
            }
        }
    }

    // Requests of the four interfaces.
    static void offer_receive(wl_client*, wl_resource* resource, const char* type, int32_t fd)
    {
        auto* offer = static_cast<Offer*>(wl_resource_get_user_data(resource));
        const auto& current = offer->state->seats;
        // Compares pointers, not text, so the same text copied again still makes older offers
        // stale. A stale offer writes nothing, and the reader just sees the end of the pipe.
        bool live = std::ranges::find(current, offer->content) != current.end();
        // A client's selection is forwarded to its owner; posting the event duplicates the
        // descriptor, so ours can be closed below. A foreign text is written right here, and the
        // loop handles nothing else for the up to 3000 ms allowed.
        if (live && offer->content->source)
            wl_resource_post_event(offer->content->source->resource, source_send, type, fd);
        else if (live)
            (void)app::wayland::write_all(fd, {reinterpret_cast<const std::uint8_t*>(offer->content->text.data()),
                                               offer->content->text.size()},
                                          std::chrono::milliseconds(3000));
        ::close(fd);
    }
    // Serves the destroy request of every interface here; the cleanup is in the destructor
    // callback registered with the resource, which also runs when the client disconnects.
    static void destroy_resource(wl_client*, wl_resource* resource) { wl_resource_destroy(resource); }
    static void destroy_offer(wl_resource* resource) { delete static_cast<Offer*>(wl_resource_get_user_data(resource)); }

    static void source_offer(wl_client*, wl_resource* resource, const char* type)
    {
        auto* source = static_cast<Source*>(wl_resource_get_user_data(resource));
        if (source->used) {
            wl_resource_post_error(resource, error_invalid_offer, "offer after the source was used");
            return;
        }
        source->types.emplace_back(type);
    }
    static void destroy_source(wl_resource* resource)
    {
        auto* source = static_cast<Source*>(wl_resource_get_user_data(resource));
        // Has to come before the delete, so that no Content keeps a pointer to the freed source.
        source->state->source_gone(source);
        delete source;
    }

    static void device_set_selection(wl_client*, wl_resource* resource, wl_resource* source_resource)
    {
        auto* device = static_cast<Device*>(wl_resource_get_user_data(resource));
        State& state = *device->state;
        // Checked before anything else, so with this option even a request to clear the selection
        // ends the connection.
        if (state.options.refuse_selection) {
            wl_resource_post_error(resource, error_used_source, "the stub refuses every selection");
            return;
        }
        if (source_resource == nullptr) {
            state.set_selection(device->seat, nullptr);
            return;
        }
        auto* source = static_cast<Source*>(wl_resource_get_user_data(source_resource));
        if (source->used) {
            wl_resource_post_error(resource, error_used_source, "source used twice");
            return;
        }
        source->used = true;
        // The types are copied, so a Content can still list them after its source has gone.
        // Marking the source as used first means no later offer can make the two lists differ.
        state.set_selection(device->seat, std::make_shared<Content>(Content{source, {}, source->types,
                                                                            device->protocol->name}));
    }
    static void destroy_device(wl_resource* resource)
    {
        auto* device = static_cast<Device*>(wl_resource_get_user_data(resource));
        // Removed from the list before the delete, because set_selection walks that list and posts
        // to every device on the seat.
        std::erase(device->state->devices, device);
        delete device;
    }

    static void manager_create_source(wl_client* client, wl_resource* resource, uint32_t id)
    {
        auto* binding = static_cast<ManagerBinding*>(wl_resource_get_user_data(resource));
        wl_resource* source =
            wl_resource_create(client, binding->protocol->source, wl_resource_get_version(resource), id);
        wl_resource_set_implementation(source, &source_requests, new Source{binding->state, source, {}},
                                       &destroy_source);
    }
    static void manager_get_device(wl_client* client, wl_resource* resource, uint32_t id, wl_resource* seat)
    {
        auto* binding = static_cast<ManagerBinding*>(wl_resource_get_user_data(resource));
        wl_resource* device =
            wl_resource_create(client, binding->protocol->device, wl_resource_get_version(resource), id);
        // The seat's user data is its index stored as a pointer, so null is a valid value and
        // means seat 0.
        int seat_index = static_cast<int>(reinterpret_cast<intptr_t>(wl_resource_get_user_data(seat)));
        auto* watched = new Device{binding->state, device, seat_index, binding->protocol};
        wl_resource_set_implementation(device, &device_requests, watched, &destroy_device);
        binding->state->devices.push_back(watched);
        // A new device is told the current selection at once, as the protocol asks, and this must
        // follow set_implementation and the listing above.
        binding->state->announce(*watched, true);
    }

    // One handler fits get_pointer, get_keyboard and get_touch, which share a signature. bind_seat
    // announces no capabilities, so a client has no cause to send them.
    static void seat_unsupported(wl_client*, wl_resource* resource, uint32_t)
    {
        wl_resource_post_error(resource, 0, "the stub has no input devices");
    }

    static void bind_manager(wl_client* client, void* data, uint32_t version, uint32_t id)
    {
        auto* binding = static_cast<ManagerBinding*>(data);
        wl_resource* manager = wl_resource_create(client, binding->protocol->manager, static_cast<int>(version), id);
        // No destructor callback: data is a binding that is part of State and outlives the
        // resource.
        wl_resource_set_implementation(manager, &manager_requests, data, nullptr);
    }
    static void bind_seat(wl_client* client, void* data, uint32_t version, uint32_t id)
    {
        wl_resource* seat = wl_resource_create(client, &wl_seat_interface, static_cast<int>(version), id);
        wl_resource_set_implementation(seat, &seat_requests, data, nullptr);
        wl_seat_send_capabilities(seat, 0);
    }

    // Runs on the loop thread when on_loop has written to the eventfd.
    static int on_wake(int fd, uint32_t, void* data)
    {
        auto* state = static_cast<State*>(data);
        // The read sets the counter back to 0; left unread, the descriptor would stay readable and
        // wake the loop without end. Several writes can merge into one wake, which is why the
        // whole queue is taken.
        std::uint64_t count;
        (void)::read(fd, &count, sizeof count);
        std::vector<std::function<void()>> work;
        {
            std::lock_guard lock(state->mutex);
            // Swapped out under the lock and run without it, so other threads can queue meanwhile;
            // their own write brings the next wake.
            work.swap(state->queue);
        }
        for (auto& job : work)
            job();
        return 0;
    }

    // These ext tables also serve the wlr resources: libwayland calls a handler by its position,
    // and both protocols declare the same requests in the same order.
    static const struct ext_data_control_offer_v1_interface offer_requests;
    static const struct ext_data_control_source_v1_interface source_requests;
    static const struct ext_data_control_device_v1_interface device_requests;
    static const struct ext_data_control_manager_v1_interface manager_requests;
    static const struct wl_seat_interface seat_requests;
};

const struct ext_data_control_offer_v1_interface StubCompositor::State::offer_requests = {&offer_receive, &destroy_resource};
const struct ext_data_control_source_v1_interface StubCompositor::State::source_requests = {&source_offer, &destroy_resource};
const struct ext_data_control_device_v1_interface StubCompositor::State::device_requests = {&device_set_selection,
                                                                                   &destroy_resource};
const struct ext_data_control_manager_v1_interface StubCompositor::State::manager_requests = {
    &manager_create_source, &manager_get_device, &destroy_resource};
const struct wl_seat_interface StubCompositor::State::seat_requests = {&seat_unsupported, &seat_unsupported,
                                                               &seat_unsupported, &destroy_resource};

StubCompositor::StubCompositor(const std::filesystem::path& dir, StubOptions options)
    : socket_path_(dir / "wayland-stub"), state_(std::make_unique<State>())
{
    State& state = *state_;
    state.options = options;
    state.display = wl_display_create();
    state.loop = wl_display_get_event_loop(state.display);

    int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = socket_path_.string();
    if (listener == -1 || path.size() >= sizeof address.sun_path)
        throw std::runtime_error("stub compositor: no socket");
    path.copy(address.sun_path, path.size());
    // bind fails when the file already exists, so two stubs alive together need different folders.
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == -1 || ::listen(listener, 16) == -1)
        throw std::runtime_error("stub compositor: cannot listen on " + path);
    // The display owns the listener from here on and closes it when destroyed.
    wl_display_add_socket_fd(state.display, listener);

    // A negative count gives an empty list, and the loop below then creates no seat either.
    state.seats.resize(static_cast<std::size_t>(std::max(options.seats, 0)));
    // With two seats the globals carry 0 and 1 as their data pointers, which bind_seat passes on
    // to each seat resource.
    for (int seat = 0; seat < options.seats; ++seat)
        wl_global_create(state.display, &wl_seat_interface, 1, reinterpret_cast<void*>(static_cast<intptr_t>(seat)),
                         &State::bind_seat);
    if (options.ext)
        wl_global_create(state.display, ext_protocol.manager, 1, &state.ext_binding, &State::bind_manager);
    if (options.wlr)
        wl_global_create(state.display, wlr_protocol.manager, 1, &state.wlr_binding, &State::bind_manager);

    state.wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    state.wake_source = wl_event_loop_add_fd(state.loop, state.wake_fd, WL_EVENT_READABLE, &State::on_wake, &state);
    state.thread = std::thread([&state] {
        while (!state.stopping) {
            // Posted events only sit in a buffer. Without a flush before the dispatch, which waits
            // with no time limit, a client could wait for an answer that never leaves.
            wl_display_flush_clients(state.display);
            wl_event_loop_dispatch(state.loop, -1);
        }
    });
}

StubCompositor::~StubCompositor()
{
    // Set through on_loop for two reasons: the flag stays on the loop thread, and the wake gets
    // the loop out of its endless wait.
    on_loop<bool>([](State& state) { return state.stopping = true; });
    state_->thread.join();
    wl_event_source_remove(state_->wake_source);
    // wl_display_destroy does not disconnect clients. Doing it here runs the destructor callbacks
    // of their sources and devices while State still exists.
    wl_display_destroy_clients(state_->display);
    wl_display_destroy(state_->display);
    ::close(state_->wake_fd);
    std::filesystem::remove(socket_path_);
}

// Runs work on the loop thread and hands back its result. It must not be called from the loop
// thread, which would wait for itself.
template <class T>
T StubCompositor::on_loop(std::function<T(State&)> work)
{
    std::promise<T> done;
    std::future<T> result = done.get_future();
    {
        std::lock_guard lock(state_->mutex);
        // Capturing by reference is sound only because the caller blocks below until the job has
        // set the result.
        state_->queue.push_back([&] { done.set_value(work(*state_)); });
    }
    std::uint64_t one = 1;
    (void)::write(state_->wake_fd, &one, sizeof one);
    // The job was queued before the write, so the wake is sure to find it.
    return result.get();
}

std::optional<std::vector<std::string>> StubCompositor::selection_types(int seat)
{
    return on_loop<std::optional<std::vector<std::string>>>(
        [seat](State& state) -> std::optional<std::vector<std::string>> {
            // seat has to be an index below the number of seats in the options.
            if (!state.seats.at(seat))
                return std::nullopt;
            return state.seats[seat]->types;
        });
}

// Works in two steps: a job on the loop thread returns the text or the reading end of a pipe, then
// the calling thread reads the pipe. The loop stays free meanwhile to deliver the request to the
// selection's owner.
std::optional<std::string> StubCompositor::selection_text(int seat)
{
    struct Asked {
        bool empty = true;
        std::string text;
        // -1 means that text already holds the answer, as for a foreign text.
        int fd = -1;
    };
    Asked asked = on_loop<Asked>([seat](State& state) {
        const std::shared_ptr<Content>& content = state.seats.at(seat);
        if (!content)
            return Asked{};
        if (!content->source)
            return Asked{false, content->text, -1};
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) == -1)
            return Asked{};
        // The event carries a duplicate of the writing end. Ours is closed right after, because
        // the reader sees the end only when no writer is left.
        wl_resource_post_event(content->source->resource, source_send, "text/plain;charset=utf-8", ends[1]);
        ::close(ends[1]);
        // Sends the request within this job, before the caller starts to read.
        wl_display_flush_clients(state.display);
        return Asked{false, {}, ends[0]};
    });
    if (asked.empty)
        return std::nullopt;
    if (asked.fd == -1)
        return asked.text;
    // Waits at most 3000 ms, with a size limit of 1 << 20, or 1048576; no result from read_all is
    // reported as none.
    std::optional<kdbxmill::SecretBytes> bytes = app::wayland::read_all(asked.fd, std::chrono::milliseconds(3000), 1 << 20);
    ::close(asked.fd);
    if (!bytes)
        return std::nullopt;
    return std::string(bytes->view());
}

std::optional<std::string> StubCompositor::selection_protocol(int seat)
{
    return on_loop<std::optional<std::string>>([seat](State& state) -> std::optional<std::string> {
        if (!state.seats.at(seat))
            return std::nullopt;
        // Either the name from the client's Protocol or the default "foreign" of Content.
        return state.seats[seat]->protocol;
    });
}

void StubCompositor::set_foreign_text(const std::string& text)
{
    on_loop<bool>([&text](State& state) {
        // Each seat gets a Content of its own without a source, so pastes are served from the
        // text, and a client that owned a selection is sent cancelled.
        for (std::size_t seat = 0; seat < state.seats.size(); ++seat)
            state.set_selection(static_cast<int>(seat),
                                std::make_shared<Content>(Content{nullptr, text, {"text/plain;charset=utf-8", "text/plain"}}));
        return true;
    });
}

// Counts every connection, whether or not the client has bound a data-control manager.
int StubCompositor::clients()
{
    return on_loop<int>([](State& state) {
        int count = 0;
        wl_client* client;
        wl_client_for_each(client, wl_display_get_client_list(state.display)) ++count;
        return count;
    });
}

}  // namespace tarnwick::testing
