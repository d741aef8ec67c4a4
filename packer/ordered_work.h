// Work on several threads whose results are taken in order: the entries of
// an archive are coded or decoded at once, but written, printed and counted
// one after the other, exactly as a single thread would.
#pragma once

#include <stddef.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

// The threads to use by default: the cores this process may run on.
unsigned DefaultThreads();

// Runs work(i, worker) for every i in [0, count) on up to `threads` threads
// (worker, 0..threads-1, names the thread, for state kept per thread) and hands
// each result to take(i, result) on the calling thread, in increasing i. At
// most `ahead` results (taken or not) are held at any time, so memory stays
// bounded by what `ahead` results hold, however many items there are. When
// take returns false, no further work starts, work already started is told
// through `stop` and awaited, and RunInOrder returns false. With one thread
// everything runs on the calling thread, work(i) then take(i), in order.
// While the calling thread waits for result i, it runs whileWaiting(i)
// about ten times a second (a progress line).
template <typename Result>
bool RunInOrder(size_t count, unsigned threads, size_t ahead,
                const std::function<Result(size_t index, unsigned worker, const std::atomic<bool>& stop)>& work,
                const std::function<bool(size_t index, Result& result)>& take,
                const std::function<void(size_t index)>& whileWaiting = {}) {
    std::atomic<bool> stop{false};
    if (ahead == 0) ahead = 1;
    auto alone = [&] {
        for (size_t i = 0; i < count; ++i) {
            Result result = work(i, 0, stop);
            if (!take(i, result)) return false;
        }
        return true;
    };
    if (threads <= 1 || count <= 1) return alone();

    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::optional<Result>> done(count);
    size_t nextToStart = 0;  // the first item no thread has taken yet
    size_t nextToTake = 0;   // the first item the caller has not taken yet

    auto worker = [&](unsigned self) {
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
            Result result = work(index, self, stop);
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
    // A thread the system will not start (a memory or process limit) leaves
    // the work to those that did start, or to the calling thread alone.
    for (unsigned t = 0; t < started; ++t) {
        try {
            pool.emplace_back(worker, t);
        } catch (const std::system_error&) {
            break;
        }
    }
    if (pool.empty()) return alone();

    bool whole = true;
    for (size_t i = 0; i < count; ++i) {
        std::optional<Result> result;
        {
            std::unique_lock<std::mutex> guard(lock);
            while (!done[i].has_value()) {
                if (!whileWaiting) {
                    changed.wait(guard);
                    continue;
                }
                if (changed.wait_for(guard, std::chrono::milliseconds(100)) == std::cv_status::timeout) {
                    guard.unlock();
                    whileWaiting(i);
                    guard.lock();
                }
            }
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
