#include "RyMessageDialog.h"
#include "ui_RyMessageDialog.h"

#include "NcFramelessHelper.h"
#include "RyOpaqueLook.h"

#include <QCoreApplication>

namespace {
// The frame of the box where no shadow can be drawn.
const char* const kFrameColour = "#A6A6A6";
}  // namespace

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
    // Without a compositor: rounded, and framed so that it stands out of
    // a white page behind it as its shadow would.
    RyOpaqueLook::cutToPainted(this, 128);
    if (!RyOpaqueLook::compositorRunning())
        ui->backWidget->setStyleSheet(QStringLiteral("#backWidget{background-color: #FFFFFF; border-radius: 6px; border: 1px solid %1;}")
                                          .arg(QLatin1String(kFrameColour)));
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
