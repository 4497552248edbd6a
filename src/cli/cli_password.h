#pragma once
// The device password for the commands that need one. Never taken from the command line,
// where other users see it in the process list: from a file (--password-file FILE), else
// from the environment (QVL_PASSWORD), else asked on the terminal without echo.

#include <QString>

#include <cstdio>

namespace qvlctl {

// file: the --password-file argument, null when not given. The first line of the file (its
// line end removed) or the variable's value must not be empty. The prompt is used only when
// standard input is a terminal; it is written to standard error. False with the reason.
bool ReadPassword(const QString& file, QString& password, QString& error);

// The prompt alone, on the terminal at fd (tests drive it through a pseudo-terminal).
bool PromptPassword(int fd, std::FILE* prompt, QString& password, QString& error);

} // namespace qvlctl
