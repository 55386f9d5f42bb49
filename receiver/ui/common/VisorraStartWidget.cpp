#include "VisorraStartWidget.h"
#include "ui_VisorraStartWidget.h"

#include "NcFramelessHelper.h"
#include "RyOpaqueLook.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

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
    RyOpaqueLook::cutToPainted(this, 128);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QCoreApplication::applicationName());
    // Room PCs run no window manager that would place it: the middle of
    // the primary screen, as the main window opens.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

VisorraStartWidget::~VisorraStartWidget()
{
    delete ui;
}
