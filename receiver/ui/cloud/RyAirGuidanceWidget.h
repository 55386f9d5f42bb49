#pragma once
#include "HttpResultInfo.h"

#include <QPixmap>
#include <QWidget>

namespace Ui {
class RyAirGuidanceWidget;
}

// The guide panel of the home page: three steps for connecting a sender, the
// first with the QR code of the mobile app's download link. The link is
// asked of the cloud gateway at construction; the last code shown is kept
// in "qrimg/qr.png" of the working folder for the next start.
class RyAirGuidanceWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kSavedCodePath = "qrimg/qr.png";
    static constexpr const char* kPackageName = "rod.oz.ezeru";

    explicit RyAirGuidanceWidget(QWidget* parent = nullptr);
    ~RyAirGuidanceWidget() override;

private:
    void onRouteResult(const HttpResultInfo& result);
    void showCode(const QPixmap& code);

    Ui::RyAirGuidanceWidget* ui;
};
