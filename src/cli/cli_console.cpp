#include "cli/cli_console.h"

#include "protocol/config_record.h"

#include <cstdio>

using namespace qvl::protocol;

namespace qvlctl {

void Complain(const QString& message) {
    std::fprintf(stderr, "qvlctl: %s\n", message.toLocal8Bit().constData());
}

int NetworkFailure(const QString& command, const QString& error) {
    Complain(command + QStringLiteral(": ") + error);
    return EXIT_NETWORK;
}

void Print(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

QString Latin1(const std::string& text) {
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

QString ReplyMac(const Datagram& reply) {
    return Latin1(MacText(reply.m_byBytes.data() + ID_MAC_OFFSET));
}

} // namespace qvlctl
