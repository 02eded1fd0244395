#pragma once
// The Wayland data-control client: puts data on the regular clipboard of every seat, reads the
// clipboard as text and empties it, without a surface of ours, so it works whichever window has
// the focus. It speaks ext-data-control-v1 when the compositor announces it, else
// wlr-data-control-unstable-v1. The offered bytes stay in secret buffers of this process; paste
// requests are answered from there by a thread of the offer's own.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "clipboard/wayland/data_control_error.hpp"
#include "util/result.hpp"
#include "util/secret.hpp"

namespace tarnwick::app::wayland {

// One source of an offer: its bytes under one MIME type, or, without a type, a text offered
// under the text types clipboard clients ask for (text_mime_types).
struct OfferSource {
    std::optional<std::string> mime_type;
    kdbxmill::SecretBytes bytes;
};

// The types a text source is offered under, most preferred first.
extern const std::vector<std::string> text_mime_types;

class OfferServer;

class DataControlClipboard {
public:
    DataControlClipboard();
    // Withdraws an offer still being served.
    ~DataControlClipboard();
    DataControlClipboard(const DataControlClipboard&) = delete;
    DataControlClipboard& operator=(const DataControlClipboard&) = delete;

    // Offers the sources as one selection on every seat; returns once the compositor has it. The
    // offer is served, for any number of paste requests, until another client takes the
    // clipboard, the next offer, clear() or the end of this object. A missing protocol is
    // reported before missing seats.
    kdbxmill::Result<void, DataControlError> offer(std::vector<OfferSource> sources);

    // The regular clipboard of the first seat, as text.
    kdbxmill::Result<kdbxmill::SecretText, DataControlError> read_text();

    // Withdraws our offer and leaves every seat's clipboard empty, whoever filled it.
    kdbxmill::Result<void, DataControlError> clear();

private:
    void withdraw();  // with mutex_ held

    std::mutex mutex_;  // held by offer and clear throughout; never by reads
    std::unique_ptr<OfferServer> server_;
};

}  // namespace tarnwick::app::wayland
