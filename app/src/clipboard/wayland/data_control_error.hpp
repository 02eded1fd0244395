#pragma once
// The error of the Wayland data-control client; message() is the text a failed copy answers with.

#include <string>

namespace tarnwick::app::wayland {

enum class DataControlError {
    // The texts of these four are what the user sees when a copy fails.
    NoSeats,
    ConnectFailed,
    Communication,
    MissingProtocol,
    // Reading only: these make a read count as finding no text.
    EmptySelection,
    NoTextType,
    ReadFailed,
};

std::string data_control_error_text(DataControlError error);

}  // namespace tarnwick::app::wayland
