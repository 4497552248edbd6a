#pragma once
// qvlctl's command line: the commands, their options, the exit codes and the help texts.
// Parsing sends nothing: a command is checked whole before any socket is opened.

#include <QString>
#include <QStringList>

namespace qvlctl {

enum ExitCode {
    EXIT_DONE = 0,      // done
    EXIT_DEVICE = 1,    // a device failed, did not answer, or is not the one named
    EXIT_USAGE = 2,     // the command line is wrong
    EXIT_NO_ANSWER = 3, // nothing answered, or a named device was not found
    EXIT_NETWORK = 4,   // a socket could not be opened or a datagram not sent
};

enum class SearchMethod { Broadcast, Multicast, Ip };
enum class OutputFormat { Plain, Json, Csv };

struct CliOptions {
    QString m_strCommand; // search, show, restore, reboot
    bool m_bHelp = false;
    bool m_bVersion = false;
    SearchMethod m_method = SearchMethod::Broadcast;
    QString m_strGroup;   // --multicast GROUP
    QString m_strIp;      // --ip ADDR, in canonical dotted form
    QString m_strAdapter; // --adapter IF; empty: every interface, as routed
    int m_nWaitMs = -1;   // --wait-ms N; -1: the window's search period
    OutputFormat m_format = OutputFormat::Plain;
    QStringList m_devices; // MAC addresses as typed, IPv4 addresses in canonical dotted form
};

// Parses the arguments after the program name. EXIT_DONE with options filled (m_bHelp for a
// help request), or EXIT_USAGE with the reason in error.
int ParseCommandLine(const QStringList& args, CliOptions& options, QString& error);

// The help of one command, or the overview for an empty or unknown name.
QString HelpText(const QString& command);

// A device given on the command line: an IPv4 address a device can have, or a MAC address.
// False with the reason for anything else.
bool CheckDeviceText(const QString& text, QString& error);

} // namespace qvlctl
