#pragma once
// The font the receiver draws its texts with: a free font with the Chinese
// glyphs, WenQuanYi Micro Hei of the Debian package fonts-wqy-microhei
// (scripts/packages.txt), so the texts never depend on whatever fallback
// the machine happens to have.
#include <QString>

namespace startup {

inline constexpr const char* kInterfaceFontFile = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

// Adds the font file to the application's fonts and makes its first family
// the application's default font (size and style unchanged). Returns that
// family; empty, with a warning, when the file yields none.
QString installInterfaceFont(const QString& file = QString::fromLatin1(kInterfaceFontFile));

}  // namespace startup
