#include "ConnectionCode.h"

namespace ryair {

QString connectionCodeAt(const QTime& t)
{
    QString code = t.toString(QStringLiteral("msszzz"));
    if (code.size() > 6)
        code.remove(0, code.size() - 6);
    return code;
}

}  // namespace ryair
