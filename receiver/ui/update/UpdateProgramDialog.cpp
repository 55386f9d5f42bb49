#include "UpdateProgramDialog.h"

#include "ui_UpdateProgramDialog.h"

#include "NcFramelessHelper.h"
#include "RyOpaqueLook.h"
#include "RyUpdateOptions.h"
#include "UpdateMain.h"
#include "UpdateProgress.h"
#include "UpdateUi.h"

#include <QCoreApplication>
#include <QDebug>
#include <QGraphicsDropShadowEffect>
#include <QScrollBar>
#include <QScroller>
#include <QSettings>

namespace {

const char* const kScrollBarStyle =
    "QScrollBar:vertical{width:5px;background:#FFFFFF;margin:0px;padding:0px;border:none;}"
    "QScrollBar::handle:vertical{background:rgba(0,0,0,64);border-radius:2px;min-height:20px;}"
    "QScrollBar::handle:vertical:hover{background:rgba(0,0,0,128);border-radius:2px;min-height:20px;}"
    "QScrollBar::sub-line:vertical{border-image:url(:/images/a/1.png);}"
    "QScrollBar::sub-line:vertical:hover{border-image:url(:/images/a/2.png);}"
    "QScrollBar::add-line:vertical{border-image:url(:/images/a/3.png);}"
    "QScrollBar::add-line:vertical:hover{border-image:url(:/images/a/4.png);}"
    "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:#FFFFFF;}";

QString sizeText(qint64 bytes)
{
    return QString::number(bytes / 1048576) + QStringLiteral("M");
}

void addShadow(QWidget* w)
{
    auto* shadow = new QGraphicsDropShadowEffect(w);
    shadow->setOffset(0, 0);
    shadow->setColor(QColor(200, 200, 200, 255));
    shadow->setBlurRadius(10);
    w->setGraphicsEffect(shadow);
}

}  // namespace

UpdateProgramDialog::UpdateProgramDialog(QWidget* parent)
    : QDialog(parent), ui(new Ui::UpdateProgramDialog), m_programDir(QCoreApplication::applicationDirPath())
{
    ryUpdateInitResources();
    ui->setupUi(this);
    setAttribute(Qt::WA_TranslucentBackground);
    RyOpaqueLook::cutToPainted(this, 128);
    auto* frameless = new NcFramelessHelper(this);
    frameless->setMovable(false);
    frameless->attach(this);
    addShadow(ui->ignoreBtn);
    addShadow(ui->acceptBtn);
    addShadow(ui->installBtn);
    ui->stackedWidget->setCurrentWidget(ui->page);

    ui->textEdit->setReadOnly(true);
    QScroller::grabGesture(ui->textEdit->viewport(), QScroller::TouchGesture);
    ui->textEdit->verticalScrollBar()->setStyleSheet(QString::fromLatin1(kScrollBarStyle));
    ui->progressBar->setRange(0, kProgressRange);
    ui->progressBar->setValue(0);

    // The controller installs the update translation; the form's texts are
    // set again through it.
    m_updateMain = new UpdateMain(this);
    ui->retranslateUi(this);
    connect(m_updateMain, &UpdateMain::downloadPercent, this, &UpdateProgramDialog::setDownloadPercent);
    connect(m_updateMain, &UpdateMain::downloadFinished, this, &UpdateProgramDialog::onDownloadFinished);
}

UpdateProgramDialog::~UpdateProgramDialog()
{
    delete ui;
}

void UpdateProgramDialog::setLogo(int kind)
{
    if (kind == 1)
        ui->label->setStyleSheet(QStringLiteral("border-image: url(:/resource/visorralogo.png);"));
    else if (kind == 2)
        ui->label->setStyleSheet(QStringLiteral("border-image: url(:/resource/vezavudoze.png);"));
}

void UpdateProgramDialog::setForceUpdate(bool force)
{
    ui->closeButton->setVisible(!force);
    ui->ignoreBtn->setVisible(!force);
}

void UpdateProgramDialog::setInfo(QVariantMap info)
{
    m_updateMain->setConfigDir(m_programDir);
    m_updateMain->isUpdateOffered();
    ui->sizelabel->setText(sizeText(info.value(QStringLiteral("totalsize")).toLongLong()));
    ui->textEdit->setPlainText(info.value(QStringLiteral("content")).toString());
    ui->versionlabel->setText(QStringLiteral("V") + info.value(QStringLiteral("ver")).toString());
}

void UpdateProgramDialog::on_ignoreBtn_clicked()
{
    // Nothing is recorded: the offer comes back with the next update flow.
    reject();
}

void UpdateProgramDialog::on_closeButton_clicked()
{
    close();
}

void UpdateProgramDialog::on_acceptBtn_clicked()
{
    if (!m_updateMain)
        return;
    ui->stackedWidget->setCurrentWidget(ui->page_2);
    ui->progressBar->setValue(0);
    m_updateMain->startDown();
}

void UpdateProgramDialog::setDownloadPercent(qint64 bytesReceived, qint64 bytesTotal)
{
    if (bytesTotal <= 0)
        return;
    ui->progressBar->setRange(0, kProgressRange);
    ui->progressBar->setValue(progressPermille(bytesReceived, bytesTotal));
    ui->valuelabel->setText(QString::number(progressPercent(bytesReceived, bytesTotal)) + QStringLiteral("%"));
}

void UpdateProgramDialog::onDownloadFinished(bool finished)
{
    m_downloadResult = finished;
    if (finished) {
        ui->stackedWidget->setCurrentWidget(ui->page_3);
        return;
    }
    qWarning().noquote() << "update download failed:" << m_updateMain->lastError();
    reject();
}

void UpdateProgramDialog::onUpdateInfo(int totalSize, QString versioncontent)
{
    ui->sizelabel->setText(sizeText(totalSize));
    ui->textEdit->setPlainText(versioncontent);
}

bool UpdateProgramDialog::installAllowed()
{
    // A package is checked against its signed hash when it is started. A
    // file list is checked here once more: the reply must still be the
    // signed one and every downloaded file must match it, or the updater
    // is not started at all.
    if (m_updateMain->isDown())
        return true;
    // Another program may have written the description since it was loaded.
    if (m_updateMain->settings())
        m_updateMain->settings()->sync();
    QString reason;
    if (m_updateMain->authorize(&reason) && m_updateMain->checkUpdateFiles())
        return true;
    if (reason.isEmpty())
        reason = QCoreApplication::translate("UpdateMain", "a downloaded file differs from the signed list");
    qWarning().noquote() << "install refused:" << reason;
    m_updateMain->ui()->critical(
        QCoreApplication::translate("UpdateMain", "error"),
        QCoreApplication::translate("UpdateMain", "The upgrade failed, please go to the official website to download again"),
        reason, QCoreApplication::translate("UpdateMain", "OK"));
    return false;
}

void UpdateProgramDialog::setButtonsEnabled(bool enabled)
{
    for (QWidget* w : {static_cast<QWidget*>(ui->installBtn), static_cast<QWidget*>(ui->acceptBtn),
                       static_cast<QWidget*>(ui->ignoreBtn), static_cast<QWidget*>(ui->closeButton)})
        w->setEnabled(enabled);
}

void UpdateProgramDialog::on_installBtn_clicked()
{
    // Once: a click that comes while the install is handed over starts nothing.
    if (m_installing)
        return;
    m_installing = true;
    setButtonsEnabled(false);
    emit startInstall();
    accept();
    if (installAllowed())
        m_updateMain->runUpdate();
    m_installing = false;
    setButtonsEnabled(true);
}
