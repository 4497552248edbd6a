#include "ops/upgrade_setup.h"

#include "platform/async_socket.h"
#include "platform/file_io.h"

namespace qvl::ops {

using namespace qvl::firmware;
using namespace qvl::protocol;

FirmwareRunRequest UpgradeRunRequest(const UpgradeTarget& target, UpgradeImage image,
                                     const QString& host) {
    FirmwareRunRequest r;
    r.image = std::move(image.served);
    r.imagePath = NativePath(image.path);
    r.bootFile = image.path.toUtf8().toStdString();
    r.moduleName = std::move(image.moduleName);
    r.addresses.clientIp = target.clientIp;
    r.addresses.serverIp = InetAddr(host);
    r.mac = target.mac;
    r.hostAddress = host;
    return r;
}

UpgradeRequestBytes UpgradeRequest(const UpgradeTarget& target) {
    UpgradeRequestBytes bytes{};
    if (target.mac)
        BuildIdentificationRequest(bytes.data(), MSG_UPGRADE_REQUEST, target.name,
                                   target.mac->data());
    else
        BuildIdentificationRequest(bytes.data(), MSG_UPGRADE_REQUEST, BOOT_LOADER_NAME,
                                   BOOT_LOADER_MAC);
    return bytes;
}

FleetJob FleetUpgradeJob(const UpgradeTarget& target, std::shared_ptr<const ServedImage> image,
                         const QString& path, const QString& host) {
    FleetJob job;
    job.image = std::move(image);
    job.bootFile = path.toUtf8().toStdString();
    job.addresses.clientIp = target.clientIp;
    job.addresses.serverIp = InetAddr(host);
    job.mac = target.mac;
    return job;
}

std::optional<UpgradeRequestBytes> MakeUpgrade(CFirmwareDriver& driver, const UpgradeTarget& target,
                                               UpgradeImage image, const QString& host) {
    // The run's ports first: a device is never sent into a boot loader that nobody serves.
    if (!driver.Start(UpgradeRunRequest(target, std::move(image), host)))
        return std::nullopt;
    return UpgradeRequest(target);
}

} // namespace qvl::ops
