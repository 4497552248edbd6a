#include "cli/command_table.h"

#include "cli/cli_console.h"
#include "cli/cli_results.h"
#include "cli/commands/apply_device.h"
#include "cli/commands/parallel_apply.h"
#include "cli/provision_plan.h"
#include "platform/file_io.h"
#include "protocol/ipv4_text.h"

#include <QDir>
#include <QFileInfo>

#include <map>
#include <memory>
#include <optional>

using namespace qvl::protocol;

namespace qvlctl {

namespace {

const char HELP[] =
    "usage: qvlctl provision PLAN.csv [--template FILE] [--keep-going] [--check] [--diff]\n"
    "                        [--json] [--force] [--password-file FILE]\n"
    "                        [--broadcast [ADDR] | --multicast [GROUP] | --range RANGE]\n"
    "                        [--wait-ms N] [--jobs N]\n"
    "\n"
    "Configures a fleet from a plan: a CSV file (RFC 4180: fields in double quotes may hold\n"
    "commas, quotes doubled and line ends; lines end in CR LF or LF; UTF-8, else Latin-1)\n"
    "whose header row names the columns. 'mac' picks the device; every other column is an\n"
    "item, by its name as show lists them (device_name, dhcp, server_static_listening_ip,\n"
    "...), and sets it; an empty cell leaves it. An optional 'template' column, else\n"
    "--template FILE, names a settings file that gives the rest (a cell's path relative to\n"
    "the plan's folder); without one a device keeps the rest of its configuration.\n"
    "\n"
    "One search finds the fleet (by the method given, broadcast unless told). Every row is\n"
    "checked whole before anything is sent, as apply checks: a row that is not one (a value\n"
    "outside what its item accepts, a name a device cannot store, no MAC, a MAC or a static\n"
    "IP of another row) is refused with its line number, and then nothing is sent unless\n"
    "--keep-going applies the good rows. Each row is then applied as apply applies a file,\n"
    "one device after another: one result line a row, in the plan's order (refused, skipped\n"
    "when another row was refused, not-found, then apply's results).\n"
    "\n"
    "  --template FILE    the settings file of the rows without a template cell\n"
    "  --keep-going       apply the good rows although others are refused\n"
    "  --jobs N           up to N devices in flight at once on one socket, as apply --jobs\n"
    "                     (1: one device after another)\n"
    "  --check, --diff, --json, --force, --password-file  as for apply\n"
    "  --broadcast [ADDR], --multicast [GROUP], --range RANGE, --wait-ms N\n"
    "                     the search, as for search\n"
    "\n"
    "exit status: 0 every row applied or unchanged, 2 a row refused, 1 a device failed,\n"
    "3 a device not found, 4 network; the first of 4, 2, 1, 3 that holds.\n";

// The exit status of a run: a network failure first, then a refusal, a device, a missing one.
int Worse(int nSoFar, int nCode) {
    const auto rank = [](int n) {
        switch (n) {
        case EXIT_NETWORK:
            return 4;
        case EXIT_USAGE:
            return 3;
        case EXIT_DEVICE:
            return 2;
        case EXIT_NO_ANSWER:
            return 1;
        default:
            return 0;
        }
    };
    return rank(nCode) > rank(nSoFar) ? nCode : nSoFar;
}

// The settings files of a plan, each read once.
class CTemplates {
public:
    explicit CTemplates(QString planFolder) : m_strFolder(std::move(planFolder)) {}

    // The file's values; null with why when it is no settings file.
    const qvl::setup::SettingsFileValues* Get(const QString& path, QString& why) {
        const QString strPath =
            QFileInfo(path).isAbsolute() ? path : m_strFolder + QLatin1Char('/') + path;
        auto it = m_files.find(strPath);
        if (it == m_files.end()) {
            Entry entry;
            entry.m_bOk = ReadSettingsValues(strPath, entry.m_values, entry.m_strWhy);
            it = m_files.emplace(strPath, std::move(entry)).first;
        }
        why = it->second.m_strWhy;
        return it->second.m_bOk ? &it->second.m_values : nullptr;
    }

private:
    struct Entry {
        bool m_bOk = false;
        qvl::setup::SettingsFileValues m_values;
        QString m_strWhy;
    };
    QString m_strFolder;
    std::map<QString, Entry> m_files;
};

// A row with its device and what apply takes for it.
struct RowWork {
    const PlanRow* m_pRow = nullptr;
    const FoundDevice* m_pDevice = nullptr;
    ApplyRequest m_request;
    QString m_strTemplate;
    DeviceResult m_result; // set for a row that is not applied
    bool m_bDone = false;  // m_result is its result
};

const qvl::setup::SettingsFileValues NO_FILE{};

int RunProvision(CliContext& context) {
    const CliOptions& options = context.m_options;
    QByteArray data;
    QString strWhy;
    switch (ReadFileWhole(options.m_strFile, PLAN_MAX_BYTES, data, strWhy)) {
    case FileReadResult::Ok:
        break;
    case FileReadResult::TooLarge:
        Complain(QStringLiteral("provision: %1: larger than %2 bytes; nothing sent")
                     .arg(options.m_strFile)
                     .arg(PLAN_MAX_BYTES));
        return EXIT_USAGE;
    case FileReadResult::OpenFailed:
    case FileReadResult::ReadFailed:
        Complain(QStringLiteral("provision: %1: %2; nothing sent").arg(options.m_strFile, strWhy));
        return EXIT_USAGE;
    }
    std::vector<PlanRow> rows;
    QString strError;
    if (!ReadPlan(std::string_view(data.constData(), std::size_t(data.size())), rows, strError)) {
        Complain(
            QStringLiteral("provision: %1: %2; nothing sent").arg(options.m_strFile, strError));
        return EXIT_USAGE;
    }
    if (rows.empty()) {
        Complain(QStringLiteral("provision: %1: no rows").arg(options.m_strFile));
        return EXIT_DONE;
    }

    // The fleet, with one search.
    std::vector<FoundDevice> found;
    if (const int nCode = SearchForMacs(context, found); nCode != EXIT_DONE) {
        // Every row still gets its result.
        for (const PlanRow& row : rows) {
            DeviceResult result;
            result.m_nLine = row.m_nLine;
            result.m_strMac = row.m_strMac;
            result.m_strResult = QLatin1String(result::FAILED);
            result.m_strReason =
                QStringLiteral("line %1: nothing sent: the search failed").arg(row.m_nLine);
            Report(options, result);
        }
        return nCode;
    }

    CTemplates templates(QFileInfo(options.m_strFile).absolutePath());
    const QString strOptionTemplate = options.m_strTemplate.isEmpty()
                                          ? QString()
                                          : QFileInfo(options.m_strTemplate).absoluteFilePath();
    std::vector<RowWork> work(rows.size());
    std::map<QString, int> staticIpLines; // the static IP a row gives, to the row's line
    int nRefused = 0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const PlanRow& row = rows[r];
        RowWork& w = work[r];
        w.m_pRow = &row;
        DeviceResult& result = w.m_result;
        result.m_nLine = row.m_nLine;
        result.m_strMac = row.m_strMac;
        const auto refuse = [&](const QString& why) {
            result.m_strResult = QLatin1String(result::REFUSED);
            result.m_strReason =
                QStringLiteral("line %1: %2; nothing sent").arg(row.m_nLine).arg(why);
            w.m_bDone = true;
            ++nRefused;
        };
        w.m_pDevice = row.m_strMac.isEmpty() ? nullptr : FindByMac(found, row.m_strMac);
        if (w.m_pDevice)
            result.m_strAddress = w.m_pDevice->m_strIp;
        if (!row.m_refusals.isEmpty()) {
            refuse(row.m_refusals.join(QStringLiteral("; ")));
            continue;
        }
        if (!w.m_pDevice) {
            result.m_strResult = QLatin1String(result::NOT_FOUND);
            result.m_strReason =
                QStringLiteral("line %1: no device with MAC %2 answered the search")
                    .arg(row.m_nLine)
                    .arg(row.m_strMac);
            w.m_bDone = true;
            continue;
        }
        w.m_strTemplate = row.m_strTemplate.isEmpty() ? options.m_strTemplate : row.m_strTemplate;
        ApplyRequest& request = w.m_request;
        request.m_pFile = &NO_FILE;
        if (!w.m_strTemplate.isEmpty()) {
            // A template cell is relative to the plan's folder, --template to the working
            // directory.
            request.m_pFile = templates.Get(
                row.m_strTemplate.isEmpty() ? strOptionTemplate : w.m_strTemplate, strWhy);
            if (!request.m_pFile) {
                refuse(QStringLiteral("template %1").arg(strWhy));
                continue;
            }
        }
        request.m_strFile = w.m_strTemplate.isEmpty() ? options.m_strFile : w.m_strTemplate;
        request.m_overrides = row.m_items;
        request.m_strOverrideSource = options.m_strFile;
        request.m_strDiffPrefix = QStringLiteral("%1 %2 line %3: ")
                                      .arg(w.m_pDevice->m_strIp, row.m_strMac)
                                      .arg(row.m_nLine);
        // The whole-configuration check of the row against the device as the search found it.
        const ApplyPlan plan = PlanApply(w.m_pDevice->Reply().m_byBytes.data(), w.m_pDevice->m_nRow,
                                         w.m_pDevice->m_strIp, request);
        if (!plan.m_refusals.isEmpty()) {
            refuse(plan.m_refusals.join(QStringLiteral("; ")));
            continue;
        }
        if (plan.m_asked.m_net.m_nDhcp == 0) {
            if (const auto quad = ParseDottedQuad(plan.m_asked.m_net.m_strStaticIp)) {
                const QString strIp = QString::fromStdString(Ipv4Text(quad->data()));
                if (const auto it = staticIpLines.find(strIp); it != staticIpLines.end()) {
                    refuse(
                        QStringLiteral("static IP %1 is line %2's too").arg(strIp).arg(it->second));
                    continue;
                }
                staticIpLines[strIp] = row.m_nLine;
            }
        }
    }

    int nExit = EXIT_DONE;
    const bool bHold = nRefused > 0 && !options.m_bKeepGoing;
    bool bStopped = false;
    // --jobs: the good rows' applies, each step for many devices at once.
    std::vector<std::optional<int>> parallelCodes(work.size()); // a row --jobs applied
    if (options.m_nJobs > 1 && !bHold) {
        std::vector<ApplyJob> jobs;
        std::vector<std::size_t> rowsOf;
        for (std::size_t r = 0; r < work.size(); ++r) {
            const RowWork& w = work[r];
            if (w.m_bDone)
                continue;
            ApplyJob job;
            job.m_target.m_strIp = w.m_pDevice->m_strIp;
            job.m_target.m_strMac = w.m_pDevice->m_strMac;
            job.m_target.m_nRow = w.m_pDevice->m_nRow;
            job.m_target.m_byFound = w.m_pDevice->m_byReply;
            job.m_request = w.m_request;
            jobs.push_back(std::move(job));
            rowsOf.push_back(r);
        }
        // The password once, before anything is sent; --check sets nothing up.
        QString strPasswordError;
        const std::optional<QString> password =
            options.m_bCheck ? std::nullopt : ReadPasswordUpFront(options, strPasswordError);
        for (std::size_t k = 0; k < jobs.size(); ++k) {
            if (!strPasswordError.isEmpty()) {
                DeviceResult& result = work[rowsOf[k]].m_result;
                result.m_strResult = QLatin1String(result::REFUSED);
                result.m_strReason = QStringLiteral("line %1: %2; nothing sent")
                                         .arg(result.m_nLine)
                                         .arg(strPasswordError);
                parallelCodes[rowsOf[k]] = EXIT_USAGE;
            }
        }
        if (strPasswordError.isEmpty())
            ApplyInParallel(context, jobs, options.m_nJobs, password,
                            [&](std::size_t k, const DeviceResult& done, int nCode) {
                                DeviceResult& result = work[rowsOf[k]].m_result;
                                const int nLine = result.m_nLine;
                                result = done;
                                result.m_nLine = nLine;
                                parallelCodes[rowsOf[k]] = nCode;
                            });
    }
    for (std::size_t r = 0; r < work.size(); ++r) {
        RowWork& w = work[r];
        DeviceResult& result = w.m_result;
        int nCode = EXIT_DONE;
        if (parallelCodes[r]) {
            nCode = *parallelCodes[r];
        } else if (w.m_bDone) {
            nCode =
                result.m_strResult == QLatin1String(result::REFUSED) ? EXIT_USAGE : EXIT_NO_ANSWER;
        } else if (bHold || bStopped) {
            result.m_strResult = QLatin1String(result::SKIPPED);
            result.m_strReason =
                bStopped ? QStringLiteral("line %1: nothing sent: the run stopped at a network "
                                          "failure")
                               .arg(w.m_pRow->m_nLine)
                         : QStringLiteral("line %1: nothing sent: %2 of the plan's rows refused "
                                          "(--keep-going applies the good rows)")
                               .arg(w.m_pRow->m_nLine)
                               .arg(nRefused);
        } else {
            // As apply: the device read first, then planned, checked and set up.
            Target target;
            target.m_strIp = w.m_pDevice->m_strIp;
            target.m_strMac = w.m_pDevice->m_strMac;
            target.m_nRow = w.m_pDevice->m_nRow;
            Datagram reply;
            nCode = AskDevice(context, target, reply);
            if (nCode == EXIT_DONE) {
                const int nLine = result.m_nLine;
                result = DeviceResult{};
                result.m_nLine = nLine;
                nCode = ApplyToDevice(context, target, reply, w.m_request, result);
            } else {
                result.m_strResult = QLatin1String(nCode == EXIT_NO_ANSWER ? result::NOT_FOUND
                                                   : nCode == EXIT_DEVICE  ? result::MISMATCH
                                                                           : result::FAILED);
            }
            bStopped = nCode == EXIT_NETWORK;
        }
        Report(options, result);
        nExit = Worse(nExit, nCode);
    }
    return nExit;
}

} // namespace

const CommandSpec PROVISION_COMMAND = {
    "provision",
    "configure a fleet from a CSV plan",
    HELP,
    OPT_COMMON | OPT_RANGE | OPT_WAIT_MS | OPT_JOBS | OPT_TEMPLATE | OPT_KEEP_GOING | OPT_CHECK |
        OPT_DIFF | OPT_JSON | OPT_FORCE | OPT_PASSWORD_FILE,
    Arguments::File,
    nullptr,
    RunProvision,
};

} // namespace qvlctl
