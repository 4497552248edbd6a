#pragma once
// Runs qvlctl as a user would, for the lab tests of the command line.

#include "lab_support.h"

#include <QString>
#include <QStringList>

#include <ostream>
#include <vector>

namespace qvle2e {

struct CliRun {
    int m_nCode = -1; // -1: it crashed or timed out
    QString m_strOut;
    QString m_strErr;
};

// The program given to the test on its command line.
void SetQvlctl(const QString& program);
const QString& QvlctlProgram();

// qvlctl with args; env adds NAME=VALUE pairs to the environment, from which QVL_PASSWORD is
// removed first. Standard input is /dev/null: no terminal to prompt on.
CliRun Qvlctl(const QStringList& args, const QStringList& env = {}, int timeoutMs = 120000);

std::ostream& operator<<(std::ostream& os, const CliRun& run);

// A command line qvlctl must refuse: its exit code and a part of the message on standard error.
struct RefusedCase {
    QStringList args;
    int code;
    const char* message;
};
// Runs each case: the exit code, the message, and nothing on standard output.
void ExpectRefused(const std::vector<RefusedCase>& cases);

// devsim's fleet as its state file says now (a failed read fails the test).
std::vector<SimDevice> Fleet();
// The requests the whole fleet has seen: what a command that sends nothing leaves unchanged.
long long Requests(const std::vector<SimDevice>& devices);

// The tests' main: GoogleTest on the command line, skipped (77) outside the lab; argv[1] is
// qvlctl.
int LabCliMain(int argc, char** argv);

} // namespace qvle2e
