/*
 * Puts a set of byte buffers on the clipboard of each seat and answers paste requests for them
 * from a background thread. start_offer picks the protocol, and set_selection runs on the caller's
 * thread; the thread starts only once that has succeeded. The connection and live_ have no lock:
 * they are handed to the thread by start() and back by the join in stop(). The thread sleeps on
 * the display and an eventfd together, and stop() writes to the eventfd to wake it before it
 * withdraws what is left.
 */
#include "clipboard/wayland/offer_server.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

#include "clipboard/wayland/device_watch.hpp"
#include "clipboard/wayland/pipe_io.hpp"

namespace tarnwick::app::wayland {

namespace {

// A paste requester that stops reading is given up on after this long, so the next one is served.
constexpr std::chrono::milliseconds send_timeout{5000};

// The first match wins. A source without a type of its own matches any of text_mime_types, so a
// source naming one of those types is chosen only if it stands earlier in the list.
const OfferSource* source_for(const std::vector<OfferSource>& sources, std::string_view mime_type)
{
    for (const OfferSource& source : sources) {
        if (source.mime_type ? *source.mime_type == mime_type
                             : std::ranges::find(text_mime_types, mime_type) != text_mime_types.end())
            return &source;
    }
    return nullptr;
}

template <class P>
class OfferServerOf final : public OfferServer {
public:
    OfferServerOf(std::unique_ptr<Connection> connection, std::vector<OfferSource> sources)
        : connection_(std::move(connection)), sources_(std::move(sources)), stop_fd_(eventfd(0, EFD_CLOEXEC))
    {
    }

    ~OfferServerOf() override
    {
        // The thread must have ended before stop_fd_ is closed, since it polls that descriptor,
        // and before thread_ is destroyed, since destroying a joinable std::thread terminates the
        // process.
        stop();
        if (stop_fd_ != -1)
            ::close(stop_fd_);
    }

    // One source per seat: the protocol lets a source be the selection only once.
    kdbxmill::Result<void, DataControlError> set_selection()
    {
        // Without an eventfd stop() could not wake the thread: poll ignores a negative descriptor,
        // and the join would wait on.
        if (stop_fd_ == -1)
            return kdbxmill::fail(DataControlError::Communication);
        typename P::Manager* manager = manager_of<P>(*connection_);
        std::vector<std::unique_ptr<DeviceWatch<P>>> devices;
        for (wl_seat* seat : connection_->seats()) {
            typename P::Source* source = P::create_source(manager);
            P::listen(source, &source_listener, this);
            // Recorded at once, so that a later failure here leaves the source for withdraw() to
            // destroy.
            live_.push_back(source);
            // All types go out before set_selection; the protocol makes offering a type on a
            // source already set an error.
            for (const OfferSource& offered : sources_) {
                if (offered.mime_type) {
                    P::offer(source, offered.mime_type->c_str());
                } else {
                    for (const std::string& type : text_mime_types)
                        P::offer(source, type.c_str());
                }
            }
            // A DeviceWatch rather than a bare device, because the compositor announces offers on
            // it, and each of them has to be destroyed.
            devices.push_back(std::make_unique<DeviceWatch<P>>(manager, seat));
            P::set_selection(devices.back()->device(), source);
        }
        TRY(connection_->roundtrip());
        // The devices were needed only to set the selection; what the compositor announces on
        // them is of no use to the server.
        devices.clear();
        return {};
    }

    // Called once, after set_selection() has succeeded. The thread keeps `this`, so the object
    // must stay where it is until stop() has joined.
    void start()
    {
        thread_ = std::thread([this] { serve(); });
    }

    // The eventfd is never read, so it stays readable: a write made while the thread is busy
    // dispatching still ends its next poll. A second call finds no thread to join and live_ empty,
    // and does nothing.
    void stop() override
    {
        if (thread_.joinable()) {
            std::uint64_t one = 1;
            while (::write(stop_fd_, &one, sizeof one) == -1 && errno == EINTR) {
            }
            thread_.join();
        }
        withdraw();
    }

private:
    // Runs inside dispatch, so a slow reader holds up other requests, and stop(), for up to 5000
    // ms. The descriptor is owned here and closed on both paths; for a type not on offer, the
    // requester just sees the end of the pipe.
    static void on_send(void* data, typename P::Source*, const char* mime_type, int32_t fd)
    {
        auto* self = static_cast<OfferServerOf*>(data);
        if (const OfferSource* source = source_for(self->sources_, mime_type))
            (void)write_all(fd, source->bytes.span(), send_timeout);  // a requester that left gets nothing more
        ::close(fd);
    }

    // Taking the source out of live_ keeps withdraw() from destroying it twice, and removing the
    // last one ends the loop in serve_requests().
    static void on_cancelled(void* data, typename P::Source* source)
    {
        auto* self = static_cast<OfferServerOf*>(data);
        P::destroy(source);
        std::erase(self->live_, source);
    }

    // Runs until every seat's selection has gone to someone else, or stop(). A finished offer
    // lets go of its connection at once.
    void serve()
    {
        // When this returns with sources left, after stop() or a display error, the connection is
        // kept, because withdraw() still needs it.
        serve_requests();
        if (live_.empty())
            connection_.reset();
    }

    void serve_requests()
    {
        wl_display* display = connection_->display();
        while (!live_.empty()) {
            // prepare_read fails while events are queued, so they are dispatched until it
            // succeeds. From then on each path must either read the events or cancel the read.
            while (wl_display_prepare_read(display) != 0) {
                if (wl_display_dispatch_pending(display) == -1)
                    return;
            }
            // The dispatching above may have cancelled the last source; poll would then sleep with
            // nothing left to serve.
            if (live_.empty()) {
                wl_display_cancel_read(display);
                break;
            }
            // Sends buffered requests, such as the destroy from on_cancelled, before the thread
            // sleeps.
            wl_display_flush(display);
            pollfd fds[2] = {{wl_display_get_fd(display), POLLIN, 0}, {stop_fd_, POLLIN, 0}};
            int ready = ::poll(fds, 2, -1);
            if (ready == -1 && errno == EINTR) {
                wl_display_cancel_read(display);
                continue;
            }
            // A stop goes before display events that arrived with it: they are left unread.
            if (ready == -1 || (fds[1].revents & POLLIN) != 0) {
                wl_display_cancel_read(display);
                return;
            }
            // A hang-up or error counts as readable, so that read_events meets the failure and
            // ends the loop instead of poll returning at once again and again.
            if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                if (wl_display_read_events(display) == -1)
                    return;
            } else {
                wl_display_cancel_read(display);
            }
            if (wl_display_dispatch_pending(display) == -1)
                return;
        }
    }

    // Destroying a source that is still a seat's selection empties that selection.
    void withdraw()
    {
        if (live_.empty() || !connection_)
            return;
        for (typename P::Source* source : live_)
            P::destroy(source);
        // The destructor calls stop() again after an explicit stop(); the emptied list makes that
        // harmless.
        live_.clear();
        (void)connection_->roundtrip();  // a broken connection has lost the offer anyway
    }

    static constexpr typename P::SourceListener source_listener = {&OfferServerOf::on_send,
                                                                   &OfferServerOf::on_cancelled};

    std::unique_ptr<Connection> connection_;
    std::vector<OfferSource> sources_;
    // Sources neither cancelled nor destroyed yet.
    std::vector<typename P::Source*> live_;
    int stop_fd_;
    std::thread thread_;
};

template <class P>
kdbxmill::Result<std::unique_ptr<OfferServer>, DataControlError> start_with(std::unique_ptr<Connection> connection,
                                                                           std::vector<OfferSource> sources)
{
    auto server = std::make_unique<OfferServerOf<P>>(std::move(connection), std::move(sources));
    // On failure the server is destroyed here, which withdraws the sources already made; no thread
    // has run yet.
    TRY(server->set_selection());
    server->start();
    return std::unique_ptr<OfferServer>(std::move(server));
}

}  // namespace

// The ext protocol is preferred. Otherwise the wlr one is used with no check here, so the
// connection must have at least one of the two managers.
kdbxmill::Result<std::unique_ptr<OfferServer>, DataControlError> start_offer(std::unique_ptr<Connection> connection,
                                                                           std::vector<OfferSource> sources)
{
    if (connection->ext_manager() != nullptr)
        return start_with<ExtDataControl>(std::move(connection), std::move(sources));
    return start_with<WlrDataControl>(std::move(connection), std::move(sources));
}

}  // namespace tarnwick::app::wayland
