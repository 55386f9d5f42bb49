#pragma once
// The start shared by the two updater programs: the program folder as the
// current folder, the plug-in paths, the log and the translation.
#include <QString>

// Returns the program folder.
QString startUpdaterProgram();
