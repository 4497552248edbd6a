// qvlctl: the device servers from a terminal and from scripts, on the window's core.
#include "cli/cli_console.h"
#include "cli/cli_link.h"
#include "cli/cli_trace.h"
#include "cli/command_table.h"
#include "platform/file_io.h"
#include "platform/notice.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Results lost on the way to standard output (a full disk, a closed pipe's file) are no
// success: the run ends as for a file that cannot be written.
int WithOutputWritten(int nCode) {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return nCode;
    std::fprintf(stderr, "qvlctl: cannot write standard output: %s\n", std::strerror(errno));
    return qvlctl::EXIT_NETWORK;
}

} // namespace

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
        return WithOutputWritten(qvlctl::EXIT_DONE);
    }
    if (options.m_bHelp) {
        std::fputs(qvlctl::HelpText(options.m_strCommand).toLocal8Bit().constData(), stdout);
        return WithOutputWritten(qvlctl::EXIT_DONE);
    }
    QCoreApplication app(argc, argv);
    // The sockets' notices (the window's message boxes) as qvlctl's messages.
    SetNoticeHandler(qvlctl::Complain);
    qvlctl::CDatagramTrace trace;
    if (!options.m_strTrace.isNull()) {
        if (!trace.Open(options.m_strTrace, strError)) {
            std::fprintf(stderr, "qvlctl: %s\n", strError.toLocal8Bit().constData());
            return qvlctl::EXIT_NETWORK;
        }
        qvlctl::SetDatagramTrace(&trace);
    }
    qvlctl::CliContext context{options, {}};
    if (!options.m_strAdapter.isEmpty() &&
        !qvlctl::UseAdapter(options.m_strAdapter, context.m_adapter, strError)) {
        std::fprintf(stderr, "qvlctl: %s\n", strError.toLocal8Bit().constData());
        return qvlctl::EXIT_NETWORK;
    }
    // The parse took only a command of the table.
    return WithOutputWritten(qvlctl::FindCommand(options.m_strCommand)->m_run(context));
}
