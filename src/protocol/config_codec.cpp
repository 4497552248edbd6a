#include "protocol/config_codec.h"

namespace qvl::protocol {

DecodeOutcome DecodeConfigReply(const uint8_t*, int, NetworkPageValues&, SerialPageValues&, int&) {
    return {};
}

std::string ConfigItemText(int, const NetworkPageValues&, const SerialPageValues&) {
    return {};
}

void EncodeConfigItem(uint8_t*, int, std::string_view, const uint8_t*, int&) {}

} // namespace qvl::protocol
