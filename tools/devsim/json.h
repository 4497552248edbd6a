#pragma once
// A small JSON writer for the event lines and the state file. Commas and nesting are
// tracked here so that callers only name keys and values.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qvl::devsim {

class CJsonWriter {
public:
    CJsonWriter& BeginObject(std::string_view key = {});
    CJsonWriter& EndObject();
    CJsonWriter& BeginArray(std::string_view key = {});
    CJsonWriter& EndArray();

    CJsonWriter& Field(std::string_view key, std::string_view value);
    CJsonWriter& Field(std::string_view key, const char* value) {
        return Field(key, std::string_view(value));
    }
    CJsonWriter& Field(std::string_view key, const std::string& value) {
        return Field(key, std::string_view(value));
    }
    CJsonWriter& Field(std::string_view key, long long value);
    CJsonWriter& Field(std::string_view key, int value) {
        return Field(key, static_cast<long long>(value));
    }
    CJsonWriter& Field(std::string_view key, unsigned value) {
        return Field(key, static_cast<long long>(value));
    }
    CJsonWriter& Field(std::string_view key, long value) {
        return Field(key, static_cast<long long>(value));
    }
    CJsonWriter& Field(std::string_view key, unsigned long value) {
        return Field(key, static_cast<long long>(value));
    }
    CJsonWriter& Field(std::string_view key, double value);
    CJsonWriter& Field(std::string_view key, bool value);
    CJsonWriter& Null(std::string_view key);

    // Array elements.
    CJsonWriter& Value(std::string_view value);
    CJsonWriter& Value(long long value);

    const std::string& Text() const { return m_str; }

    static std::string Quote(std::string_view text);

private:
    void Key(std::string_view key);

    std::string m_str;
    std::vector<bool> m_bFirst; // per open container: nothing written into it yet
};

} // namespace qvl::devsim
