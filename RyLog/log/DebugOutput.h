#pragma once
#include <QString>

// The debugger output of this platform: the process's standard error, as
// UTF-8, written straight to the descriptor (not through Qt's messages,
// which would come back to the log).
namespace DebugOutput {
void write(const QString& text);
}
