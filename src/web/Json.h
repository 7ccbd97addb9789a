#pragma once
// Writing JSON text: the API's answers (strings quoted by pt::jsonString).

#include "common/JsonText.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace pt::web {

/// Builds one JSON value. Commas between members and items are placed by the writer.
class JsonWriter {
public:
    JsonWriter& beginObject();
    JsonWriter& endObject();
    JsonWriter& beginArray();
    JsonWriter& endArray();
    /// A member's name inside an object; its value follows.
    JsonWriter& key(std::string_view name);
    JsonWriter& value(std::string_view text);
    JsonWriter& value(const char* text) { return value(std::string_view(text)); }
    JsonWriter& value(std::int64_t number);
    JsonWriter& boolean(bool flag);
    JsonWriter& null();

    const std::string& text() const { return m_out; }
    std::string take() { return std::move(m_out); }

private:
    void separate();
    std::string m_out;
    bool m_first = true; // nothing written yet at this level
    bool m_afterKey = false;
};

} // namespace pt::web
