#include "ReceiverTranslation.h"

#include <QCoreApplication>
#include <QDebug>
#include <QTranslator>

namespace startup {

QTranslator* installTranslation(QCoreApplication& app)
{
    auto* translator = new QTranslator(&app);
    if (!translator->load(QString::fromLatin1(kTranslationResource)))
        qDebug() << "translation ==========" << "not loaded";
    app.installTranslator(translator);
    return translator;
}

}  // namespace startup
