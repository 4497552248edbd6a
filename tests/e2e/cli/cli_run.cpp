#include "cli_run.h"

#include "lab_support.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace qvle2e {

namespace {

// A function-local static is built on first use, so no caller can meet it before its constructor
// has run.
QString& Program() {
    static QString s_strProgram;
    return s_strProgram;
}

} // namespace

void SetQvlctl(const QString& program) {
    Program() = program;
}

const QString& QvlctlProgram() {
    return Program();
}

CliRun Qvlctl(const QStringList& args, const QStringList& env, int timeoutMs) {
    QProcess process;
    process.setProgram(Program());
    process.setArguments(args);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QVL_PASSWORD"));
    // Only the first '=' splits a pair: NAME=a=b sets NAME to a=b, because the second section runs
    // to the end.
    for (const QString& pair : env)
        environment.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    CliRun run;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        // Reaps the killed child before process goes out of scope; m_nCode keeps its default of
        // -1.
        process.waitForFinished();
        run.m_strErr = QStringLiteral("timed out");
        return run;
    }
    // exitCode() means nothing after a crash, so a crash is given as -1.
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

void ExpectRefused(const std::vector<RefusedCase>& cases) {
    for (const RefusedCase& c : cases) {
        const CliRun run = Qvlctl(c.args);
        EXPECT_EQ(run.m_nCode, c.code) << c.args.join(QLatin1Char(' ')).toStdString() << "\n"
                                       << run;
        EXPECT_TRUE(run.m_strErr.contains(QLatin1String(c.message)))
            << c.args.join(QLatin1Char(' ')).toStdString() << "\n"
            << run;
        EXPECT_TRUE(run.m_strOut.isEmpty()) << run;
    }
}

int LabCliMain(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    std::string why;
    if (!InsideLab(&why)) {
        std::fprintf(stderr, "lab test skipped: %s\n", why.c_str());
        return 77;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s QVLCTL\n", argv[0]);
        return 2;
    }
    // InitGoogleTest has already taken its own flags out of argv, so argv[1] is the program even
    // after a --gtest_filter.
    SetQvlctl(QString::fromLocal8Bit(argv[1]));
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

std::vector<SimDevice> Fleet() {
    std::vector<SimDevice> devices;
    std::string error;
    EXPECT_TRUE(ReadDevsim(devices, &error)) << error;
    return devices;
}

long long Requests(const std::vector<SimDevice>& devices) {
    long long n = 0;
    for (const SimDevice& d : devices)
        n += d.requests;
    return n;
}

} // namespace qvle2e
