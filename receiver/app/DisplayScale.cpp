#include "DisplayScale.h"

#include <QCoreApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QScreen>

#include <cmath>

#include "COption.h"
#include "ReceiverSettings.h"

namespace startup {

double scaleForHeight(int rheight, double storedScale)
{
    if (rheight >= 2880)
        return 3;
    if (rheight >= 1920)
        return 2;
    if (rheight >= 960)
        return 1;
    return storedScale;
}

QString scaleText(double scale)
{
    return QString::number(scale, 'g', 6);
}

void applyDisplayScale(const char* programPath)
{
    qputenv("QT_BEARER_POLL_TIMEOUT", "10000000");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);

    COption option(COption::settingsFilePath(QString::fromLocal8Bit(programPath)), nullptr);
    if (!settings::hasDpiScale(option))
        return;
    const int rheight = settings::rheight(option);
    const double stored = settings::dpiScale(option);
    const double scale = scaleForHeight(rheight, stored);
    qDebug() << "applyDisplayScale ==========" << scale << (stored != 0 ? rheight / stored : 0.0) << rheight;
    qputenv("QT_SCALE_FACTOR", scaleText(scale).toLatin1());
}

QSize physicalSize(const QSize& logical, double ratio)
{
    return QSize(int(std::lround(logical.width() * ratio)), int(std::lround(logical.height() * ratio)));
}

bool recordDisplay(COption& option, double ratio, const QSize& logical)
{
    const double stored = settings::dpiScale(option, 1.0);
    const QSize physical = physicalSize(logical, ratio);
    qDebug() << "checkDpi--------" << ratio << logical;
    const int storedWidth = settings::rwidth(option);
    const bool changed = ratio != stored || storedWidth != physical.width();
    if (!changed)
        return false;
    if (storedWidth != physical.width()) {
        option.setValue(settings::kSystem, settings::kRWidth, physical.width());
        option.setValue(settings::kSystem, settings::kRHeight, physical.height());
    }
    option.setValue(settings::kSystem, settings::kDpiScale, ratio);
    return true;
}

bool checkDisplayChange()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return false;
    COption option(COption::settingsFilePath(), nullptr);
    return recordDisplay(option, qApp->devicePixelRatio(), screen->size());
}

}  // namespace startup
