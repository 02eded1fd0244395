/*
 * Maps each data-control error to a fixed English sentence, with no state and nothing of the
 * failing call mixed in, so equal errors read the same everywhere.
 */
#include "clipboard/wayland/data_control_error.hpp"

namespace tarnwick::app::wayland {

std::string data_control_error_text(DataControlError error)
{
    switch (error) {
    case DataControlError::NoSeats:
        return "There are no seats";
    case DataControlError::ConnectFailed:
        return "Couldn't connect to the Wayland compositor";
    case DataControlError::Communication:
        return "Wayland compositor communication error";
    case DataControlError::MissingProtocol:
        return "A required Wayland protocol (ext-data-control, or wlr-data-control version 1) is not "
               "supported by the compositor";
    case DataControlError::EmptySelection:
        return "The clipboard of the seat is empty";
    case DataControlError::NoTextType:
        return "The clipboard holds no text";
    case DataControlError::ReadFailed:
        return "The clipboard's owner did not send its contents";
    }
    // The switch has no default, so a compiler that warns of unhandled enumerators can point out a
    // new one; a value outside the enumeration ends up here.
    return "Wayland compositor communication error";
}

}  // namespace tarnwick::app::wayland
