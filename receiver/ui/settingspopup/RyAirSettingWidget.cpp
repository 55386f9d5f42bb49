#include "RyAirSettingWidget.h"
#include "ui_RyAirSettingWidget.h"

#include "FaceReleaseGuard.h"
#include "LineEdit.h"
#include "RowClick.h"
#include "RyOpaqueLook.h"

#include <QListWidget>

static void initSettingsPopupResources()
{
    Q_INIT_RESOURCE(rysettingspopup);
}

RyAirSettingWidget::RyAirSettingWidget(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::RyAirSettingWidget)
{
    initSettingsPopupResources();
    ui->setupUi(this);
    setWindowFlags(windowFlags() | Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    setAttribute(Qt::WA_TranslucentBackground, true);
    RyOpaqueLook::cutToPainted(this, 128);

    setUpList(ui->timeComboBox, {tr("10minute"), tr("20minute"), tr("30minute")}, {10, 20, 30});
    setUpList(ui->sizeComboBox, {tr("big"), tr("small"), tr("close")},
              {QStringLiteral("big"), QStringLiteral("small"), QStringLiteral("close")});

    // The about row opens the about page wherever it is clicked, as the
    // drop-downs open from their whole face.
    auto* aboutRow = new RowClick(ui->settingframe, ui->horizontalLayout_4, ui->aboutBtn);
    aboutRow->watch(ui->label_4);
    aboutRow->watch(ui->label_8);
}

RyAirSettingWidget::~RyAirSettingWidget()
{
    delete ui;
}

void RyAirSettingWidget::setUpList(QComboBox* combo, const QStringList& texts, const QVariantList& values)
{
    // A list widget is both model and view, so that every entry is centred;
    // a read-only line edit is the face, and a press on it opens the list.
    auto* list = new QListWidget(this);
    for (int i = 0; i < texts.size(); ++i) {
        auto* item = new QListWidgetItem(texts.at(i));
        item->setTextAlignment(Qt::AlignCenter);
        item->setData(Qt::UserRole, values.at(i));
        list->addItem(item);
    }
    combo->setModel(list->model());
    combo->setView(list);
    // Both lists open in the same white box inside a frame: a bare list
    // would show its entries as loose text over the popup's rows and, where
    // it reaches below the popup, over the page. (Set once the combo box has
    // made the list its view, which takes any frame of its own away.)
    list->setStyleSheet(QStringLiteral("QListWidget{background-color: #FFFFFF; border: 1px solid #CCCCCC; outline: 0px;}"));
    auto* face = new LineEdit;
    face->setReadOnly(true);
    face->setAlignment(Qt::AlignCenter);
    combo->setLineEdit(face);
    QWidget* popup = combo->view()->window();
    popup->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    popup->setAttribute(Qt::WA_TranslucentBackground, true);
    // The release of the press that opened the list must not close it.
    auto* guard = new FaceReleaseGuard(popup, combo);
    connect(face, &LineEdit::mousePress, guard, &FaceReleaseGuard::arm);
    RyOpaqueLook::cutToPainted(popup, 128);
    connect(face, &LineEdit::mousePress, combo, &QComboBox::showPopup);
}

void RyAirSettingWidget::on_aboutBtn_clicked()
{
    emit aboutClicked();
    hide();
}

void RyAirSettingWidget::on_timeComboBox_activated(int)
{
    emit updateConnectCode(ui->timeComboBox->currentData().toInt());
}

void RyAirSettingWidget::on_checkBox_stateChanged(int arg1)
{
    emit selfStart(arg1 != 0);
}

void RyAirSettingWidget::on_sizeComboBox_activated(int index)
{
    emitSize(ui->sizeComboBox->itemData(index).toString());
}

void RyAirSettingWidget::emitSize(const QString& key)
{
    const bool isClose = key == QLatin1String("close");
    const bool isMax = key != QLatin1String("small");
    emit codeWidgetSizeChanged(isMax, key, isClose);
}

void RyAirSettingWidget::setCodeWidgetSize(const QString& flag)
{
    for (int i = 0; i < ui->sizeComboBox->count(); ++i) {
        if (ui->sizeComboBox->itemData(i).toString() == flag) {
            ui->sizeComboBox->setCurrentIndex(i);
            emitSize(flag);
            return;
        }
    }
}

void RyAirSettingWidget::setUpdateTime(int minute)
{
    for (int i = 0; i < ui->timeComboBox->count(); ++i) {
        if (ui->timeComboBox->itemData(i).toInt() == minute)
            ui->timeComboBox->setCurrentIndex(i);
    }
}

void RyAirSettingWidget::setSelfStart(bool on)
{
    ui->checkBox->setChecked(on);
}
