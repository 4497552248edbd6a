#include "setup/settings_procedures.h"

#include "platform/file_dialog.h"
#include "platform/file_io.h"
#include "platform/message_box.h"
#include "platform/shell.h"
#include "settings/settings_file.h"
#include "setup/config_item_access.h"

#include <vector>

using namespace qvl::setup;
using qvl::protocol::CONFIG_ITEM_COUNT;
using qvl::protocol::ITEM_DEVICE_NAME;

namespace {

const QString SETTINGS_FILTER = QStringLiteral("Log files (*.log)|*.log|");

void ReportOpenFailure(const QString& path, const QString& strWhy) {
    Beep(5000, 100);
    QString strText = QStringLiteral("Failed to open file") + path;
    // Without a reason the message stays on one line instead of ending in an empty second one.
    if (!strWhy.isEmpty())
        strText += QLatin1Char('\n') + strWhy;
    AfxMessageBox(strText, MB_OK | MB_ICONEXCLAMATION);
}

} // namespace

void SaveSettingsFile(IConfigItemAccess& items) {
    CWnd* owner = items.ItemAccessOwner();
    const FileDialogRequest request{true, QStringLiteral("log"),
                                    QStringLiteral("QVL_Setting_Prototype"), SETTINGS_FILTER,
                                    QStringLiteral("Save As")};
    const std::optional<QString> path = RunFileDialog(owner, request);
    if (!path)
        return;

    ConfigItemTexts texts;
    for (int i = 0; i < CONFIG_ITEM_COUNT; ++i) {
        if (!IsPasswordItem(i))
            texts[std::size_t(i)] = items.GetConfigItemText(i);
    }
    // Refused before the file is touched: nothing is created, nothing emptied.
    if (!IsSavableDeviceName(texts[ITEM_DEVICE_NAME])) {
        MessageBox(owner,
                   QStringLiteral("1. Device name must LESS THAN 16 LETTERS\n2. NO SPACES "
                                  "between the letters."),
                   QStringLiteral("Error Info"), MB_OK | MB_ICONERROR);
        return;
    }

    const std::string bytes = BuildSettingsFile(texts);
    QString strWhy;
    if (!WriteFileWhole(*path, QByteArray(bytes.data(), qsizetype(bytes.size())), strWhy)) {
        ReportOpenFailure(*path, strWhy);
        return;
    }
    MessageBox(owner, QStringLiteral("File saved."), QStringLiteral("File Info"),
               MB_OK | MB_ICONINFORMATION);
}

void LoadSettingsFile(IConfigItemAccess& items) {
    CWnd* owner = items.ItemAccessOwner();
    const FileDialogRequest request{false, QStringLiteral("log"),
                                    QStringLiteral("Kestrel_Setting_Prototype"), SETTINGS_FILTER,
                                    QStringLiteral("Open")};
    const std::optional<QString> path = RunFileDialog(owner, request);
    if (!path)
        return;

    QByteArray data;
    QString strWhy;
    std::optional<SettingsFileValues> values; // stays empty for a file too large
    switch (ReadFileWhole(*path, qint64(SETTINGS_FILE_MAX_BYTES), data, strWhy)) {
    case FileReadResult::Ok:
        values = ParseSettingsFile(std::string_view(data.constData(), std::size_t(data.size())));
        break;
    case FileReadResult::TooLarge:
        break;
    case FileReadResult::OpenFailed:
    case FileReadResult::ReadFailed:
        ReportOpenFailure(*path, strWhy);
        return;
    }
    if (!values) {
        AfxMessageBox(QStringLiteral("File size is too large!!"), MB_OK | MB_ICONEXCLAMATION);
        return;
    }

    const LoadContext context{[&](int i) { return items.GetConfigItemText(i); },
                              [&](int i) { return items.ReportedItemText(i); }};
    const LoadOutcome outcome = LoadSettingsValues(
        *values, [&](const std::string& value, int i) { return items.SetConfigItemText(value, i); },
        [&] { items.RefreshPages(); }, context);
    const std::string strNotice = LoadNoticeText(
        outcome.m_emptyLines, outcome.m_refusedAddressLines, outcome.m_refusedValueLines);
    if (!strNotice.empty())
        AfxMessageBox(QString::fromStdString(strNotice), MB_OK | MB_ICONEXCLAMATION);
}
