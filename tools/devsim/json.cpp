/*
 * Builds JSON text by appending to one string, guided by a stack holding one flag per open
 * container. Begin, Field, Null and Value calls go through Key first, which writes the comma and
 * the name, and then append their own text. Begin and End calls must pair up: End pops the stack
 * without looking, and nothing here checks the nesting or whether a name is due.
 */
#include "json.h"

#include <cmath>
#include <cstdio>

namespace qvl::devsim {

std::string CJsonWriter::Quote(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || c >= 0x7F) {
                // Device names are raw bytes; keep the output plain ASCII and valid.
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
    return out;
}

// The container's first entry only clears its flag; later ones get a comma. An empty key writes no
// name, which is how array elements pass through.
void CJsonWriter::Key(std::string_view key) {
    if (!m_bFirst.empty()) {
        if (!m_bFirst.back())
            m_str += ',';
        m_bFirst.back() = false;
    }
    if (!key.empty()) {
        m_str += Quote(key);
        m_str += ':';
    }
}

CJsonWriter& CJsonWriter::BeginObject(std::string_view key) {
    Key(key);
    m_str += '{';
    // Pushed after Key, so the comma before this container was decided by the parent's flag.
    m_bFirst.push_back(true);
    return *this;
}

CJsonWriter& CJsonWriter::EndObject() {
    m_str += '}';
    m_bFirst.pop_back();
    return *this;
}

CJsonWriter& CJsonWriter::BeginArray(std::string_view key) {
    Key(key);
    m_str += '[';
    m_bFirst.push_back(true);
    return *this;
}

CJsonWriter& CJsonWriter::EndArray() {
    m_str += ']';
    m_bFirst.pop_back();
    return *this;
}

CJsonWriter& CJsonWriter::Field(std::string_view key, std::string_view value) {
    Key(key);
    m_str += Quote(value);
    return *this;
}

CJsonWriter& CJsonWriter::Field(std::string_view key, long long value) {
    Key(key);
    m_str += std::to_string(value);
    return *this;
}

CJsonWriter& CJsonWriter::Field(std::string_view key, double value) {
    Key(key);
    // JSON has no way to write NaN or infinity.
    if (!std::isfinite(value)) {
        m_str += "null";
        return *this;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    m_str += text;
    return *this;
}

CJsonWriter& CJsonWriter::Field(std::string_view key, bool value) {
    Key(key);
    m_str += value ? "true" : "false";
    return *this;
}

CJsonWriter& CJsonWriter::Null(std::string_view key) {
    Key(key);
    m_str += "null";
    return *this;
}

CJsonWriter& CJsonWriter::Value(std::string_view value) {
    Key({});
    m_str += Quote(value);
    return *this;
}

CJsonWriter& CJsonWriter::Value(long long value) {
    Key({});
    m_str += std::to_string(value);
    return *this;
}

} // namespace qvl::devsim
