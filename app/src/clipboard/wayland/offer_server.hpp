#pragma once
// What keeps an offer alive after the copy has returned: the connection that made it and a thread
// that answers paste requests from the offer's secret buffers.

#include <memory>
#include <vector>

#include "clipboard/wayland/connection.hpp"
#include "clipboard/wayland/data_control.hpp"

namespace tarnwick::app::wayland {

class OfferServer {
public:
    virtual ~OfferServer() = default;
    // Withdraws whatever of the offer is still the selection and waits for the thread to end.
    virtual void stop() = 0;
};

// Sets the sources as the selection of every seat of the connection and, once the compositor has
// it, serves them in the background.
kdbxmill::Result<std::unique_ptr<OfferServer>, DataControlError> start_offer(std::unique_ptr<Connection> connection,
                                                                           std::vector<OfferSource> sources);

}  // namespace tarnwick::app::wayland
