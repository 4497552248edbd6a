// qvlctl: the device servers from a terminal and from scripts, on the window's core.
#include "cli/cli_commands.h"
#include "cli/cli_link.h"
#include "cli/cli_options.h"
#include "platform/file_io.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(DecodeFileName(argv[i])); // file names keep bytes that are not UTF-8
    qvlctl::CliOptions options;
    QString strError;
    if (qvlctl::ParseCommandLine(args, options, strError) != qvlctl::EXIT_DONE) {
        std::fprintf(stderr, "qvlctl: %s\n", strError.toLocal8Bit().constData());
        return qvlctl::EXIT_USAGE;
    }
    if (options.m_bVersion) {
        std::puts("qvlctl " QVL_VERSION_TEXT);
        return qvlctl::EXIT_DONE;
    }
    if (options.m_bHelp) {
        std::fputs(qvlctl::HelpText(options.m_strCommand).toLocal8Bit().constData(), stdout);
        return qvlctl::EXIT_DONE;
    }
    QCoreApplication app(argc, argv);
    if (!options.m_strAdapter.isEmpty() && !qvlctl::UseAdapter(options.m_strAdapter, strError)) {
        std::fprintf(stderr, "qvlctl: %s\n", strError.toLocal8Bit().constData());
        return qvlctl::EXIT_NETWORK;
    }
    if (options.m_strCommand == QLatin1String("search"))
        return qvlctl::RunSearch(options);
    if (options.m_strCommand == QLatin1String("show"))
        return qvlctl::RunShow(options);
    if (options.m_strCommand == QLatin1String("save"))
        return qvlctl::RunSave(options);
    if (options.m_strCommand == QLatin1String("apply"))
        return qvlctl::RunApply(options);
    if (options.m_strCommand == QLatin1String("upgrade"))
        return qvlctl::RunUpgrade(options);
    if (options.m_strCommand == QLatin1String("restore"))
        return qvlctl::RunRestore(options);
    return qvlctl::RunReboot(options);
}
