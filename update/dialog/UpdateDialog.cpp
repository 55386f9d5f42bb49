#include "UpdateDialog.h"

#include "UpdateMain.h"
#include "UpdateProgress.h"
#include "UpdateUi.h"
#include "ui_UpdateDialog.h"

#include <QCoreApplication>

UpdateDialog::UpdateDialog(QWidget* parent) : QDialog(parent), m_ui(new Ui::UpdateDialog)
{
    m_ui->setupUi(this);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
}

UpdateDialog::~UpdateDialog()
{
    delete m_ui;
}

void UpdateDialog::setInfo(QVariantMap info)
{
    if (!m_main) {
        m_main = new UpdateMain(this);
        connect(m_main, &UpdateMain::downloadPercent, this, &UpdateDialog::onDealPercent);
        connect(m_main, &UpdateMain::downloadFinished, this, &UpdateDialog::onDownloadFinished);
    }
    m_main->setConfigDir(m_programDir.isEmpty() ? QCoreApplication::applicationDirPath() : m_programDir);
    m_main->isUpdateOffered();
    m_ui->btnIgnore->setVisible(!m_main->isForceUpdate());
    m_ui->stackedWidget->setCurrentWidget(m_ui->pageInfo);
    m_ui->label_versions->setText(info.value(QStringLiteral("ver")).toString());
    m_ui->textEdit->setPlainText(info.value(QStringLiteral("content")).toString());
}

void UpdateDialog::onDealPercent(qint64 cur, qint64 total)
{
    if (total <= 0)
        return;
    // The bar counts thousandths, so sizes above 2 GiB fit its int range.
    m_ui->progressBar->setRange(0, 1000);
    m_ui->progressBar->setValue(progressPermille(cur, total));
    m_ui->progressBar->setFormat(QString::number(progressPercent(cur, total)) + QLatin1Char('%'));
}

void UpdateDialog::onDownloadFinished(bool isSuccessed)
{
    m_ui->progressBar->hide();
    if (isSuccessed) {
        m_ui->btnReboot->show();
        m_ui->labelTip_1->setText(tr("The download is complete"));
        return;
    }
    m_ui->stackedWidget->setCurrentWidget(m_ui->pageInfo);
    const QString reason = m_main ? m_main->lastError() : QString();
    UpdateUi* ui = m_main ? m_main->ui() : nullptr;
    if (ui)
        ui->critical(tr("error"), tr("The upgrade failed, please go to the official website to download again"), reason,
                     tr("OK"));
}

void UpdateDialog::setButtonsEnabled(bool enabled)
{
    for (QWidget* w : {static_cast<QWidget*>(m_ui->btnReboot), static_cast<QWidget*>(m_ui->btnUpdate),
                       static_cast<QWidget*>(m_ui->btnIgnore)})
        w->setEnabled(enabled);
}

void UpdateDialog::install()
{
    if (m_installing)
        return;
    m_installing = true;
    setButtonsEnabled(false);
    if (m_main)
        m_main->runUpdate();
    m_installing = false;
    setButtonsEnabled(true);
    accept();
}

void UpdateDialog::on_btnReboot_clicked()
{
    install();
}

void UpdateDialog::on_btnIgnore_clicked()
{
    if (m_installing)
        return;
    if (m_main)
        m_main->ignoreVersion();
    reject();
}

void UpdateDialog::on_btnUpdate_clicked()
{
    if (!m_main || m_installing)
        return;
    if (m_main->isDownloaded()) {
        install();
        return;
    }
    m_ui->stackedWidget->setCurrentWidget(m_ui->pageDown);
    m_ui->labelTip_1->setText(tr("Download, please be patient..."));
    m_ui->btnReboot->hide();
    m_ui->progressBar->show();
    m_ui->progressBar->setValue(0);
    m_main->startDown();
}
