#pragma once
// The receiver's Chinese translation: every folder's texts, compiled at
// build time into one file embedded in the program.
class QCoreApplication;
class QTranslator;

namespace startup {

inline constexpr const char* kTranslationResource = ":/trans/Visorra_zh_CN";

// Loads the translation into a translator owned by app and installs it
// (also when the load fails: the texts then stay as written).
QTranslator* installTranslation(QCoreApplication& app);

}  // namespace startup
