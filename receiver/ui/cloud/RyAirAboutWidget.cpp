#include "RyAirAboutWidget.h"
#include "ui_RyAirAboutWidget.h"

#include "RyAirInterNetWorkManager.h"
#include "RyFloatTip.h"

#include <QDate>
#include <QDebug>
#include <QLocale>
#include <QTextCursor>
#include <QTime>

static void initCloudResources()
{
    Q_INIT_RESOURCE(rycloud);
}

RyAirAboutWidget::RyAirAboutWidget(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::RyAirAboutWidget)
    , m_buildDate(buildDateText(QStringLiteral(__DATE__)))
    , m_buildTime(buildTimeText(QStringLiteral(__TIME__)))
{
    initCloudResources();
    ui->setupUi(this);
}

RyAirAboutWidget::~RyAirAboutWidget()
{
    delete ui;
}

QString RyAirAboutWidget::buildDateText(const QString& compilerDate)
{
    QString text = compilerDate;
    text.replace(QStringLiteral("  "), QStringLiteral(" 0"));
    return QLocale(QLocale::English).toDate(text, QStringLiteral("MMM dd yyyy")).toString(QStringLiteral("yyyy/MM/dd"));
}

QString RyAirAboutWidget::buildTimeText(const QString& compilerTime)
{
    return QTime::fromString(compilerTime, QStringLiteral("hh:mm:ss")).toString(Qt::TextDate);
}

void RyAirAboutWidget::setUpdateInfo(bool hasUpdate, const QString& version)
{
    m_hasUpdate = hasUpdate;
    ui->versionlabel->setText(tr("ryvane air current version:") + version + QStringLiteral("  ") + m_buildDate
                              + QStringLiteral("  ") + m_buildTime);
    ui->updatelabel->setShowDot(hasUpdate);
    ui->updatelabel->update();
}

QJsonObject RyAirAboutWidget::feedbackObject() const
{
    QJsonObject o;
    o.insert(QStringLiteral("feedbackSource"), QStringLiteral("Visorra"));
    o.insert(QStringLiteral("feedbackInfo"), ui->textEdit->toPlainText());
    o.insert(QStringLiteral("feedbackType"), ui->pradioButton->isChecked() ? 1 : 2);
    o.insert(QStringLiteral("feedbackMobile"), ui->numLineEdit->text());
    o.insert(QStringLiteral("feedbackId"), 0);
    o.insert(QStringLiteral("feedbackStatus"), 0);
    return o;
}

void RyAirAboutWidget::on_backBtn_clicked()
{
    emit backHome();
}

void RyAirAboutWidget::on_backBtnText_clicked()
{
    emit backHome();
}

void RyAirAboutWidget::updateSubmitState()
{
    ui->submitBtn->setEnabled(ui->textEdit->toPlainText().length() >= kMinFeedbackLength);
}

void RyAirAboutWidget::on_numLineEdit_textChanged(const QString&)
{
    updateSubmitState();
}

void RyAirAboutWidget::on_textEdit_textChanged()
{
    const int length = ui->textEdit->toPlainText().length();
    if (length > kMaxFeedbackLength) {
        // Cut everything past the limit in one edit; this handler runs once
        // more for the shortened text.
        QTextCursor cursor = ui->textEdit->textCursor();
        cursor.setPosition(kMaxFeedbackLength);
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        cursor.movePosition(QTextCursor::End);
        ui->textEdit->setTextCursor(cursor);
        return;
    }
    ui->sizelabel->setText(QStringLiteral("%1/%2").arg(length).arg(kMaxFeedbackLength));
    updateSubmitState();
}

void RyAirAboutWidget::on_submitBtn_clicked()
{
    if (RyAirInterNetWorkManager::instance()->baseUrl().isEmpty()) {
        RyFloatTip::showTip(tr("No cloud service is set up: feedback cannot be sent"), this, 2000);
        return;
    }
    RyAirInterNetWorkManager::instance()->post(
        QString::fromLatin1(RyAirInterNetWorkManager::kFeedbackPath), feedbackObject(),
        [this](const HttpResultInfo& r) { onFeedbackResult(r); }, QString(), QString(), this);
}

void RyAirAboutWidget::onFeedbackResult(const HttpResultInfo& result)
{
    qDebug() << "httpCallBacl=====================" << result.statusCode << result.path;
    if (result.statusCode == 200) {
        if (result.path != QLatin1String(RyAirInterNetWorkManager::kFeedbackPath))
            return;
        const int code = result.object.value(QStringLiteral("code")).toInt();
        qDebug() << "code ================" << code;
        RyFloatTip::showTip(code == 200 ? tr("submit sussess") : tr("submit failed"), this, 2000);
        return;
    }
    RyFloatTip::showTip(tr("submit failed"), this, 2000);
}

void RyAirAboutWidget::on_updateBtn_clicked()
{
    if (m_hasUpdate) {
        emit updateProgram();
        return;
    }
    if (!m_updateServiceSet) {
        RyFloatTip::showTip(tr("No update service is set up: no new version can be looked for"), this, 2000);
        return;
    }
    // Asked again each time: what the service says now is what counts.
    m_checkAsked = true;
    emit checkForUpdate();
}

void RyAirAboutWidget::showCheckResult(CheckResult result)
{
    if (!m_checkAsked)
        return;
    m_checkAsked = false;
    if (result == CheckResult::Answered && m_hasUpdate) {
        emit updateProgram();
        return;
    }
    QString text;
    switch (result) {
    case CheckResult::Answered:
        text = tr("It is the latest version!");
        break;
    case CheckResult::Refused:
        text = tr("The update service refused the check for a new version");
        break;
    case CheckResult::Unreachable:
        text = tr("The update service could not be asked for a new version");
        break;
    }
    RyFloatTip::showTip(text, this, 2000);
}
