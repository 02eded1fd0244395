#include "vault/open/releaser.hpp"

#include <system_error>

namespace tarnwick::vault {

DatabaseReleaser& DatabaseReleaser::operator=(DatabaseReleaser&& other) noexcept
{
    wait();
    worker_ = std::move(other.worker_);
    return *this;
}

void DatabaseReleaser::release(kdbxmill::Database db)
{
    wait();
    try {
        worker_ = std::jthread([db = std::move(db)]() mutable { kdbxmill::Database gone = std::move(db); });
    } catch (const std::system_error&) {
        // No thread to be had: the database is released here, when `db` goes out of scope.
    }
}

void DatabaseReleaser::wait()
{
    if (worker_.joinable())
        worker_.join();
}

}  // namespace tarnwick::vault
