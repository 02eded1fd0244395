#pragma once
// The blocking pool: threads for work that may wait a long time (a sync pass, a file lock, a
// person answering a prompt). A job never waits for a thread: when none is free a new one
// starts; a thread left without work for the keep-alive time ends.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "util/result.hpp"

namespace tarnwick::runtime::detail {

class BlockingPool {
public:
    explicit BlockingPool(std::chrono::nanoseconds keep_alive = std::chrono::seconds(10));
    ~BlockingPool();
    BlockingPool(const BlockingPool&) = delete;
    BlockingPool& operator=(const BlockingPool&) = delete;

    // Fails with a display text when no thread could be started or the pool is shutting down.
    kdbxmill::Result<void, std::string> submit(std::function<void()> job);
    // Refuses new jobs and waits until every thread has finished what was queued.
    void shutdown();
    std::size_t threads() const;

private:
    struct Shared;
    static void work(std::shared_ptr<Shared> shared);
    std::shared_ptr<Shared> shared_;
};

}  // namespace tarnwick::runtime::detail
