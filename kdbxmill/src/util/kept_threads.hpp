#pragma once
// A few threads started once and kept for the life of the process, for work that a caller cuts
// into jobs and waits for (a save's deflate chunks). Starting threads anew for every save cost
// more than some saves' whole compression, and every save of a session pays it again.
//
// Jobs of several callers share the threads in the order they were posted. A caller that needs a
// job's result and finds it not yet started takes it back and runs it itself, so no caller ever
// waits on a job that nobody is running, however busy the threads are.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace kdbxmill {

class KeptJob {
public:
    virtual void run() = 0;

protected:
    ~KeptJob() = default;
};

class KeptThreads {
public:
    // The process's threads, started on first use: at most `most` of them and one fewer than the
    // cores this process may run on. None (nullptr) on a single core or where no thread can be
    // started, and none in a child forked from the process that has them: callers then do the
    // work themselves.
    static KeptThreads* shared();

    explicit KeptThreads(std::size_t count);
    ~KeptThreads();
    KeptThreads(const KeptThreads&) = delete;
    KeptThreads& operator=(const KeptThreads&) = delete;

    std::size_t size() const { return threads_.size(); }
    // The job runs on one of the threads; it must stay alive until it has run (or is taken back).
    void post(KeptJob& job);
    // Removes the job if no thread has started it yet: true when the caller now owns running it.
    bool take_back(KeptJob& job);

    static constexpr std::size_t most = 4;

private:
    void work();

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<KeptJob*> waiting_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace kdbxmill
