#pragma once
// An independent copy of a key, for the callers that keep one key and hand a copy to each open or
// save (which consume theirs).

#include "format/keys/database_key.hpp"

namespace kdbxmill {

// Every secret of the key in a new buffer; the composite key as it stands.
DatabaseKey clone_key(const DatabaseKey& key);

}  // namespace kdbxmill
