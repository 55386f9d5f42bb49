#include "RyMessageDialog.h"
#include "ui_RyMessageDialog.h"

#include "NcFramelessHelper.h"

#include <QCoreApplication>

static void initCommonResources()
{
    Q_INIT_RESOURCE(rycommon);
}

RyMessageDialog::RyMessageDialog(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::RyMessageDialog)
{
    initCommonResources();
    ui->setupUi(this);
    ui->label->setTextFormat(Qt::PlainText);
    ui->titleLabel->setTextFormat(Qt::PlainText);
    setAttribute(Qt::WA_TranslucentBackground, true);
    auto* helper = new NcFramelessHelper(this);
    helper->setMovable(false);
    helper->setResizable(false);
    helper->attach(this);
    setWindowTitle(QCoreApplication::applicationName());
    ui->closeBtn->setVisible(false);
    // The pen's press-and-hold gesture is a Windows tablet service matter;
    // there is no such service to switch off here.
}

RyMessageDialog::~RyMessageDialog()
{
    delete ui;
}

void RyMessageDialog::on_okButton_clicked()
{
    accept();
}

void RyMessageDialog::on_cancelButton_clicked()
{
    reject();
}

void RyMessageDialog::on_closeBtn_clicked()
{
    reject();
}

int RyMessageDialog::showMessage(const QString& text, const QString& title, bool showCancel, bool showClose)
{
    return showMessage(text, title, nullptr, showCancel, showClose);
}

int RyMessageDialog::showMessage(const QString& text, const QString& title, QWidget* parent, bool showCancel,
                                 bool showClose)
{
    RyMessageDialog dialog;
    dialog.ui->closeBtn->setVisible(showClose);
    dialog.ui->label->setText(text);
    dialog.ui->titleLabel->setText(title);
    dialog.ui->cancelButton->setVisible(showCancel);
    if (parent) {
        const QPoint topLeft = parent->mapToGlobal(QPoint(0, 0));
        dialog.move(topLeft
                    + QPoint((parent->width() - dialog.width()) / 2, (parent->height() - dialog.height()) / 2));
    }
    return dialog.exec();
}
