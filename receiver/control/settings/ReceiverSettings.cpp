#include "ReceiverSettings.h"

#include <QUuid>
#include <QVariant>

#include "COption.h"

namespace settings {

bool selfStart(const COption& option)
{
    return option.value(kMain, kSelfStart, true).toBool();
}

int updateTime(const COption& option)
{
    bool ok = false;
    const int minutes = option.value(kMain, kUpdateTime, kDefaultUpdateMinutes).toInt(&ok);
    return ok && minutes > 0 ? minutes : kDefaultUpdateMinutes;
}

QString codeWidget(const COption& option)
{
    return option.value(kMain, kCodeWidget, QStringLiteral("big")).toString();
}

QString cloudGateway(const COption& option)
{
    return option.value(kMain, kCloudGateway).toString().trimmed();
}

bool shareWifiKey(const COption& option)
{
    return option.value(kMain, kShareWifiKey, false).toBool();
}

QString uuid(COption& option)
{
    QString id = option.value(kSystem, kUuid).toString();
    if (!option.contains(kSystem, kUuid) || id.isEmpty()) {
        id = QUuid::createUuid().toString().remove('{').remove('}').remove('-');
        option.setValue(kSystem, kUuid, id);
    }
    return id;
}

void setName(COption& option, const QString& name)
{
    option.setValue(kSystem, kName, name);
}

bool hasDpiScale(const COption& option)
{
    return option.contains(kSystem, kDpiScale);
}

double dpiScale(const COption& option, double fallback)
{
    return option.value(kSystem, kDpiScale, fallback).toDouble();
}

int rwidth(const COption& option)
{
    return option.value(kSystem, kRWidth, 0).toInt();
}

int rheight(const COption& option)
{
    return option.value(kSystem, kRHeight, 0).toInt();
}

}  // namespace settings
