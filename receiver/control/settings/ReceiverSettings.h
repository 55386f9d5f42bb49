#pragma once
// The keys of setting.ini with their types and defaults. Defaults are the
// reader's: an absent key reads as its default and nothing is stored,
// except the receiver's own id, which is created and written the first
// time it is read.
#include <QString>

class COption;

namespace settings {

// [main]
inline const QString kMain = QStringLiteral("main");
inline const QString kSelfStart = QStringLiteral("selfStart");
inline const QString kUpdateTime = QStringLiteral("updateTime");
inline const QString kCodeWidget = QStringLiteral("codeWidget");
inline const QString kCloudGateway = QStringLiteral("cloudGateway");
inline const QString kShareWifiKey = QStringLiteral("shareWifiKey");
// [system]
inline const QString kSystem = QStringLiteral("system");
inline const QString kUuid = QStringLiteral("uuid");
inline const QString kName = QStringLiteral("name");
inline const QString kDpiScale = QStringLiteral("dpiScale");
inline const QString kRWidth = QStringLiteral("rwidth");
inline const QString kRHeight = QStringLiteral("rheight");

constexpr int kDefaultUpdateMinutes = 10;

// Start the receiver with the desktop session; true when absent.
bool selfStart(const COption& option);
// Minutes between connection-code renewals; 10 when absent, and also when
// the stored value is 0, negative or not a number (a zero period would make
// the code timer spin).
int updateTime(const COption& option);
// "big", "small" or "close"; "big" when absent.
QString codeWidget(const COption& option);

// The cloud gateway's base URL (an http address ending in "/gateway");
// empty when absent: then no cloud request leaves the receiver.
QString cloudGateway(const COption& option);
// Whether the home page's QR code carries the Wi-Fi key; false when absent.
bool shareWifiKey(const COption& option);

// The receiver's own user id: 32 lowercase hexadecimal digits. When the key
// is absent (or empty), a new id is made and written at once.
QString uuid(COption& option);
// The computer's name, written at every start; read by nothing.
void setName(COption& option, const QString& name);

// The device pixel ratio last seen; whether one is stored, and its value
// or fallback.
bool hasDpiScale(const COption& option);
double dpiScale(const COption& option, double fallback = 1.0);
// The primary screen's size in physical pixels last seen; 0 when absent.
int rwidth(const COption& option);
int rheight(const COption& option);

}  // namespace settings
