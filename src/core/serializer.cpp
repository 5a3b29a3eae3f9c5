/*
 * Stores and restores a record's version; a stream failure shows in the buffer's status, not in
 * these results.
 */
#include "core/serializer.h"

namespace Brackenwold {

ResultCode Serializer::Serialize() {
    buffer_.Write(version_);
    return ResultCode::Success;
}

ResultCode Serializer::Deserialize() {
    version_ = buffer_.Read<uint32_t>();
    return ResultCode::Success;
}

}  // namespace Brackenwold
