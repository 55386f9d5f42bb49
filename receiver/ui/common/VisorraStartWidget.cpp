#include "VisorraStartWidget.h"
#include "ui_VisorraStartWidget.h"

#include "NcFramelessHelper.h"

#include <QCoreApplication>

static void initCommonResources()
{
    Q_INIT_RESOURCE(rycommon);
}

VisorraStartWidget::VisorraStartWidget(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::VisorraStartWidget)
{
    initCommonResources();
    ui->setupUi(this);
    auto* helper = new NcFramelessHelper(this);
    helper->setMovable(true);
    helper->setResizable(false);
    helper->attach(this);
    setAttribute(Qt::WA_TranslucentBackground, true);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QCoreApplication::applicationName());
}

VisorraStartWidget::~VisorraStartWidget()
{
    delete ui;
}
