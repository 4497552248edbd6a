#pragma once
// Runs qvlctl as a user would, for the lab tests of the command line.

#include <QString>
#include <QStringList>

#include <ostream>

namespace qvle2e {

struct CliRun {
    int m_nCode = -1; // -1: it crashed or timed out
    QString m_strOut;
    QString m_strErr;
};

// The program given to the test on its command line.
void SetQvlctl(const QString& program);

// qvlctl with args; env adds NAME=VALUE pairs to the environment, from which QVL_PASSWORD is
// removed first. Standard input is /dev/null: no terminal to prompt on.
CliRun Qvlctl(const QStringList& args, const QStringList& env = {}, int timeoutMs = 120000);

std::ostream& operator<<(std::ostream& os, const CliRun& run);

// The tests' main: GoogleTest on the command line, skipped (77) outside the lab; argv[1] is
// qvlctl.
int LabCliMain(int argc, char** argv);

} // namespace qvle2e
