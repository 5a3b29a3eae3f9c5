#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace Brackenwold {

/// The names of an enumeration's values, from 0 upward.
using EnumNames = std::span<const std::string_view>;

/// The value that a name outside the table gives.
inline constexpr uint8_t kUnknownEnumValue = 255;

/// The position of `name` among `names`, whatever its letter case, or `kUnknownEnumValue`.
uint8_t MatchEnumName(std::string_view name, EnumNames names);

/// The name of `value` for a log line; its number when it has none.
template <class Enum>
std::string EnumName(Enum value, EnumNames names) {
    const auto index = static_cast<size_t>(value);
    return index < names.size() ? std::string(names[index]) : std::to_string(index);
}

inline constexpr std::string_view kActivationTypeNames[] = {
    "None",    "Sigmoid", "Tanh", "Relu",     "Relu6",     "LeakyRelu",
    "Softmax", "Elu",     "Selu", "Softplus", "Normalize", "NormalizeAllowSmallLengths",
};

}  // namespace Brackenwold
