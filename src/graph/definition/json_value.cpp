#include "graph/definition/json_value.h"

#include <json/value.h>
#include <json/writer.h>

#include <cstdint>
#include <limits>
#include <type_traits>

namespace Brackenwold {

JsonValue::JsonValue(const Json::Value& value) : value_(value.isNull() ? nullptr : &value) {}

bool JsonValue::IsObject() const {
    return value_ && value_->isObject();
}

bool JsonValue::IsArray() const {
    return value_ && value_->isArray();
}

JsonValue JsonValue::operator[](const char* key) const {
    return IsObject() ? JsonValue((*value_)[key]) : JsonValue();
}

std::vector<JsonValue> JsonValue::Elements() const {
    std::vector<JsonValue> elements;
    if (IsArray()) {
        for (const Json::Value& element : *value_) {
            elements.emplace_back(element);
        }
    }
    return elements;
}

template <class T>
std::optional<T> JsonValue::As() const {
    if (!value_) {
        return std::nullopt;
    }
    if constexpr (std::is_same_v<T, const char*>) {
        return value_->isString() ? std::optional(value_->asCString()) : std::nullopt;
    } else if constexpr (std::is_same_v<T, bool>) {
        return value_->isBool() ? To<T>() : std::nullopt;
    } else if constexpr (std::is_same_v<T, int32_t>) {
        return value_->isInt() ? To<T>() : std::nullopt;
    } else {
        return value_->isNumeric() ? To<T>() : std::nullopt;
    }
}

template <class T>
std::optional<T> JsonValue::To() const {
    if (!value_) {
        return T{};
    }
    if (IsArray() || IsObject()) {
        return std::nullopt;
    }
    if constexpr (std::is_same_v<T, std::string>) {
        return value_->asString();
    } else if (value_->isString()) {
        return std::nullopt;
    } else if constexpr (std::is_same_v<T, bool>) {
        return value_->asBool();
    } else if constexpr (std::is_same_v<T, float>) {
        return value_->asFloat();
    } else {
        const double number = value_->asDouble();
        const bool fits = number >= std::numeric_limits<T>::min() && number <= std::numeric_limits<T>::max();
        return fits ? std::optional(static_cast<T>(number)) : std::nullopt;
    }
}

template std::optional<bool> JsonValue::As() const;
template std::optional<int32_t> JsonValue::As() const;
template std::optional<float> JsonValue::As() const;
template std::optional<const char*> JsonValue::As() const;

template std::optional<bool> JsonValue::To() const;
template std::optional<int32_t> JsonValue::To() const;
template std::optional<float> JsonValue::To() const;
template std::optional<std::string> JsonValue::To() const;

std::string JsonValue::Print() const {
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    return Json::writeString(writer, value_ ? *value_ : Json::Value::nullSingleton());
}

}  // namespace Brackenwold
