// Long-lived threads for the best level's candidate streams (encoder.cpp)
// and for the ways it codes each block (segment_parse.cpp).
#pragma once

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace encoder {

// Long-lived threads that run one piece of work on each of several streams
// (the best level's candidates, or a block's ways), the caller's thread
// taking its share: a thread takes the next stream nobody has yet until none
// is left, so the streams are the same whichever thread codes them, and with
// no helpers (one thread allowed, or none could be had) they are coded in
// turn.
class StreamWorkers {
public:
    explicit StreamWorkers(unsigned helpers) {
        threads_.reserve(helpers);
        for (unsigned k = 0; k < helpers; ++k) {
            pthread_t id;
            if (pthread_create(&id, nullptr, Main, this) != 0) break;
            threads_.push_back(id);
        }
    }
    ~StreamWorkers() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        start_.notify_all();
        for (pthread_t t : threads_) pthread_join(t, nullptr);
    }
    StreamWorkers(const StreamWorkers&) = delete;
    StreamWorkers& operator=(const StreamWorkers&) = delete;

    // Runs job(context, k) for every k below count; back once all are done.
    void Run(size_t count, void (*job)(void*, size_t), void* context) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            count_ = count;
            job_ = job;
            context_ = context;
            next_.store(0);
            busy_ = unsigned(threads_.size());
            ++round_;
        }
        start_.notify_all();
        Take();
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return busy_ == 0; });
    }

private:
    void Take() {
        for (size_t k = next_.fetch_add(1); k < count_; k = next_.fetch_add(1)) job_(context_, k);
    }
    static void* Main(void* self) {
        StreamWorkers& w = *static_cast<StreamWorkers*>(self);
        uint64_t seen = 0;
        std::unique_lock<std::mutex> lock(w.mutex_);
        for (;;) {
            w.start_.wait(lock, [&] { return w.stopping_ || w.round_ != seen; });
            if (w.stopping_) return nullptr;
            seen = w.round_;
            lock.unlock();
            w.Take();
            lock.lock();
            if (--w.busy_ == 0) w.done_.notify_one();
        }
    }

    std::vector<pthread_t> threads_;
    std::mutex mutex_;
    std::condition_variable start_, done_;
    uint64_t round_ = 0;
    unsigned busy_ = 0;
    bool stopping_ = false;
    size_t count_ = 0;
    void (*job_)(void*, size_t) = nullptr;
    void* context_ = nullptr;
    std::atomic<size_t> next_{0};
};

}  // namespace encoder
