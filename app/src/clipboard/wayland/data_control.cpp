#include "clipboard/wayland/data_control.hpp"

#include <chrono>
#include <fcntl.h>
#include <unistd.h>

#include "clipboard/wayland/connection.hpp"
#include "clipboard/wayland/device_watch.hpp"
#include "clipboard/wayland/offer_server.hpp"
#include "clipboard/wayland/pipe_io.hpp"

namespace tarnwick::app::wayland {

const std::vector<std::string> text_mime_types = {"text/plain;charset=utf-8", "text/plain", "STRING",
                                                  "UTF8_STRING", "TEXT"};

namespace {

// A clipboard owner that has not sent its text by then is taken to have none.
constexpr std::chrono::milliseconds read_timeout{3000};
// Beyond this the content is no text the program copied.
constexpr std::size_t read_limit = std::size_t{64} << 20;

// The text type the offer names first in our order of preference.
const std::string* text_type_of(const std::vector<std::string>& offered)
{
    static const std::vector<std::string> preference = {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain",
                                                        "STRING", "TEXT"};
    for (const std::string& type : preference) {
        if (std::ranges::find(offered, type) != offered.end())
            return &type;
    }
    return nullptr;
}

template <class P>
kdbxmill::Result<kdbxmill::SecretText, DataControlError> read_with(Connection& connection)
{
    DeviceWatch<P> watch(manager_of<P>(connection), connection.seats().front());
    TRY(connection.roundtrip());
    const typename DeviceWatch<P>::OfferTypes* selection = watch.selection();
    if (selection == nullptr)
        return kdbxmill::fail(DataControlError::EmptySelection);
    const std::string* type = text_type_of(selection->mime_types);
    if (type == nullptr)
        return kdbxmill::fail(DataControlError::NoTextType);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) == -1)
        return kdbxmill::fail(DataControlError::ReadFailed);
    P::receive(selection->offer, type->c_str(), ends[1]);
    // The request carries its own duplicate of the write end; ours must go, or the read below
    // would never see the end of the data.
    ::close(ends[1]);
    if (wl_display_flush(connection.display()) == -1) {
        ::close(ends[0]);
        return kdbxmill::fail(DataControlError::Communication);
    }
    std::optional<kdbxmill::SecretBytes> bytes = read_all(ends[0], read_timeout, read_limit);
    ::close(ends[0]);
    if (!bytes)
        return kdbxmill::fail(DataControlError::ReadFailed);
    return kdbxmill::SecretText(std::move(*bytes));
}

template <class P>
kdbxmill::Result<void, DataControlError> clear_with(Connection& connection)
{
    std::vector<std::unique_ptr<DeviceWatch<P>>> devices;
    for (wl_seat* seat : connection.seats()) {
        devices.push_back(std::make_unique<DeviceWatch<P>>(manager_of<P>(connection), seat));
        P::set_selection(devices.back()->device(), nullptr);
    }
    return connection.roundtrip();
}

}  // namespace

DataControlClipboard::DataControlClipboard() = default;

DataControlClipboard::~DataControlClipboard()
{
    std::lock_guard lock(mutex_);
    withdraw();
}

// Offers and clears are one at a time, so the server kept is the one whose selection the
// compositor saw last, and stopping the one before never withdraws the newer offer.
kdbxmill::Result<void, DataControlError> DataControlClipboard::offer(std::vector<OfferSource> sources)
{
    std::lock_guard lock(mutex_);
    std::unique_ptr<Connection> connection = TRY(Connection::open());
    std::unique_ptr<OfferServer> server = TRY(start_offer(std::move(connection), std::move(sources)));
    std::unique_ptr<OfferServer> previous = std::exchange(server_, std::move(server));
    // The new selection has already replaced the old offer; stopping its server withdraws nothing.
    if (previous)
        previous->stop();
    return {};
}

kdbxmill::Result<kdbxmill::SecretText, DataControlError> DataControlClipboard::read_text()
{
    std::unique_ptr<Connection> connection = TRY(Connection::open());
    if (connection->ext_manager() != nullptr)
        return read_with<ExtDataControl>(*connection);
    return read_with<WlrDataControl>(*connection);
}

kdbxmill::Result<void, DataControlError> DataControlClipboard::clear()
{
    std::lock_guard lock(mutex_);
    withdraw();
    std::unique_ptr<Connection> connection = TRY(Connection::open());
    if (connection->ext_manager() != nullptr)
        return clear_with<ExtDataControl>(*connection);
    return clear_with<WlrDataControl>(*connection);
}

void DataControlClipboard::withdraw()
{
    if (server_)
        server_->stop();
    server_.reset();
}

}  // namespace tarnwick::app::wayland
