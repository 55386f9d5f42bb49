#include "RyAirFileListWidget.h"

#include <QSet>

#include "PlainName.h"
#include "RyAirDocumentOpener.h"
#include "RyAirFileKinds.h"
#include "RyAirFileListDelegate.h"
#include "RyAirFileListModel.h"
#include "RyAirLoadFileThread.h"
#include "RyFileLoadingFileWidget.h"
#include "RyFloatTip.h"
#include "RyMessageDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QScroller>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <QVector>

#include <algorithm>

static void initFilesResources()
{
    Q_INIT_RESOURCE(visorra_files);
}

namespace {
// Form texts, fixed in the form and translated under the page's context.
QString formText(const char* text)
{
    return QCoreApplication::translate("RyAirFileListWidget", text);
}

bool stillExists(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

const char* const kTextButtonStyle =
    "QPushButton{font-size:14px;color:#333333;border:0px;background:transparent;}"
    "QPushButton:disabled{color:#DEDEDE;}";

QString imageButtonStyle(const char* normal, const char* disabled, const char* pressed)
{
    return QStringLiteral("QPushButton{border:0px;image:url(%1);}"
                          "QPushButton:disabled{image:url(%2);}"
                          "QPushButton:pressed{image:url(%3);}")
        .arg(QLatin1String(normal), QLatin1String(disabled), QLatin1String(pressed));
}

const char* const kScrollBarStyle =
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

RyAirFileListWidget::RyAirFileListWidget(QWidget* parent) : QWidget(parent)
{
    initFilesResources();
    buildForm();

    m_fileBtn->setProperty("type", QStringLiteral("file"));
    m_picBtn->setProperty("type", QStringLiteral("pic"));
    m_type = m_fileBtn->property("type").toString();

    m_delegate = new RyAirFileListDelegate;
    m_delegate->setParent(this);  // freed with the page; the view does not own it
    m_listView->setItemDelegate(m_delegate);
    m_listView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_listView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QScroller::grabGesture(m_listView->viewport(), QScroller::LeftMouseButtonGesture);
    m_model = new RyAirFileListModel(m_listView);
    m_listView->setModel(m_model);
    m_listView->setEditTriggers(QAbstractItemView::NoEditTriggers);

    m_loadingWidget = new RyFileLoadingFileWidget(this);
    m_loadingWidget->setObjectName(QStringLiteral("loadingWidget"));
    m_stackedWidget->addWidget(m_loadingWidget);

    connect(m_delegate, &RyAirFileListDelegate::clickedCheck, this, &RyAirFileListWidget::onClickedCheck);
    connect(m_delegate, &RyAirFileListDelegate::openItem, this, &RyAirFileListWidget::onOpenItem);
    connect(m_delegate, &RyAirFileListDelegate::delItem, this, &RyAirFileListWidget::onDelItem);
    connect(m_buttonGroup, SIGNAL(buttonClicked(QAbstractButton*)), this, SLOT(fileTypeBtnClicked(QAbstractButton*)));
    connect(m_checkBox, &QCheckBox::stateChanged, this, &RyAirFileListWidget::checkBoxStateChanged);
    QMetaObject::connectSlotsByName(this);

    updateState();
}

RyAirFileListWidget::~RyAirFileListWidget()
{
    if (m_loader)
        m_loader->wait();
}

void RyAirFileListWidget::buildForm()
{
    setObjectName(QStringLiteral("RyAirFileListWidget"));
    resize(820, 560);
    setWindowTitle(formText("Form"));

    m_fileListFrame = new QFrame(this);
    m_fileListFrame->setObjectName(QStringLiteral("fileListFrame"));
    // Edge to edge over the window's red face (9 to 810): no red at the sides.
    m_fileListFrame->setGeometry(9, 0, 802, 560);
    m_fileListFrame->setFixedSize(802, 560);
    m_fileListFrame->setStyleSheet(QStringLiteral("#fileListFrame{\nbackground: #FFFFFF;\nborder-radius: 4px;\n}"));
    auto* frameLayout = new QVBoxLayout(m_fileListFrame);
    frameLayout->setSpacing(0);
    frameLayout->setContentsMargins(40, 36, 40, 15);

    // Title row with copy and delete.
    auto* titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(0, 10, 0, 13);
    auto* title = new QLabel(formText("文件列表"), m_fileListFrame);
    title->setObjectName(QStringLiteral("label"));
    title->setStyleSheet(QStringLiteral("font-size:24px;font-weight:400;color:#333333;"));
    titleRow->addWidget(title);
    titleRow->addStretch();
    m_copyBtn = new QPushButton(m_fileListFrame);
    m_copyBtn->setObjectName(QStringLiteral("copyBtn"));
    m_copyBtn->setFixedSize(25, 26);
    m_copyBtn->setStyleSheet(imageButtonStyle(":/img/copy.svg", ":/img/copy_dis.svg", ":/img/redcopy_press.svg"));
    titleRow->addWidget(m_copyBtn);
    m_copyBtnText = new QPushButton(formText("复制所选"), m_fileListFrame);
    m_copyBtnText->setObjectName(QStringLiteral("copyBtnText"));
    m_copyBtnText->setFixedWidth(65);
    m_copyBtnText->setStyleSheet(QLatin1String(kTextButtonStyle));
    titleRow->addWidget(m_copyBtnText);
    auto* gap = new QLabel(m_fileListFrame);
    gap->setObjectName(QStringLiteral("label_9"));
    gap->setFixedWidth(21);
    titleRow->addWidget(gap);
    m_delBtn = new QPushButton(m_fileListFrame);
    m_delBtn->setObjectName(QStringLiteral("delBtn"));
    m_delBtn->setFixedSize(27, 27);
    m_delBtn->setStyleSheet(imageButtonStyle(":/img/del.svg", ":/img/del_dis.svg", ":/img/reddel_press.svg"));
    titleRow->addWidget(m_delBtn);
    m_delBtnText = new QPushButton(formText("删除所选"), m_fileListFrame);
    m_delBtnText->setObjectName(QStringLiteral("delBtnText"));
    m_delBtnText->setFixedWidth(65);
    m_delBtnText->setStyleSheet(QLatin1String(kTextButtonStyle));
    titleRow->addWidget(m_delBtnText);
    frameLayout->addLayout(titleRow);

    frameLayout->addWidget(rule(m_fileListFrame, "label_4"));

    // Select-all and the two tabs.
    auto* tabRow = new QHBoxLayout;
    tabRow->setContentsMargins(0, 13, 0, 0);
    tabRow->addSpacing(10);
    m_checkBox = new QCheckBox(formText("全选"), m_fileListFrame);
    m_checkBox->setObjectName(QStringLiteral("checkBox"));
    m_checkBox->setStyleSheet(QStringLiteral(
        "QCheckBox{font-size:14px;color:#333333;}"
        "QCheckBox::indicator{width:10px;height:10px;}"
        "QCheckBox::indicator:unchecked{image:url(:/img/redallUnchecked.svg);}"
        "QCheckBox::indicator:checked{image:url(:/img/redallChecked.svg);}"));
    tabRow->addWidget(m_checkBox);
    tabRow->addSpacing(220);
    const QString tabStyle = QStringLiteral(
        "QPushButton{font-size:14px;color:#333333;border:0px;background:transparent;}"
        "QPushButton:checked{color:#DE6F6F;}");
    auto makeTab = [&](const char* name, const char* text, const char* lineName, QPushButton** btn, QLabel** line) {
        auto* column = new QVBoxLayout;
        column->setSpacing(0);
        *btn = new QPushButton(formText(text), m_fileListFrame);
        (*btn)->setObjectName(QLatin1String(name));
        (*btn)->setFixedSize(55, 20);
        (*btn)->setCheckable(true);
        (*btn)->setStyleSheet(tabStyle);
        column->addWidget(*btn);
        *line = new QLabel(m_fileListFrame);
        (*line)->setObjectName(QLatin1String(lineName));
        (*line)->setFixedSize(55, 3);
        column->addWidget(*line);
        tabRow->addLayout(column);
    };
    makeTab("fileBtn", "文档", "fileLine", &m_fileBtn, &m_fileLine);
    tabRow->addSpacing(63);
    makeTab("picBtn", "图片", "picLine", &m_picBtn, &m_picLine);
    tabRow->addStretch();
    m_fileBtn->setChecked(true);
    m_fileLine->setStyleSheet(QStringLiteral("background: #DE6F6F;"));
    m_buttonGroup = new QButtonGroup(this);
    m_buttonGroup->setObjectName(QStringLiteral("buttonGroup"));
    m_buttonGroup->setExclusive(true);
    m_buttonGroup->addButton(m_fileBtn);
    m_buttonGroup->addButton(m_picBtn);
    frameLayout->addLayout(tabRow);

    frameLayout->addWidget(rule(m_fileListFrame, "label_5"));

    // The list, the empty page and (added later) the loading ring.
    m_stackedWidget = new QStackedWidget(m_fileListFrame);
    m_stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
    m_listViewpage = new QWidget;
    m_listViewpage->setObjectName(QStringLiteral("listViewpage"));
    m_listView = new QListView(m_listViewpage);
    m_listView->setObjectName(QStringLiteral("listView"));
    m_listView->setGeometry(0, 0, 718, 361);
    m_listView->setFrameShape(QFrame::NoFrame);
    m_listView->verticalScrollBar()->setStyleSheet(QLatin1String(kScrollBarStyle));
    m_stackedWidget->addWidget(m_listViewpage);
    m_emptypage = new QWidget;
    m_emptypage->setObjectName(QStringLiteral("emptypage"));
    auto* emptyImage = new QLabel(m_emptypage);
    emptyImage->setObjectName(QStringLiteral("label_2"));
    emptyImage->setGeometry(316, 90, 101, 81);
    emptyImage->setPixmap(QPixmap(QStringLiteral(":/img/empty1.svg")));
    auto* emptyText = new QLabel(formText("暂无数据"), m_emptypage);
    emptyText->setObjectName(QStringLiteral("label_3"));
    emptyText->setGeometry(316, 180, 81, 31);
    emptyText->setAlignment(Qt::AlignCenter);
    emptyText->setStyleSheet(QStringLiteral("font-size:16px;color:#666666;"));
    m_stackedWidget->addWidget(m_emptypage);
    frameLayout->addWidget(m_stackedWidget);

    // Back to the home page.
    auto* backRow = new QHBoxLayout;
    backRow->setContentsMargins(0, 0, 0, 9);
    backRow->addStretch();
    auto* backText = new QPushButton(formText("首页"), m_fileListFrame);
    backText->setObjectName(QStringLiteral("backBtnText"));
    backText->setStyleSheet(QStringLiteral("QPushButton{font-size:14px;font-weight:400;color:#DE6F6F;border:0px;}"));
    backRow->addWidget(backText);
    auto* back = new QPushButton(m_fileListFrame);
    back->setObjectName(QStringLiteral("backBtn"));
    back->setFixedSize(7, 7);
    back->setStyleSheet(QStringLiteral("QPushButton{border:0px;image:url(:/img/about.svg);}"));
    backRow->addWidget(back);
    frameLayout->addLayout(backRow);
}

void RyAirFileListWidget::setFileInfo(const QString& userId, const QString&, const QVariantList& info)
{
    for (const QVariant& element : info) {
        const QVariantMap entry = element.toMap();
        const QString path = entry.value(QStringLiteral("path")).toString();
        const QString name = entry.value(QStringLiteral("name")).toString();
        qDebug() << "setFileInfo ==========" << path << name;
        m_names.insert(path, Named{name, userId, ++m_nameOrder});
    }
    if (m_names.size() > kMaxNames)
        forgetNames();
}

void RyAirFileListWidget::forgetNames()
{
    const int keep = kMaxNames * 3 / 4;
    struct Aged {
        bool present;
        quint64 order;
        QString path;
    };
    QVector<Aged> all;
    all.reserve(m_names.size());
    for (auto it = m_names.cbegin(); it != m_names.cend(); ++it)
        all.append({m_present.contains(it.value().userId), it.value().order, it.key()});
    // Those to forget first: senders that left, then the oldest.
    std::sort(all.begin(), all.end(), [](const Aged& a, const Aged& b) {
        if (a.present != b.present)
            return !a.present;
        return a.order < b.order;
    });
    for (int i = 0; i < all.size() - keep; ++i)
        m_names.remove(all.at(i).path);
    m_names.squeeze();
}

void RyAirFileListWidget::removeFiles(const QStringList& paths)
{
    const QSet<QString> gone(paths.cbegin(), paths.cend());
    for (int row = m_model->rowCount() - 1; row >= 0; --row)
        if (gone.contains(m_model->fileAt(row).file.filePath()))
            m_model->removeFileRow(row);
    updateState();
}

void RyAirFileListWidget::setSenderPresent(const QString& userId, bool present)
{
    if (present)
        m_present.insert(userId);
    else
        m_present.remove(userId);
}

void RyAirFileListWidget::loadFiles(const QString& folder)
{
    qDebug() << "m_loadingWidget=============";
    m_loadingWidget->startSpinning();
    m_stackedWidget->setCurrentWidget(m_loadingWidget);
    m_path = folder;
    startLoad();
}

void RyAirFileListWidget::startLoad()
{
    const QStringList& suffixes =
        m_type == QLatin1String("file") ? RyAirFileKinds::documentSuffixes() : RyAirFileKinds::pictureSuffixes();
    if (m_loader) {
        // The scan reads its parameters while it runs; let a running one end.
        m_loader->wait();
        m_loader->setScanParameters(m_path, suffixes);
    } else {
        m_loader.reset(new RyAirLoadFileThread(m_path, suffixes, this));
    }
    m_loader->setBound(kMaxRows, m_present);
    ++m_pendingLoads;
    m_loader->start(QThread::InheritPriority);
}

void RyAirFileListWidget::loadedFiles(QFileInfoList infoList)
{
    if (m_pendingLoads > 0)
        --m_pendingLoads;
    // A newer scan is on its way; its result replaces this one anyway, so
    // the rows do not flash the older list.
    if (m_pendingLoads > 0)
        return;

    m_stackedWidget->setCurrentWidget(m_listViewpage);
    m_model->clearRows();
    for (const QFileInfo& entry : qAsConst(infoList)) {
        if (entry.baseName().isEmpty())
            continue;
        const QString name = m_names.value(entry.filePath()).name;
        qDebug() << "loadedFiles =============" << name << entry.filePath();
        std::unique_ptr<RyAirFileRecord> record(new RyAirFileRecord);
        record->file = entry;
        record->name = name;
        m_model->appendFile(std::move(record));
    }
    m_loadingWidget->stopSpinning();
    if (infoList.isEmpty())
        m_stackedWidget->setCurrentWidget(m_emptypage);
    qDebug() << "infoList.count =====" << infoList.count();
    updateState();
}

void RyAirFileListWidget::fileTypeBtnClicked(QAbstractButton* btn)
{
    if (!btn)
        return;
    if (btn->property("type").toString() == QLatin1String("file")) {
        m_fileLine->setStyleSheet(QStringLiteral("background: #DE6F6F;"));
        m_picLine->setStyleSheet(QStringLiteral("background: #FFFFFF;"));
        m_type = QStringLiteral("file");
    } else {
        m_fileLine->setStyleSheet(QStringLiteral("background: #FFFFFF;"));
        m_picLine->setStyleSheet(QStringLiteral("background: #DE6F6F;"));
        m_type = QStringLiteral("pic");
    }
    loadFiles(m_path);
}

void RyAirFileListWidget::checkBoxStateChanged(int state)
{
    if (state == Qt::Unchecked)
        m_model->clearChecks();
    else if (state == Qt::Checked)
        m_model->checkAll();
    updateState();
}

void RyAirFileListWidget::updateState()
{
    // Setting the box from here must not check or clear rows.
    disconnect(m_checkBox, &QCheckBox::stateChanged, this, &RyAirFileListWidget::checkBoxStateChanged);
    m_checkBox->setChecked(m_model->allChecked());
    const bool any = m_model->selectedCount() > 0;
    m_copyBtn->setEnabled(any);
    m_copyBtnText->setEnabled(any);
    m_delBtn->setEnabled(any);
    m_delBtnText->setEnabled(any);
    connect(m_checkBox, &QCheckBox::stateChanged, this, &RyAirFileListWidget::checkBoxStateChanged);
}

void RyAirFileListWidget::onClickedCheck(int row)
{
    m_model->toggleCheck(row);
    updateState();
}

void RyAirFileListWidget::onOpenItem(int row)
{
    const RyAirFileRecord record = m_model->fileAt(row);
    const QString path = record.file.filePath();
    if (path.isEmpty())
        return;
    const QStringList& allowed = RyAirFileKinds::kindOf(record.file) == RyAirFileKinds::Picture
                                     ? RyAirFileKinds::pictureSuffixes()
                                     : RyAirFileKinds::documentSuffixes();
    RyAirDocumentOpener::openForRoom(m_path, path, allowed, this);
}

bool RyAirFileListWidget::askDelete()
{
    emit showAshWidget();
    const int answer = RyMessageDialog::showMessage(tr("Are you sure to delete the files?"), tr("delete file"), true,
                                                    false);
    emit hideAshWidget();
    return answer == 1;
}

void RyAirFileListWidget::onDelItem(int row)
{
    // The dialog runs its own event loop and a scan result may replace the
    // rows meanwhile: act on the file remembered now.
    const QString path = m_model->fileAt(row).file.filePath();
    if (path.isEmpty())
        return;
    if (!askDelete())
        return;
    QFile::remove(path);
    if (stillExists(path)) {
        qWarning() << "delete failed =========" << path;
        RyFloatTip::showTip(tr("delete failed"), this, 2000);
    } else {
        m_model->removeFileRow(m_model->lastRowOf(path));
    }
    updateState();
}

void RyAirFileListWidget::deleteSelected()
{
    if (!askDelete())
        return;
    QStringList failed;
    const QStringList paths = m_model->selectedPaths();
    for (const QString& path : paths) {
        QFile::remove(path);
        if (stillExists(path)) {
            qWarning() << "delete failed =========" << path;
            failed.append(path);
        }
    }
    m_model->removeSelectedRows(failed);
    updateState();
    if (!failed.isEmpty())
        RyFloatTip::showTip(tr("delete failed"), this, 2000);
}

void RyAirFileListWidget::copySelected()
{
    const QStringList paths = m_model->selectedPaths();
    if (paths.isEmpty())
        return;
    QStringList targets;
    bool failed = false;
    for (const QString& path : paths) {
        const QFileInfo source(path);
        const QString folder = source.absolutePath() + QLatin1String("/copyDir/");
        if (!QFileInfo(folder).isDir() && !QDir().mkdir(folder)) {
            qWarning() << "copy failed, no folder =========" << folder;
            failed = true;
            continue;
        }
        QString name = m_names.value(path).name;
        if (!ryair::isPlainPathComponent(name))
            name = source.fileName();
        const QString target = folder + name;
        // An earlier copy stays as it is.
        if (!stillExists(target) && !QFile::copy(path, target)) {
            qWarning() << "copy failed =========" << path << target;
            failed = true;
            continue;
        }
        targets.append(target);
    }

    if (!targets.isEmpty()) {
        QClipboard* clipboard = QGuiApplication::clipboard();
        auto* data = new QMimeData;
        if (const QMimeData* current = clipboard->mimeData()) {
            for (const QString& format : current->formats())
                data->setData(format, current->data(format));
        }
        QString text;
        QStringList urls;
        for (const QString& target : qAsConst(targets)) {
            text += target + QLatin1Char('\n');
            urls.append(QString::fromLatin1(QUrl::fromLocalFile(target).toEncoded(QUrl::FullyEncoded)));
        }
        data->setText(text);
        data->setData(QStringLiteral("text/uri-list"), urls.join(QLatin1Char('\n')).toUtf8());
        // File managers read the copy-or-cut line from their own format.
        data->setData(QStringLiteral("x-special/gnome-copied-files"),
                      (QLatin1String("copy\n") + urls.join(QLatin1Char('\n'))).toUtf8());
        clipboard->setMimeData(data);
    }
    RyFloatTip::showTip(failed ? tr("copy failed") : tr("copy Success"), this, 2000);
}

void RyAirFileListWidget::on_copyBtn_clicked()
{
    copySelected();
}

void RyAirFileListWidget::on_copyBtnText_clicked()
{
    copySelected();
}

void RyAirFileListWidget::on_delBtn_clicked()
{
    deleteSelected();
}

void RyAirFileListWidget::on_delBtnText_clicked()
{
    deleteSelected();
}

void RyAirFileListWidget::on_backBtn_clicked()
{
    emit backHome();
}

void RyAirFileListWidget::on_backBtnText_clicked()
{
    emit backHome();
}
