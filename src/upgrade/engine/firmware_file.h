#pragma once
// Reading a production firmware file: the one place the engine touches the disk, and only to
// read. Kept apart from the pure checks of firmware_image.h.

#include "firmware_image.h"

#include <string>
#include <vector>

namespace qvl::firmware {

// Reads the whole file, up to one byte more than IMAGE_MAX_LENGTH so that an oversized image
// is told apart. Returns Ok, Missing, Unreadable or TooLarge.
EImageCheck ReadImageFile(const std::string& path, std::vector<uint8_t>& bytes);

// The code check, then ReadImageFile, then PrepareServedImage: everything the window runs
// after its confirmations and before the upgrade request is sent.
EImageCheck LoadServedImage(const std::string& path, std::string_view moduleName, ServedImage& out);

} // namespace qvl::firmware
