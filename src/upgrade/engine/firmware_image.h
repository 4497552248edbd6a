#pragma once
// The checks a production firmware image passes before a device is sent into its boot loader,
// and the form in which it is served. Pure code: bytes in, bytes out. The file on disk is
// only ever read (firmware_file.h); the served form lives in memory.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qvl::firmware {

inline constexpr std::size_t IMAGE_MAX_LENGTH = 200000;
inline constexpr std::size_t IMAGE_SWAP_LENGTH = 10240; // the span whose byte pairs are swapped
inline constexpr std::size_t MODULE_CODE_LENGTH = 12;

enum class EMatch {
    None = 0,
    AsStored = 1, // the module code stands in the image as stored
    Swapped = 2,  // it stands there only after the first 10240 bytes are swapped pairwise
};

enum class EImageCheck {
    Ok,
    InvalidCode, // module code does not begin with "QEV" (an empty name included)
    Unreadable,  // the file exists but cannot be read (firmware_file.h)
    Missing,     // no file at the path (firmware_file.h)
    TooLarge,    // more than IMAGE_MAX_LENGTH bytes
    NoMatch,     // module code in the image neither as stored nor swapped
};

struct ServedImage {
    EMatch match = EMatch::None;
    std::vector<uint8_t> bytes; // what goes on the wire: the image's length, code plainly in it
    // DATA packets of the transfer, the final short (maybe empty) one included: length / 512 + 1.
    uint16_t Blocks() const { return static_cast<uint16_t>(bytes.size() / 512 + 1); }
};

// The first 12 characters of the module name, up to its first NUL.
std::string ModuleCode(std::string_view moduleName);

// The code check alone: it runs before the file is read.
bool IsValidModuleCode(std::string_view moduleCode);

// All checks on the image's bytes, in order: code, size, match as stored, match swapped.
// On Ok, out holds the served form (the image as stored in state 1; in state 2 the swap of
// the zero-filled 200000-byte buffer, cut back to the image's length, so an odd image shorter
// than 10240 bytes is served as that swap gives it). image is never changed.
EImageCheck PrepareServedImage(const uint8_t* image, std::size_t length,
                               std::string_view moduleName, ServedImage& out);

// The texts the window shows for a refusal (caption "UPGRADE ERROR" for InvalidCode and
// NoMatch, the application's title for the others); empty for Ok.
std::string ImageCheckMessage(EImageCheck result);
bool ImageCheckUsesUpgradeErrorCaption(EImageCheck result);

} // namespace qvl::firmware
