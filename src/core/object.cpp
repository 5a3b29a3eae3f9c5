/*
 * Counts references and numbers objects. The `Release` that takes the count from 1 to 0 passes the
 * object to `ObjectFactory::Destroy`, while `TryAddRef` refuses an object whose count has already
 * reached 0.
 */
#include "core/object.h"

#include <exception>

#include "core/object_factory.h"
#include "core/report.h"

namespace Brackenwold {
namespace {

// Starts at 1 because `WeakPtr` uses 0 for no object.
constinit std::atomic<ObjectId> nextObjectId = 1;

}  // namespace

uint32_t HashString(const char* text) {
    return text ? Detail::MurmurHash2(text) : 0;
}

ObjectId NewObjectId() {
    return nextObjectId.fetch_add(1, std::memory_order_relaxed);
}

Object::Object() : id_(NewObjectId()) {}

Object::~Object() {
    // A constructor that throws unwinds with the first reference still counted.
    if (GetRefCount() != 0 && std::uncaught_exceptions() == 0) {
        Report(LogLevel::Error) << "~Object() - References still alive.";
    }
}

void Object::Release() {
    // Acquire-release order makes the other owners' earlier writes visible to the thread that
    // deletes.
    const int32_t before = refCount_.fetch_sub(1, std::memory_order_acq_rel);
    if (before == 1) {
        ObjectFactory::Destroy(this);
    } else if (before < 1) {
        Report(LogLevel::Error) << "Object::Release() - Negative ref count.";
    }
}

bool Object::TryAddRef() {
    int32_t count = GetRefCount();
    // A failed exchange reloads `count`, so zero is tested again before each retry.
    while (count > 0 && !refCount_.compare_exchange_weak(count, count + 1, std::memory_order_acquire)) {
    }
    return count > 0;
}

}  // namespace Brackenwold
