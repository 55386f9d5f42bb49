#include "ReceiverFont.h"

#include <QApplication>
#include <QDebug>
#include <QFont>
#include <QFontDatabase>
#include <QStringList>

namespace startup {

QString installInterfaceFont(const QString& file)
{
    const int id = QFontDatabase::addApplicationFont(file);
    const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
    if (families.isEmpty()) {
        qWarning() << "interface font ==========" << "no family in" << file;
        return QString();
    }
    QFont font = QApplication::font();
    font.setFamily(families.first());
    QApplication::setFont(font);
    qDebug() << "interface font ==========" << families.first();
    return families.first();
}

}  // namespace startup
