/*
 * Turns an errno value into an IoError, marking EINTR as retryable.
 */
#include "util/io_error.hpp"

#include <cerrno>

#include "util/os_error.hpp"

namespace kdbxmill {

IoError IoError::from_errno(int errnum)
{
    return IoError{errnum, errnum == EINTR, os_error_text(errnum)};
}

}  // namespace kdbxmill
