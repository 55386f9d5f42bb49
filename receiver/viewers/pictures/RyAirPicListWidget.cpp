#include "RyAirPicListWidget.h"

#include "PlainName.h"
#include "RyAirPicListDelegate.h"
#include "RyAirPicListModel.h"
#include "RyAirPicShowWidget.h"
#include "RyAirPicBounds.h"
#include "RyAirPicThumbnail.h"
#include "RyFloatTip.h"
#include "RyWindowStack.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QScroller>
#include <QStandardPaths>
#include <QThreadPool>
#include <QVBoxLayout>

#include <malloc.h>

#include <algorithm>

static void initPictureListResources()
{
    Q_INIT_RESOURCE(visorra_pictures);
}

namespace {
QString formText(const char* text)
{
    return QCoreApplication::translate("RyAirPicListWidget", text);
}

const char* const kListStyle =
    "QListView{border:0px;background:#FFFFFF;}"
    "QScrollBar:vertical{width:8px;background:#FFFFFF;margin:0px;border:0px;}"
    "QScrollBar::handle:vertical{background:rgba(0,0,0,25%);border-radius:4px;min-height:20px;}"
    "QScrollBar::handle:vertical:hover{background:rgba(0,0,0,50%);}"
    "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0px;}"
    "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:#FFFFFF;}";

QLabel* rule(QWidget* parent, const char* name)
{
    auto* line = new QLabel(parent);
    line->setObjectName(QLatin1String(name));
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("\nborder: 1px solid #E1E1E1;"));
    return line;
}
} // namespace

RyAirPicListWidget::RyAirPicListWidget(QWidget* parent)
    : QWidget(parent),
      m_filesRoot(QStandardPaths::writableLocation(QStandardPaths::DataLocation) + QLatin1String("/files")),
      m_thumbnailPool(new QThreadPool)
{
    // One at a time: the same picture sent twice never has two writers.
    m_thumbnailPool->setMaxThreadCount(1);
    initPictureListResources();
    buildForm();
    setupView(m_listView, &m_currentDelegate, &m_currentModel);
    setupView(m_hisListView, &m_historyDelegate, &m_historyModel);
    m_show = new RyAirPicShowWidget;
    setHistoryVisible(false);

    connect(m_currentDelegate, &RyAirPicListDelegate::clickedCheck, this, [this](int row) {
        m_currentModel->toggleCheck(row);
        updateShowButton();
    });
    connect(m_historyDelegate, &RyAirPicListDelegate::clickedCheck, this, [this](int row) {
        m_historyModel->toggleCheck(row);
        updateShowButton();
    });
    QMetaObject::connectSlotsByName(this);
    updateShowButton();
}

RyAirPicListWidget::~RyAirPicListWidget()
{
    ++m_historyRun;
    // Thumbnails not begun are left for the next time their pictures show
    // (a sender's many pictures would hold up the end for minutes).
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_thumbnailQueue.clear();
    }
    m_thumbnailPool->clear();
    m_thumbnailPool.reset();  // waits for a thumbnail being written
    delete m_show;
}

void RyAirPicListWidget::buildForm()
{
    setObjectName(QStringLiteral("RyAirPicListWidget"));
    resize(820, 560);
    setWindowTitle(formText("Form"));

    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("picframe"));
    // Edge to edge over the window's red face (9 to 810): no red at the sides.
    frame->setGeometry(9, 0, 802, 496);
    frame->setMinimumHeight(49);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    frame->setStyleSheet(QStringLiteral("#picframe{\n\nbackground: #FFFFFF;\nborder-radius: 4px;\n}"));
    auto* column = new QVBoxLayout(frame);
    column->setSpacing(0);
    column->setContentsMargins(40, 36, 42, 0);

    auto* titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(0, 0, 0, 15);
    auto* title = new QLabel(formText("图片列表"), frame);
    title->setObjectName(QStringLiteral("label"));
    title->setStyleSheet(QStringLiteral("\nfont-size: 24px;\ncolor: #333333;"));
    titleRow->addWidget(title);
    titleRow->addStretch();
    m_hisCheckBox = new QCheckBox(formText("显示历史图片"), frame);
    m_hisCheckBox->setObjectName(QStringLiteral("hischeckBox"));
    m_hisCheckBox->setLayoutDirection(Qt::RightToLeft);
    m_hisCheckBox->setStyleSheet(QStringLiteral(
        "QCheckBox{font-size:12px;color:#333333;}"
        "QCheckBox::indicator{width:35px;height:23px;}"
        "QCheckBox::indicator:unchecked{image:url(:/img/custom1.svg);}"
        "QCheckBox::indicator:checked{image:url(:/img/redcustom1_check.svg);}"));
    titleRow->addWidget(m_hisCheckBox);
    column->addLayout(titleRow);

    column->addWidget(rule(frame, "label_2"));

    auto* listRow = new QVBoxLayout;
    listRow->setContentsMargins(0, 10, 0, 0);
    m_listView = new QListView(frame);
    m_listView->setObjectName(QStringLiteral("listView"));
    m_listView->setFrameShape(QFrame::NoFrame);
    m_listView->setStyleSheet(QLatin1String(kListStyle));
    listRow->addWidget(m_listView);
    column->addLayout(listRow, 1);

    m_hisRow = new QHBoxLayout;
    m_hisRow->setObjectName(QStringLiteral("hishorizontalLayout"));
    m_hisLabel1 = rule(frame, "hislabel1");
    m_hisRow->addWidget(m_hisLabel1);
    m_hisLabelName = new QLabel(formText("历史记录"), frame);
    m_hisLabelName->setObjectName(QStringLiteral("hislabelname"));
    m_hisLabelName->setFixedWidth(78);
    m_hisLabelName->setAlignment(Qt::AlignCenter);
    m_hisLabelName->setStyleSheet(QStringLiteral("font-size:12px;color:#999999;"));
    m_hisRow->addWidget(m_hisLabelName);
    m_hisLabel2 = rule(frame, "hislabel2");
    m_hisRow->addWidget(m_hisLabel2);
    column->addLayout(m_hisRow);

    m_hisListView = new QListView(frame);
    m_hisListView->setObjectName(QStringLiteral("hislistView"));
    m_hisListView->setFrameShape(QFrame::NoFrame);
    m_hisListView->setStyleSheet(QLatin1String(kListStyle));
    column->addWidget(m_hisListView, 1);

    auto* bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("picframe1"));
    bar->setGeometry(10, 495, 800, 64);
    bar->setStyleSheet(QStringLiteral(
        "#picframe1{background:#FFFFFF;border-bottom-left-radius:3px;border-bottom-right-radius:3px;}"));
    auto* shadow = new QGraphicsDropShadowEffect(bar);
    shadow->setColor(QColor(0, 0, 0, 50));
    shadow->setBlurRadius(20);
    shadow->setOffset(0, 0);
    bar->setGraphicsEffect(shadow);

    m_exitBtn = new QPushButton(bar);
    m_exitBtn->setObjectName(QStringLiteral("exitBtn"));
    m_exitBtn->setGeometry(17, 20, 25, 25);
    m_exitBtn->setStyleSheet(QStringLiteral("QPushButton{border:0px;image:url(:/img/lefttuichu.svg);}"
                                            "QPushButton:disabled{image:url(:/img/pictures/copy_dis.svg);}"
                                            "QPushButton:pressed{image:url(:/img/redlefttuichu_press.svg);}"));
    m_showBtn = new QPushButton(formText("放映"), bar);
    m_showBtn->setObjectName(QStringLiteral("showBtn"));
    m_showBtn->setGeometry(336, 12, 130, 40);
    m_showBtn->setEnabled(false);
    m_showBtn->setStyleSheet(QStringLiteral(
        "QPushButton{font-size:12px;color:#DE6F6F;background:#FFFFFF;border:1px solid #DE6F6F;}"
        "QPushButton:disabled{color:#CCCCCC;border:1px solid #CCCCCC;}"
        "QPushButton:hover,QPushButton:pressed{color:#FFFFFF;background:#DE6F6F;}"));
}

void RyAirPicListWidget::setupView(QListView* view, RyAirPicListDelegate** delegate, RyAirPicListModel** model)
{
    view->setAttribute(Qt::WA_AcceptTouchEvents);
    *delegate = new RyAirPicListDelegate(view);
    *model = new RyAirPicListModel(view);
    view->setItemDelegate(*delegate);
    view->setModel(*model);
    view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    QScroller::grabGesture(view, QScroller::TouchGesture);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setFlow(QListView::LeftToRight);
    view->setWrapping(true);
    view->setResizeMode(QListView::Adjust);
    view->setViewMode(QListView::IconMode);
}

void RyAirPicListWidget::setHistoryVisible(bool visible)
{
    m_hisLabel1->setVisible(visible);
    m_hisLabel2->setVisible(visible);
    m_hisLabelName->setVisible(visible);
    m_hisListView->setVisible(visible);
    if (visible)
        m_hisRow->setContentsMargins(0, 5, 0, 5);
    else
        m_hisRow->setContentsMargins(0, 0, 0, 0);
}

void RyAirPicListWidget::setSenderPresent(const QString& userId, bool present)
{
    if (present) {
        m_present.insert(userId);
        return;
    }
    m_present.remove(userId);
    // Its rows stay while there is room; what else is kept of it goes once
    // it has no rows and is not the current sender.
    m_rowsBySender.remove(userId);
    forgetLeftSenders();
}

void RyAirPicListWidget::makeRoom(int count)
{
    const int removed = m_currentModel->trimTo(kMaxRows - count, [this](const RyAirPicRecord& record) {
        return !m_present.contains(record.senderId);
    });
    if (removed == 0)
        return;
    qDebug() << "picture rows over the bound ========== removed" << removed;
    // Pictures whose rows all went need no thumbnail now.
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        for (auto it = m_thumbnailQueue.begin(); it != m_thumbnailQueue.end();) {
            if (m_currentModel->waitsForThumbnail(*it)) {
                ++it;
                continue;
            }
            m_thumbnailsQueued.remove(*it);
            --m_pendingThumbnails;
            it = m_thumbnailQueue.erase(it);
        }
    }
    updateShowButton();
    forgetLeftSenders();
    // What the rows held goes back to the system a grid's worth at a time,
    // not at every command of a sender that keeps the grid full.
    m_freedRows += removed;
    if (m_freedRows >= kMaxPicturesPerSender) {
        m_freedRows = 0;
        ::malloc_trim(0);
    }
}

void RyAirPicListWidget::forgetLeftSenders()
{
    QSet<QString> withRows;
    for (int row = 0; row < m_currentModel->rowCount(); ++row)
        withRows.insert(m_currentModel->recordAt(row).senderId);
    const auto forget = [&](const QString& id) {
        return id != m_currentId && !m_present.contains(id) && !withRows.contains(id);
    };
    for (auto it = m_picturesBySender.begin(); it != m_picturesBySender.end();)
        it = forget(it.key()) ? m_picturesBySender.erase(it) : std::next(it);
    for (auto it = m_names.begin(); it != m_names.end();)
        it = forget(it.key()) ? m_names.erase(it) : std::next(it);
}

void RyAirPicListWidget::addPictures(const QString& userId, const QString& nickName, const QVariantList& pictures)
{
    const bool another = m_currentId != userId;
    m_currentFolder = m_filesRoot + QLatin1Char('/') + userId;
    m_currentId = userId;
    m_names.insert(userId, nickName);
    QStringList paths = m_picturesBySender.value(userId);
    qDebug() << "current Name ===" << nickName;
    if (another)
        forgetLeftSenders();
    int& rows = m_rowsBySender[userId];
    // One sender fills its share of the grid and no more.
    const int taken = std::max(0, std::min<int>(pictures.size(), kMaxPicturesPerSender - rows));
    const int dropped = pictures.size() - taken;
    rows += taken;
    makeRoom(taken);
    for (int i = 0; i < taken; ++i) {
        const QString path = pictures.at(i).toMap().value(QStringLiteral("path")).toString();
        paths.append(path);
        std::unique_ptr<RyAirPicRecord> record(new RyAirPicRecord);
        record->path = path;
        record->senderName = nickName;
        record->senderId = userId;
        // Nothing of the file is read here: its header, its thumbnail and
        // whether it is shown at all are settled off this thread.
        record->thumbnailPending = !path.isEmpty();
        m_currentModel->appendPicture(std::move(record));
        if (!path.isEmpty())
            preparePicture(path);
    }
    // The sender's paths are for the history, which shows what the grid
    // does not: never more than a grid's worth.
    if (paths.size() > kMaxRows)
        paths.erase(paths.begin(), paths.end() - kMaxRows);
    m_picturesBySender.insert(userId, paths);
    m_currentPictures = paths;
    qDebug() << "picture rows ==========" << m_currentModel->rowCount() << userId << m_currentModel->rowsOf(userId);
    if (dropped > 0)
        qWarning() << "pictures beyond the sender's share dropped ==========" << userId << dropped;
}

void RyAirPicListWidget::preparePicture(const QString& path)
{
    // A picture sent again while it is still being prepared gets that job:
    // a flood of the same pictures queues each once, not once per command
    // (the rows of the path are all marked done when it answers).
    if (m_thumbnailsQueued.contains(path))
        return;
    m_thumbnailsQueued.insert(path);
    ++m_pendingThumbnails;
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_thumbnailQueue.push_back(path);
    if (m_thumbnailRunning)
        return;
    m_thumbnailRunning = true;
    // The destructor waits for the pool, so this page outlives every job.
    m_thumbnailPool->start([this] { runThumbnails(); });
}

void RyAirPicListWidget::runThumbnails()
{
    for (;;) {
        QString path;
        {
            std::lock_guard<std::mutex> lock(m_queueMutex);
            if (m_thumbnailQueue.empty()) {
                m_thumbnailRunning = false;
                return;
            }
            path = m_thumbnailQueue.front();
            m_thumbnailQueue.pop_front();
        }
        // Only the header is read to judge it; a picture received again
        // unchanged keeps the thumbnail it has.
        const RyAirPicBounds::Verdict verdict = RyAirPicBounds::check(path);
        if (verdict == RyAirPicBounds::Readable && !RyAirPicThumbnail::isCurrent(path))
            RyAirPicThumbnail::write(path);
        // An answer still queued when the page goes is dropped with it.
        QMetaObject::invokeMethod(
            this,
            [this, path, verdict] {
                --m_pendingThumbnails;
                m_thumbnailsQueued.remove(path);
                if (verdict == RyAirPicBounds::TooLarge)
                    refusePicture(path);
                else
                    m_currentModel->thumbnailDone(path);
            },
            Qt::QueuedConnection);
    }
}

void RyAirPicListWidget::removeFiles(const QStringList& paths)
{
    const int rows = m_currentModel->rowCount() + m_historyModel->rowCount();
    for (const QString& path : paths) {
        m_currentModel->removePicture(path);
        m_historyModel->removePicture(path);
        for (auto it = m_picturesBySender.begin(); it != m_picturesBySender.end(); ++it)
            it.value().removeAll(path);
        m_currentPictures.removeAll(path);
    }
    updateShowButton();
    const int left = m_currentModel->rowCount() + m_historyModel->rowCount();
    if (left != rows)
        qDebug() << "picture rows of removed files ==========" << rows - left << "removed," << m_currentModel->rowCount()
                 << "left";
}

void RyAirPicListWidget::refusePicture(const QString& path)
{
    qWarning() << "picture refused, too large ==========" << path;
    m_currentModel->removePicture(path);
    for (auto it = m_picturesBySender.begin(); it != m_picturesBySender.end(); ++it)
        it.value().removeAll(path);
    m_currentPictures.removeAll(path);
    updateShowButton();
    // One toast names the pictures refused while it shows (the first few).
    constexpr int kNamed = 5;
    if (!m_refusalTip)
        m_refusedNames.clear();
    const QString name = QFileInfo(path).fileName();
    if (m_refusedNames.size() < kNamed && !m_refusedNames.contains(name))
        m_refusedNames.append(name);
    else if (m_refusedNames.size() == kNamed)
        m_refusedNames.append(QStringLiteral("..."));
    const QString text = tr("The picture is too large to show: %1").arg(m_refusedNames.join(QStringLiteral(", ")));
    if (m_refusalTip)
        m_refusalTip->setTipText(text, false);
    else
        m_refusalTip = RyFloatTip::showTip(text, this, 2000);
}

void RyAirPicListWidget::updateShowButton()
{
    const int n = m_historyModel->selectedCount() + m_currentModel->selectedCount();
    if (n <= 0) {
        m_showBtn->setText(tr("show"));
        m_showBtn->setEnabled(false);
    } else {
        m_showBtn->setText(tr("show") + QLatin1Char('(') + QString::number(n) + QLatin1Char(')'));
        m_showBtn->setEnabled(true);
    }
}

void RyAirPicListWidget::on_hischeckBox_stateChanged(int arg1)
{
    if (arg1 == Qt::Unchecked) {
        setHistoryVisible(false);
    } else if (arg1 == Qt::Checked) {
        setHistoryVisible(true);
        loadHistory();
    }
}

void RyAirPicListWidget::loadHistory()
{
    const int run = ++m_historyRun;
    m_historyModel->clearRows();
    // The sender id is a name a sender chose: only a plain one names a folder.
    if (!ryair::isPlainPathComponent(m_currentId))
        return;
    const QStringList filters = {"*.png", "*.jpg", "*.jpeg", "*.svg", "*.bmp", "*.gif", "*.heif", "*.heic"};
    const QFileInfoList files = QDir(m_currentFolder).entryInfoList(filters, QDir::Files | QDir::NoDotAndDotDot,
                                                                   QDir::Name);
    const QString senderName = m_names.value(m_currentId);
    QStringList current;
    for (const QString& path : qAsConst(m_currentPictures))
        current.append(QDir::cleanPath(path));
    for (const QFileInfo& file : files) {
        if (file.baseName().isEmpty() || file.fileName().contains(QLatin1String("_ryp")))
            continue;
        if (current.contains(QDir::cleanPath(file.filePath())))
            continue;
        std::unique_ptr<RyAirPicRecord> record(new RyAirPicRecord);
        record->path = file.filePath();
        record->senderName = senderName;
        record->senderId = m_currentId;
        m_historyModel->appendPicture(std::move(record));
        // A folder of any size shows a grid's worth.
        if (m_historyModel->rowCount() >= kMaxRows)
            return;
        QCoreApplication::processEvents();
        // Left or reloaded while events ran: this load is over.
        if (run != m_historyRun)
            return;
    }
}

void RyAirPicListWidget::on_exitBtn_clicked()
{
    m_currentPictures.clear();
    m_picturesBySender.remove(m_currentId);
    m_currentId.clear();
    ++m_historyRun;
    m_currentModel->clearRows();
    m_rowsBySender.clear();
    // What was kept for senders that left goes with their rows.
    for (auto it = m_names.begin(); it != m_names.end();)
        it = m_present.contains(it.key()) ? std::next(it) : m_names.erase(it);
    for (auto it = m_picturesBySender.begin(); it != m_picturesBySender.end();)
        it = m_present.contains(it.key()) ? std::next(it) : m_picturesBySender.erase(it);
    m_historyModel->clearRows();
    m_hisCheckBox->setChecked(false);
    updateShowButton();
    emit backHome();
}

void RyAirPicListWidget::on_showBtn_clicked()
{
    if (!m_showBtn->isEnabled())
        return;
    const QStringList pictures = m_currentModel->selectedPaths() + m_historyModel->selectedPaths();
    m_show->setPictures(pictures);
    QMap<QString, QString> names = m_currentModel->selectedNames();
    const QMap<QString, QString> history = m_historyModel->selectedNames();
    for (auto it = history.constBegin(); it != history.constEnd(); ++it)
        names.insert(it.key(), it.value());
    m_show->setNames(names);
    RyWindowStack::showFullScreen(m_show);
    // The room's keys go to it, not to a window that had them before.
    m_show->activateWindow();
}
