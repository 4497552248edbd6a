#include "protocol/operation_waits.h"

#include "protocol/message.h"

namespace qvl::protocol {

bool IsReplyOfType(const uint8_t* bytes, int length, uint8_t type) {
    return length >= 0 && MessageType(bytes) == type;
}

StatusPoll StatusPollOutcome(const uint8_t* bytes, int length) {
    if (!IsReplyOfType(bytes, length, MSG_DEVICE_INFO))
        return StatusPoll::NoAnswer;
    return bytes[CONNECTION_STATE_OFFSET] == 0 ? StatusPoll::Idle : StatusPoll::Busy;
}

} // namespace qvl::protocol
