#include "engine/cpu/job_manager.h"

#include <algorithm>
#include <bit>
#include <chrono>

#include "core/exception_barrier.h"
#include "core/global_mutex.h"
#include "engine/float_mode.h"

namespace Brackenwold::Engine {
namespace {

/// How long `Run` looks for its last helper to leave before it sleeps.
constexpr std::chrono::microseconds kLastHelperWait{200};
constexpr int kLooksPerClockRead = 64;
/// How often `LockSpinning` tries the mutex before it waits for it: some microseconds.
constexpr int kLooksForMutex = 256;
/// How long a worker that has run out of jobs looks for the next run's before it sleeps. A worker that slept takes some
/// 10 to 20 microseconds to wake.
constexpr std::chrono::microseconds kIdleWait{50};
/// How much longer it looks while a pass over an execution graph lasts, in which the calling thread may run small
/// operations alone for longer than `kIdleWait` between two that offer jobs. Once no pass lasts, it looks for
/// `kIdleWait` more, since a pass often follows another at once.
constexpr std::chrono::microseconds kPassIdleWait{1000};

void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

using Clock = std::chrono::steady_clock;

/// Looks for `found()` to hold, without sleeping, until the time that `until(now)` gives whenever it reads the clock.
/// Whether it does.
template <class Found, class Until>
bool LookUntil(Found found, Until until) {
    for (int look = 1; !found(); ++look) {
        if (look % kLooksPerClockRead == 0) {
            const auto now = Clock::now();
            if (now >= until(now)) {
                return found();
            }
        }
        Pause();
    }
    return true;
}

/// Looks for `found()` to hold for up to `time`, without sleeping. Whether it does.
template <class Found>
bool LookFor(std::chrono::microseconds time, Found found) {
    const auto until = Clock::now() + time;
    return LookUntil(found, [until](Clock::time_point) { return until; });
}

/// Locks `lock`, trying for a moment first. The mutex is held only for the few steps of an offer, a join or a leave,
/// and a thread that waits for it in the kernel takes microseconds to wake: with several workers joining a run at
/// once, that would delay their start.
void LockSpinning(std::unique_lock<std::mutex>& lock) {
    for (int look = 0; look < kLooksForMutex; ++look) {
        if (lock.try_lock()) {
            return;
        }
        Pause();
    }
    lock.lock();
}

/// A `std::scoped_lock` that locks with `LockSpinning`.
class SpinningLock {
public:
    explicit SpinningLock(std::mutex& mutex) : lock_(mutex, std::defer_lock) { LockSpinning(lock_); }

private:
    std::unique_lock<std::mutex> lock_;
};

}  // namespace

JobManager::JobManager() {
    const std::scoped_lock lock(GlobalMutex());
    listenerId_ =
        settings_->AddListener(EngineSettingType::ThreadCount, [this](EngineSettingType) { UpdateThreadCount(); });
    UpdateThreadCount();
}

JobManager::~JobManager() {
    settings_->RemoveListener(EngineSettingType::ThreadCount, listenerId_);
    SetWorkerCount(0);
    // No context is left, so no worker is in a job.
    for (Worker& worker : workers_) {
        worker.thread.join();
    }
}

bool JobManager::Run(const IJobs& jobs, size_t count, size_t helpers) {
    JobQueue queue{jobs, count};
    helpers = IsInsideLogHandler() ? 0 : std::min(helpers, GetWorkerCount());
    // The places left for workers that do not look for jobs now.
    size_t vacancies = 0;
    if (helpers > 0) {
        {
            const SpinningLock lock(mutex_);
            vacancies = helpers - Hand(queue, helpers);
            queue.vacancies = vacancies;
            if (vacancies > 0) {
                Offer(queue);
            }
        }
        // Only now, so that the workers that look for it do not find the mutex still held.
        if (vacancies > 0) {
            offers_.value.fetch_add(1, std::memory_order_release);
        }
    }
    // One call wakes them all, where a call for each helper would keep the caller from its own share.
    if (vacancies > 1) {
        workAvailable_.notify_all();
    } else if (vacancies == 1) {
        workAvailable_.notify_one();
    }
    queue.Drain(0);
    if (helpers > 0) {
        std::unique_lock lock(mutex_, std::defer_lock);
        LockSpinning(lock);
        Withdraw(queue);
        lock.unlock();
        // The helpers that joined are at work, and waking from sleep takes longer than many a job: look for a moment
        // before sleeping.
        if (!LookFor(kLastHelperWait, [&] { return queue.helpers.load(std::memory_order_acquire) == 0; })) {
            lock.lock();
            helperLeft_.wait(lock, [&] { return queue.helpers.load(std::memory_order_acquire) == 0; });
        }
    }
    return !queue.failed;
}

JobManager::JobQueue* JobManager::OpenBox() {
    // Any address that no queue has.
    static constinit char open = 0;
    return reinterpret_cast<JobQueue*>(&open);
}

size_t JobManager::Hand(JobQueue& queue, size_t helpers) {
    size_t handed = 0;
    for (auto worker = workers_.begin(); worker != workers_.end() && handed < helpers; ++worker) {
        JobQueue* open = OpenBox();
        // Read first, so that the box of a worker at work is not taken from its cache.
        if (!worker->stop && worker->box.load(std::memory_order_relaxed) == open &&
            worker->box.compare_exchange_strong(open, &queue, std::memory_order_acq_rel)) {
            // The worker leaves under `mutex_`, which this holds.
            ++queue.helpers;
            ++handed;
        }
    }
    return handed;
}

void JobManager::Offer(JobQueue& queue) {
    queue.older = lastQueue_;
    queue.newer = nullptr;
    (lastQueue_ ? lastQueue_->newer : firstQueue_) = &queue;
    lastQueue_ = &queue;
}

void JobManager::Withdraw(JobQueue& queue) {
    if (!queue.older && firstQueue_ != &queue) {
        return;  // Already full.
    }
    (queue.older ? queue.older->newer : firstQueue_) = queue.newer;
    (queue.newer ? queue.newer->older : lastQueue_) = queue.older;
    queue.older = queue.newer = nullptr;
}

void JobManager::JobQueue::Drain(size_t preferred) {
    if (count > kMarkedJobs) {
        for (size_t index = next++; index < count; index = next++) {
            Run(index);
        }
        return;
    }
    const uint64_t all = count == kMarkedJobs ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
    const auto take = [&](size_t index) {
        const uint64_t bit = uint64_t{1} << index;
        return (taken.fetch_or(bit, std::memory_order_relaxed) & bit) == 0;
    };
    if (preferred < count && take(preferred)) {
        Run(preferred);
    }
    for (uint64_t free = all & ~taken.load(std::memory_order_relaxed); free != 0;
         free = all & ~taken.load(std::memory_order_relaxed)) {
        const auto index = static_cast<size_t>(std::countr_zero(free));
        if (take(index)) {
            Run(index);
        }
    }
}

void JobManager::JobQueue::Run(size_t index) {
    if (!jobs.RunJob(index)) {
        failed = true;
    }
}

void JobManager::UpdateThreadCount() {
    const int32_t setting = settings_->GetSettings().ThreadCount;
    // If the system refuses a thread, those already started do the work.
    Guard([&] { SetWorkerCount(setting > 1 ? setting : 0); });
}

void JobManager::SetWorkerCount(size_t count) {
    std::unique_lock lock(mutex_);
    for (auto worker = workers_.begin(); worker != workers_.end();) {
        if (worker->finished) {
            worker->thread.join();
            worker = workers_.erase(worker);
            continue;
        }
        if (!worker->stop && workerCount_ > count) {
            worker->stop = true;
            --workerCount_;
        }
        ++worker;
    }
    workAvailable_.notify_all();

    for (; workerCount_ < count; ++workerCount_) {
        std::list<Worker> started(1);
        started.front().preferred = workerCount_ + 1;
        started.front().thread = std::thread(&JobManager::RunWorker, this, std::ref(started.front()));
        workers_.splice(workers_.end(), started);
    }
    // A thread's start may allocate; let it do so now rather than in some later run.
    workerStarted_.wait(lock, [&] { return std::ranges::all_of(workers_, [](const Worker& w) { return w.started; }); });
}

void JobManager::Help(JobQueue& queue, const Worker& worker, std::unique_lock<std::mutex>& lock) {
    queue.Drain(worker.preferred);
    // It leaves before it locks, so that the last helper need not wait for each one that leaves before it. The queue
    // may be gone once it is left; a `Run` that sleeps for its helpers looks at their count under the lock, which the
    // last one takes before it wakes the run.
    const bool isLast = queue.helpers.fetch_sub(1, std::memory_order_release) == 1;
    LockSpinning(lock);
    if (isLast) {
        helperLeft_.notify_all();
    }
}

bool JobManager::LookForOffer(uint64_t seen, const Worker& worker) const {
    const auto start = Clock::now();
    const auto latest = start + kIdleWait + kPassIdleWait;
    auto until = start + kIdleWait;
    return LookUntil(
        [&] {
            return offers_.value.load(std::memory_order_acquire) != seen ||
                   worker.box.load(std::memory_order_relaxed) != OpenBox();
        },
        [&](Clock::time_point now) {
            if (passes_.value.load(std::memory_order_relaxed) > 0) {
                until = std::max(until, std::min(now + kIdleWait, latest));
            }
            return until;
        });
}

void JobManager::RunWorker(Worker& worker) {
    const ScopedFloatMode mode;
    std::unique_lock lock(mutex_);
    worker.started = true;
    workerStarted_.notify_all();
    while (true) {
        // An offer whose vacancies the others took first leaves it looking for the next.
        while (!worker.stop && !firstQueue_) {
            const uint64_t seen = offers_.value.load(std::memory_order_relaxed);
            lock.unlock();
            worker.box.store(OpenBox(), std::memory_order_seq_cst);
            const bool offered = LookForOffer(seen, worker);
            // A run that left its queue here counted this worker among its helpers.
            if (JobQueue* handed = worker.box.exchange(nullptr, std::memory_order_acq_rel); handed != OpenBox()) {
                Help(*handed, worker, lock);
                continue;
            }
            LockSpinning(lock);
            if (!offered) {
                break;
            }
        }
        workAvailable_.wait(lock, [&] { return worker.stop || firstQueue_; });
        if (worker.stop) {
            break;
        }
        JobQueue& queue = *firstQueue_;
        ++queue.helpers;
        if (--queue.vacancies == 0) {
            Withdraw(queue);
        }
        lock.unlock();
        Help(queue, worker, lock);
    }
    worker.finished = true;
}

}  // namespace Brackenwold::Engine
