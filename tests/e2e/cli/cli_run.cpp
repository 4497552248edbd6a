#include "cli_run.h"

#include <QProcess>
#include <QProcessEnvironment>

namespace qvle2e {

namespace {

QString& Program() {
    static QString s_strProgram;
    return s_strProgram;
}

} // namespace

void SetQvlctl(const QString& program) {
    Program() = program;
}

CliRun Qvlctl(const QStringList& args, const QStringList& env, int timeoutMs) {
    QProcess process;
    process.setProgram(Program());
    process.setArguments(args);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QVL_PASSWORD"));
    for (const QString& pair : env)
        environment.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    CliRun run;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        run.m_strErr = QStringLiteral("timed out");
        return run;
    }
    run.m_nCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.m_strOut = QString::fromUtf8(process.readAllStandardOutput());
    run.m_strErr = QString::fromUtf8(process.readAllStandardError());
    return run;
}

std::ostream& operator<<(std::ostream& os, const CliRun& run) {
    return os << "exit " << run.m_nCode << "\nstdout:\n"
              << run.m_strOut.toStdString() << "stderr:\n"
              << run.m_strErr.toStdString();
}

} // namespace qvle2e
