#pragma once

#include <optional>
#include <string>
#include <vector>

namespace Json {
class Value;
}

namespace Brackenwold {

/// A view of a value in a parsed JSON document, on which no question is an error. `null` counts as absent.
class JsonValue {
public:
    JsonValue() = default;
    explicit JsonValue(const Json::Value& value);

    bool IsPresent() const { return value_ != nullptr; }
    bool IsObject() const;
    bool IsArray() const;

    /// Absent unless this is an object with that member.
    JsonValue operator[](const char* key) const;
    /// None unless this is an array.
    std::vector<JsonValue> Elements() const;

    /// The value if it has that type: `bool`, `int32_t` (4.0 is one), `float` (any number) or `const char*`, which
    /// the document owns.
    template <class T>
    std::optional<T> As() const;

    /// The value converted loosely to `bool`, `int32_t`, `float` or `std::string`: numbers and truth values
    /// stand for each other and have a text, a fraction is cut off, and an absent value is zero or empty. Nothing for
    /// an array, an object, a number out of range, or a string where none is wanted.
    template <class T>
    std::optional<T> To() const;

    /// The value as JSON text.
    std::string Print() const;

private:
    const Json::Value* value_ = nullptr;
};

}  // namespace Brackenwold
