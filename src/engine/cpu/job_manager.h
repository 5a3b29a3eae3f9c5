#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <thread>

#include "core/engine_settings.h"
#include "core/object.h"

namespace Brackenwold::Engine {

/// Jobs that may run in any order and at once.
class IJobs {
public:
    /// Throws nothing.
    virtual bool RunJob(size_t index) const = 0;

protected:
    ~IJobs() = default;
};

/// The worker threads that all CPU contexts share. Their number follows the `ThreadCount` setting. Safe on any thread.
///
/// The setting changes under `GlobalMutex`, which a running job takes to log, so a change waits for no job: a surplus
/// worker leaves when it is next idle, and a new one has started when the change returns. `mutex_` is never held while
/// a job runs or a line is logged.
class JobManager final : public Implements<JobManager, Object> {
public:
    JobManager();
    ~JobManager() override;

    size_t GetWorkerCount() const { return workerCount_.load(std::memory_order_relaxed); }

    /// Runs all `count` jobs, whatever fails, on the calling thread and on up to `helpers` idle workers. Whether all
    /// succeeded. A log handler gets no workers: one that reported would wait for the handler to return.
    bool Run(const IJobs& jobs, size_t count, size_t helpers);

    /// Lasts as long as a pass over an execution graph, or an update of a network's weights. Between two of its
    /// operations that offer jobs, the calling thread may run a stretch of small ones alone for longer than a worker
    /// would otherwise look for work, and a worker that slept would come late to the next: so while a pass lasts, and
    /// for a moment after, idle workers look for longer.
    class Pass {
    public:
        explicit Pass(JobManager& jobs) : passes_(jobs.passes_.value) {
            passes_.fetch_add(1, std::memory_order_relaxed);
        }
        ~Pass() { passes_.fetch_sub(1, std::memory_order_relaxed); }
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;

    private:
        std::atomic<size_t>& passes_;
    };

private:
    /// Lives on the stack of `Run`, which returns only when no worker is inside it.
    struct JobQueue {
        /// Runs jobs until none is left, `preferred` first if it is free. A thread that takes the same job in every
        /// run finds its rows of the matrices still in its cache.
        void Drain(size_t preferred);
        void Run(size_t index);

        /// Up to this many jobs are taken by their bits in `taken`, and any one first; more, in order.
        static constexpr size_t kMarkedJobs = 64;

        const IJobs& jobs;
        const size_t count;
        std::atomic<size_t> next = 0;
        std::atomic<uint64_t> taken = 0;
        std::atomic<bool> failed = false;
        /// Joined under `mutex_`, and left without it as a helper's last touch of the queue, so that `Run` may also
        /// watch it without the lock, and the last helper need not wait for the others that leave.
        std::atomic<size_t> helpers = 0;
        // Under `mutex_`:
        size_t vacancies = 0;
        /// Links among the queues that have vacancies, which are kept without allocating, since runs nest and start
        /// in any order.
        JobQueue* older = nullptr;
        JobQueue* newer = nullptr;
    };

    struct Worker {
        std::thread thread;
        /// The job that it takes first: 0 is the caller's.
        size_t preferred = 0;
        /// While it looks for jobs, `OpenBox()`, where a run may leave its queue, having counted the worker among its
        /// helpers; null while it does not look. It starts a cache line, which the worker reads as it looks.
        alignas(64) std::atomic<JobQueue*> box = nullptr;
        // Under `mutex_`:
        bool started = false;
        bool stop = false;
        bool finished = false;
    };

    /// What a worker's box holds while it is open and empty.
    static JobQueue* OpenBox();
    /// Leaves `queue` in the boxes of up to `helpers` workers that look for jobs, and counts them among its helpers.
    /// How many it reached. Under `mutex_`.
    size_t Hand(JobQueue& queue, size_t helpers);
    void Offer(JobQueue& queue);
    void Withdraw(JobQueue& queue);

    /// Whether a run offers jobs after the offer that `seen` counts, or leaves its queue in `worker`'s box, within the
    /// time that an idle worker looks for one before it sleeps.
    bool LookForOffer(uint64_t seen, const Worker& worker) const;

    /// Runs jobs of `queue`, among whose helpers `worker` is counted, leaves it, and then locks `lock` again.
    void Help(JobQueue& queue, const Worker& worker, std::unique_lock<std::mutex>& lock);

    void UpdateThreadCount();
    void SetWorkerCount(size_t count);
    void RunWorker(Worker& worker);

    const ObjectPtr<IEngineSettingsInternal> settings_ = GetEngineSettingsObject();
    uint32_t listenerId_ = 0;

    std::mutex mutex_;
    std::condition_variable workAvailable_;
    std::condition_variable helperLeft_;
    std::condition_variable workerStarted_;
    /// Oldest first, including those that were told to stop and are not yet joined.
    std::list<Worker> workers_;
    std::atomic<size_t> workerCount_ = 0;
    /// Counts the runs that offered jobs, so that a worker that has run out of them can look for the next without the
    /// lock for a moment before it sleeps. On a cache line of its own, which only an offer writes.
    struct alignas(64) OfferCount {
        std::atomic<uint64_t> value = 0;
    };
    OfferCount offers_;
    /// The passes that last, each a `Pass`; read by the workers that look for jobs, so on a line of its own too.
    struct alignas(64) PassCount {
        std::atomic<size_t> value = 0;
    };
    PassCount passes_;
    /// The queues that have vacancies, oldest first.
    JobQueue* firstQueue_ = nullptr;
    JobQueue* lastQueue_ = nullptr;
};

}  // namespace Brackenwold::Engine
