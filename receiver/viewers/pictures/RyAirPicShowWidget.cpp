#include "RyAirPicShowWidget.h"

#include "RyAirPicItem.h"
#include "RyOpaqueLook.h"
#include "RyWindowStack.h"

#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

static void initPicturesResources()
{
    Q_INIT_RESOURCE(visorra_pictures);
}

RyAirPicShowWidget::RyAirPicShowWidget(QWidget* parent) : QWidget(parent)
{
    initPicturesResources();
    buildForm();

    m_preBtn = new QPushButton(this);
    m_preBtn->setObjectName(QStringLiteral("preBtn"));
    // Named for assistive tools, which have no text or picture to go by.
    m_preBtn->setAccessibleName(QStringLiteral("上一页"));
    m_preBtn->setFixedSize(50, 50);
    m_preBtn->setStyleSheet(QStringLiteral("QPushButton{image: url(:/img/pic_pre.svg);border:0px;}"
                                           "QPushButton:pressed{border:0px;image: url(:/img/redpic_pre_press.svg);}"));
    m_preBtn->setEnabled(false);
    m_nextBtn = new QPushButton(this);
    m_nextBtn->setObjectName(QStringLiteral("nextBtn"));
    m_nextBtn->setAccessibleName(QStringLiteral("下一页"));
    m_nextBtn->setFixedSize(50, 50);
    m_nextBtn->setStyleSheet(QStringLiteral("QPushButton{image: url(:/img/pic_next.svg);border:0px;}"
                                            "QPushButton:pressed{border:0px;image: url(:/img/redpic_next_press.svg);}"));

    m_menu = new QMenu(this);
    m_menu->setWindowFlags(m_menu->windowFlags() | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    m_menu->setAttribute(Qt::WA_TranslucentBackground);
    RyOpaqueLook::cutToPainted(m_menu, 1);
    m_menu->setFixedSize(155, 108);
    const int sizes[] = {1, 2, 4};
    const char* const texts[] = {QT_TR_NOOP("one"), QT_TR_NOOP("two"), QT_TR_NOOP("four")};
    for (int i = 0; i < 3; ++i) {
        QAction* action = m_menu->addAction(tr(texts[i]));
        action->setShortcut(QKeySequence());
        const int n = sizes[i];
        connect(action, &QAction::triggered, this, [this, n] { choosePerPage(n); });
    }
    m_menu->hide();

    connect(m_preBtn, &QPushButton::clicked, this, &RyAirPicShowWidget::preBtnClicked);
    connect(m_nextBtn, &QPushButton::clicked, this, &RyAirPicShowWidget::nextBtnClicked);
    placeButtons();
}

RyAirPicShowWidget::~RyAirPicShowWidget()
{
    // Cells taken off the page have no parent; free them with the show.
    for (RyAirPicItem* cell : qAsConst(m_cells)) {
        if (!cell->parent())
            delete cell;
    }
}

void RyAirPicShowWidget::buildForm()
{
    setObjectName(QStringLiteral("RyAirPicShowWidget"));
    resize(400, 300);
    setWindowTitle(QCoreApplication::translate("RyAirPicShowWidget", "Form"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral(
        "#RyAirPicShowWidget{\nbackground-color: rgb(51, 51, 51);\n}"
        "QMenu{background-color:#B2000000;border-radius:4px;}"
        "QMenu::item{padding-left:70px;background-color:transparent;font-size:12px;color:#FFFFFF;height:30px;}"
        "QMenu::item:selected{color:#00B0AE;}"));

    auto* column = new QVBoxLayout(this);
    column->setObjectName(QStringLiteral("verticalLayout"));
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);
    m_grid = new QGridLayout;
    m_grid->setObjectName(QStringLiteral("pgridLayout"));
    m_grid->setSpacing(0);
    // The previous and next buttons stand in gutters beside the pictures:
    // over a picture they would lie on its name (in the lower row of four)
    // and hide a part of it.
    m_grid->setContentsMargins(kButtonGutter, 0, kButtonGutter, 0);
    column->addLayout(m_grid, 1);

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("widget1"));
    bar->setFixedHeight(90);
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(QStringLiteral("#widget1{\n\n\tbackground-color:#000000;\n}"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->addSpacing(33);
    auto* cancel = new QPushButton(bar);
    cancel->setObjectName(QStringLiteral("cancelBtn"));
    cancel->setFixedSize(38, 38);
    cancel->setStyleSheet(QStringLiteral(
        "QPushButton{border:0px;image:url(:/img/tuichu1.svg);background-color:rgba(255, 255, 255, 10);}"
        "QPushButton:pressed{image:url(:/img/redtuichu1_press.svg);}"));
    row->addWidget(cancel);
    row->addStretch();
    m_pageLabel = new QLabel(QStringLiteral("TextLabel"), bar);
    m_pageLabel->setObjectName(QStringLiteral("pagelabel"));
    m_pageLabel->setStyleSheet(QStringLiteral("font-size:36px;color:#FFFFFF;"));
    row->addWidget(m_pageLabel);
    row->addStretch();
    auto* mode = new QPushButton(bar);
    mode->setObjectName(QStringLiteral("showmodelBtn"));
    mode->setAccessibleName(QStringLiteral("每页张数"));
    mode->setFixedSize(38, 38);
    mode->setStyleSheet(QStringLiteral("QPushButton{border:0px;image:url(:/img/showmodel.svg);}"
                                       "QPushButton:pressed{image:url(:/img/redbtn_menu_pressed.svg);}"));
    row->addWidget(mode);
    row->addSpacing(26);
    column->addWidget(bar);

    QMetaObject::connectSlotsByName(this);
}

void RyAirPicShowWidget::setPictures(const QStringList& pictures)
{
    m_pictures = pictures;
    refresh();
}

void RyAirPicShowWidget::setNames(const QMap<QString, QString>& names)
{
    m_names = names;
    refresh();
}

QString RyAirPicShowWidget::pageText() const
{
    return m_pageLabel->text();
}

QList<RyAirPicItem*> RyAirPicShowWidget::pageCells() const
{
    QList<RyAirPicItem*> cells;
    for (int i = 0; i < m_grid->count(); ++i) {
        if (auto* cell = qobject_cast<RyAirPicItem*>(m_grid->itemAt(i)->widget()))
            cells.append(cell);
    }
    return cells;
}

void RyAirPicShowWidget::refresh()
{
    while (QLayoutItem* item = m_grid->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
        }
        delete item;
    }

    const int columns = (m_perPage == 2 || m_perPage == 4) ? 2 : 1;
    const int count = m_pictures.size();
    const int first = m_perPage * (m_page - 1);
    const int last = qMin(m_perPage * m_page, count);
    int n = 0;
    for (int i = first; i < last; ++i, ++n) {
        const QString path = m_pictures.at(i);
        RyAirPicItem* cell = m_cells.value(path);
        if (!cell) {
            cell = new RyAirPicItem;
            cell->setPixPath(path);
            m_cells.insert(path, cell);
        }
        cell->setName(m_names.value(path));
        m_grid->addWidget(cell, n / columns, n % columns);
        cell->show();
    }

    if (m_grid->count() == 0)
        hide();
    else
        RyWindowStack::showFullScreen(this);
    if (m_page == 1)
        m_shownEnd = qMin(m_perPage, count);
    placeButtons();
    m_pageLabel->setText(QString::number(m_shownEnd) + QLatin1Char('/') + QString::number(count));
}

void RyAirPicShowWidget::nextBtnClicked()
{
    m_preBtn->setEnabled(true);
    const int count = m_pictures.size();
    if (m_perPage * m_page >= count) {
        m_nextBtn->setEnabled(false);
        return;
    }
    ++m_page;
    m_shownEnd = m_page * m_perPage;
    if (m_shownEnd >= count) {
        m_nextBtn->setEnabled(false);
        m_shownEnd = count;
    }
    refresh();
}

void RyAirPicShowWidget::preBtnClicked()
{
    m_nextBtn->setEnabled(true);
    --m_page;
    if (m_page <= 1) {
        m_page = 1;
        m_preBtn->setEnabled(false);
    }
    m_shownEnd = m_page * m_perPage;
    refresh();
}

void RyAirPicShowWidget::choosePerPage(int perPage)
{
    m_perPage = perPage;
    m_shownEnd = 0;
    m_page = 1;
    m_preBtn->setEnabled(false);
    m_nextBtn->setEnabled(true);
    refresh();
}

void RyAirPicShowWidget::on_showmodelBtn_clicked()
{
    const QPoint local(width() - m_menu->width() - 27, height() - m_menu->height() - 86);
    const QPoint global = mapToGlobal(local);
    qDebug() << "on_showmodelBtn_clicked =========" << global << QCursor::pos();
    m_menu->exec(global);
}

void RyAirPicShowWidget::on_cancelBtn_clicked()
{
    m_perPage = 1;
    m_shownEnd = 0;
    m_page = 1;
    m_preBtn->setEnabled(false);
    m_nextBtn->setEnabled(true);
    while (QLayoutItem* item = m_grid->takeAt(0))
        delete item;
    for (RyAirPicItem* cell : qAsConst(m_cells))
        cell->deleteLater();
    m_cells.clear();
    close();
}

void RyAirPicShowWidget::placeButtons()
{
    const int y = (height() - m_preBtn->height()) / 2;
    m_preBtn->move(20, y);
    m_nextBtn->move(width() - m_nextBtn->width() - 20, y);
    m_preBtn->raise();
    m_nextBtn->raise();
}

void RyAirPicShowWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeButtons();
}
