#pragma once
// One upgrade as both front ends set it up: the firmware run's request and the upgrade request
// datagram, built from the same facts, and the run started, with every port of it bound,
// before that datagram may be sent.
//
//   std::optional<UpgradeRequestBytes> r = MakeUpgrade(driver, target, std::move(image), host);
//   if (r) send *r to the device, UDP 25124; else send nothing (the sink has had the message)
//
// Several devices at once: a FleetUpgradeJob each into one CFleetDriver, and each device's
// UpgradeRequest sent when the driver launches it (its ports are bound by then).

#include "protocol/message.h"
#include "upgrade/driver/firmware_driver.h"
#include "upgrade/engine/fleet_run.h"

#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace qvl::ops {

// The device to upgrade. With a MAC, a listed device: the request carries its name and MAC,
// and only its BOOTP requests are answered. Without, a boot loader that already waits: the
// request carries "QVL1" and 00-00-00-00-00-01, and any boot loader's request is answered.
struct UpgradeTarget {
    uint32_t clientIp = 0xFFFFFFFFu; // network order: the address the BOOTP reply gives
    std::string name;                // the listed name's bytes (cut to 16); unused without mac
    std::optional<qvl::firmware::MacAddress> mac;
};

// The image, checked against the device's module code (LoadServedImage) before anything else;
// left empty, the run loads path and checks it against moduleName when it starts.
struct UpgradeImage {
    std::optional<qvl::firmware::ServedImage> served;
    QString path; // as the user gave it: the boot file the BOOTP reply names (UTF-8)
    std::string moduleName;
};

using UpgradeRequestBytes = std::array<uint8_t, qvl::protocol::REQUEST_LENGTH>;

// The two halves, without starting anything. host: the PC's address the image is served
// from, dotted; the interface that holds it carries the run.
qvl::firmware::FirmwareRunRequest UpgradeRunRequest(const UpgradeTarget& target, UpgradeImage image,
                                                    const QString& host);
UpgradeRequestBytes UpgradeRequest(const UpgradeTarget& target);

// One device of a fleet upgrade (upgrade/driver/fleet_driver.h): its run's job, with the
// image already checked against its module code (devices with one image share it). The target
// must have its MAC.
qvl::firmware::FleetJob FleetUpgradeJob(const UpgradeTarget& target,
                                        std::shared_ptr<const qvl::firmware::ServedImage> image,
                                        const QString& path, const QString& host);

// Starts the run on driver: ports 67, 69 and the transfer port are bound before it returns.
// Returns the upgrade request to send; nothing when a port could not be bound, the driver's
// sink then has had the message (with its reason) and the end, and nothing may be sent.
std::optional<UpgradeRequestBytes> MakeUpgrade(qvl::firmware::CFirmwareDriver& driver,
                                               const UpgradeTarget& target, UpgradeImage image,
                                               const QString& host);

} // namespace qvl::ops
