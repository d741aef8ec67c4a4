// Work on several threads whose results are taken in order: the entries of
// an archive are coded or decoded at once, but written, printed and counted
// one after the other, exactly as a single thread would.
#pragma once

#include <stddef.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// The threads to use by default: the cores this process may run on.
unsigned DefaultThreads();

// Runs work(i) for every i in [0, count) on up to `threads` threads and hands
// each result to take(i, result) on the calling thread, in increasing i. At
// most `ahead` results (taken or not) are held at any time, so memory stays
// bounded by what `ahead` results hold, however many items there are. When
// take returns false, no further work starts, work already started is told
// through `stop` and awaited, and RunInOrder returns false. With one thread
// everything runs on the calling thread, work(i) then take(i), in order.
template <typename Result>
bool RunInOrder(size_t count, unsigned threads, size_t ahead,
                const std::function<Result(size_t index, const std::atomic<bool>& stop)>& work,
                const std::function<bool(size_t index, Result& result)>& take) {
    std::atomic<bool> stop{false};
    if (ahead == 0) ahead = 1;
    if (threads <= 1 || count <= 1) {
        for (size_t i = 0; i < count; ++i) {
            Result result = work(i, stop);
            if (!take(i, result)) return false;
        }
        return true;
    }

    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::optional<Result>> done(count);
    size_t nextToStart = 0;  // the first item no thread has taken yet
    size_t nextToTake = 0;   // the first item the caller has not taken yet

    auto worker = [&] {
        for (;;) {
            size_t index;
            {
                std::unique_lock<std::mutex> guard(lock);
                changed.wait(guard, [&] {
                    return stop.load() || nextToStart >= count || nextToStart < nextToTake + ahead;
                });
                if (stop.load() || nextToStart >= count) return;
                index = nextToStart++;
            }
            Result result = work(index, stop);
            {
                std::lock_guard<std::mutex> guard(lock);
                done[index].emplace(std::move(result));
            }
            changed.notify_all();
        }
    };

    unsigned started = threads < count ? threads : unsigned(count);
    std::vector<std::thread> pool;
    pool.reserve(started);
    for (unsigned t = 0; t < started; ++t) pool.emplace_back(worker);

    bool whole = true;
    for (size_t i = 0; i < count; ++i) {
        std::optional<Result> result;
        {
            std::unique_lock<std::mutex> guard(lock);
            changed.wait(guard, [&] { return done[i].has_value(); });
            result = std::move(done[i]);
            done[i].reset();
        }
        bool go = take(i, *result);
        result.reset();
        {
            std::lock_guard<std::mutex> guard(lock);
            nextToTake = i + 1;
            if (!go) stop.store(true);
        }
        changed.notify_all();
        if (!go) {
            whole = false;
            break;
        }
    }
    for (std::thread& t : pool) t.join();
    return whole;
}
