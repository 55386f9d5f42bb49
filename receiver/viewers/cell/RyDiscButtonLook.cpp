#include "RyDiscButtonLook.h"

namespace RyDiscButtonLook {

QString styleSheet(std::initializer_list<std::pair<const char*, const char*>> icons)
{
    // The disc fills the 28 x 28 button; the icon sits inside its ring.
    static const QString disc = QStringLiteral(
        "border: 1px solid rgba(255, 255, 255, 170);border-radius: 14px;background-color: rgba(0, 0, 0, 170);");
    QString sheet;
    for (const auto& state : icons)
        sheet += QStringLiteral("QPushButton%1{image: url(%2);%3}")
                     .arg(QLatin1String(state.first), QLatin1String(state.second), disc);
    return sheet;
}

}  // namespace RyDiscButtonLook
