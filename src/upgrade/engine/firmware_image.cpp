#include "firmware_image.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace qvl::firmware {

namespace {

// Whether the code, followed by a NUL inside the buffer, starts at an offset below length.
bool HoldsCode(const std::vector<uint8_t>& buffer, std::size_t length, std::string_view code) {
    for (std::size_t at = 0; at < length && at + code.size() < buffer.size(); ++at)
        if (buffer[at + code.size()] == 0 &&
            std::memcmp(&buffer[at], code.data(), code.size()) == 0)
            return true;
    return false;
}

void SwapPairs(std::vector<uint8_t>& buffer) {
    for (std::size_t i = 0; i + 1 < IMAGE_SWAP_LENGTH; i += 2)
        std::swap(buffer[i], buffer[i + 1]);
}

} // namespace

std::string ModuleCode(std::string_view moduleName) {
    moduleName = moduleName.substr(0, MODULE_CODE_LENGTH);
    return std::string(moduleName.substr(0, moduleName.find('\0')));
}

bool IsValidModuleCode(std::string_view moduleCode) {
    return moduleCode.starts_with("QEV");
}

EImageCheck PrepareServedImage(const uint8_t* image, std::size_t length,
                               std::string_view moduleName, ServedImage& out) {
    const std::string code = ModuleCode(moduleName);
    if (!IsValidModuleCode(code))
        return EImageCheck::InvalidCode;
    if (length > IMAGE_MAX_LENGTH)
        return EImageCheck::TooLarge;
    // The checks work on the zero-filled buffer, so the byte after an image's end reads as NUL
    // and an odd image's last byte pairs with a zero in the swap.
    std::vector<uint8_t> buffer(IMAGE_MAX_LENGTH, 0);
    if (length)
        std::memcpy(buffer.data(), image, length);
    EMatch match = EMatch::AsStored;
    if (!HoldsCode(buffer, length, code)) {
        SwapPairs(buffer);
        if (!HoldsCode(buffer, length, code))
            return EImageCheck::NoMatch;
        match = EMatch::Swapped;
    }
    buffer.resize(length);
    out.match = match;
    out.bytes = std::move(buffer);
    return EImageCheck::Ok;
}

std::string ImageCheckMessage(EImageCheck result) {
    switch (result) {
    case EImageCheck::Ok:
        return {};
    case EImageCheck::InvalidCode:
        return "Invalid Firmware Code !!!";
    case EImageCheck::NoMatch:
        return "Invalid firmware Version !!!";
    case EImageCheck::Missing:
    case EImageCheck::Unreadable:
        return "Can not open the production firmware file !!";
    case EImageCheck::TooLarge:
        return "The production firmware file is larger than 200000 bytes !!";
    }
    return {};
}

bool ImageCheckUsesUpgradeErrorCaption(EImageCheck result) {
    return result == EImageCheck::InvalidCode || result == EImageCheck::NoMatch ||
           result == EImageCheck::TooLarge;
}

} // namespace qvl::firmware
