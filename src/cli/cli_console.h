#pragma once
// What the commands write: messages to standard error, results to standard output.

#include "cli/cli_link.h"

#include <QString>

#include <string>

namespace qvlctl {

// "qvlctl: MESSAGE" on standard error.
void Complain(const QString& message);
// A socket that could not be opened or a datagram not sent: the message, and EXIT_NETWORK.
int NetworkFailure(const QString& command, const QString& error);
// Bytes on standard output, flushed.
void Print(const std::string& text);

QString Latin1(const std::string& text);
// The MAC text of a stored reply.
QString ReplyMac(const Datagram& reply);

} // namespace qvlctl
