#include "RyAirGuidanceWidget.h"
#include "ui_RyAirGuidanceWidget.h"

#include "KdQRCodeWriter.h"
#include "RyAirInterNetWorkManager.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QGraphicsDropShadowEffect>
#include <QJsonDocument>

static void initCloudResources()
{
    Q_INIT_RESOURCE(rycloud);
}

RyAirGuidanceWidget::RyAirGuidanceWidget(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::RyAirGuidanceWidget)
{
    initCloudResources();
    ui->setupUi(this);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setOffset(0, 0);
    shadow->setColor(QColor(200, 200, 200, 255));
    shadow->setBlurRadius(10);
    setGraphicsEffect(shadow);

    showCode(QPixmap(QString::fromLatin1(kSavedCodePath)));

    QJsonObject body;
    body.insert(QStringLiteral("packageName"), QString::fromLatin1(kPackageName));
    RyAirInterNetWorkManager::instance()->post(
        QString::fromLatin1(RyAirInterNetWorkManager::kRoutePath), body,
        [this](const HttpResultInfo& r) { onRouteResult(r); }, QString(), QString(), this);
}

RyAirGuidanceWidget::~RyAirGuidanceWidget()
{
    delete ui;
}

void RyAirGuidanceWidget::onRouteResult(const HttpResultInfo& result)
{
    if (result.statusCode != 200 || result.path != QLatin1String(RyAirInterNetWorkManager::kRoutePath))
        return;
    const int code = result.object.value(QStringLiteral("code")).toInt();
    qDebug() << "code ================" << code;
    if (code != 200)
        return;
    const QString link = result.object.value(QStringLiteral("data")).toString();
    const QImage image = KdQRCodeWriter::makeQRcode(link, ui->QrCodelabel->size() * 3, QColor("#000000"));
    // Kept for the next start; shown all the same when it cannot be kept.
    const QString saved = QString::fromLatin1(kSavedCodePath);
    if (!QDir().mkpath(QFileInfo(saved).path()) || !image.save(saved))
        qWarning() << "onRouteResult ==========" << "cannot keep the code in" << saved;
    showCode(QPixmap::fromImage(image));
}

void RyAirGuidanceWidget::showCode(const QPixmap& code)
{
    // The card asks to scan a code only while it shows one: without a
    // download link (no gateway set, none answered yet, none kept from an
    // earlier run) it keeps its heading alone.
    const bool shown = !code.isNull();
    if (shown)
        ui->QrCodelabel->setPixmap(code.scaled(ui->QrCodelabel->size()));
    ui->QrCodelabel->setVisible(shown);
    ui->textLabel1->setVisible(shown);
}
