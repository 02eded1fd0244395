#pragma once
// Releasing a whole database wipes every secret buffer it holds and frees hundreds of thousands
// of blocks: for 10,000 entries longer than copying them. A change hands its dropped copy to
// this releaser, which does that work on a thread of its own instead of on the change's path.
// At most one release runs at a time (the next waits for it), so no more than one extra copy is
// ever alive; the destructor waits for the last.

#include <thread>

#include "db/types/database.hpp"

namespace tarnwick::vault {

class DatabaseReleaser {
public:
    DatabaseReleaser() = default;
    DatabaseReleaser(DatabaseReleaser&&) noexcept = default;
    DatabaseReleaser& operator=(DatabaseReleaser&& other) noexcept;
    ~DatabaseReleaser() { wait(); }

    void release(kdbxmill::Database db);
    // Until the last release has finished.
    void wait();

private:
    std::jthread worker_;
};

}  // namespace tarnwick::vault
