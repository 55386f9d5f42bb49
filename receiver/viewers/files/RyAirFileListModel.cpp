#include "RyAirFileListModel.h"

RyAirFileListModel::RyAirFileListModel(QObject* parent) : QAbstractListModel(parent) {}

RyAirFileListModel::~RyAirFileListModel()
{
    qDeleteAll(m_rows);
}

int RyAirFileListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows.size();
}

QVariant RyAirFileListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole || index.row() < 0 || index.row() >= m_rows.size())
        return QVariant();
    return QVariant::fromValue(m_rows.at(index.row()));
}

int RyAirFileListModel::selectionIndexOf(const QString& path) const
{
    for (int i = 0; i < m_selection.size(); ++i) {
        if (m_selection.at(i).file.filePath() == path)
            return i;
    }
    return -1;
}

int RyAirFileListModel::lastRowOf(const QString& path) const
{
    for (int i = m_rows.size() - 1; i >= 0; --i) {
        if (m_rows.at(i)->file.filePath() == path)
            return i;
    }
    return -1;
}

void RyAirFileListModel::appendFile(std::unique_ptr<RyAirFileRecord> record)
{
    if (!record)
        return;
    if (selectionIndexOf(record->file.filePath()) >= 0)
        record->checked = true;
    const int row = m_rows.size();
    beginInsertRows(QModelIndex(), row, row);
    m_rows.append(record.release());
    endInsertRows();
}

void RyAirFileListModel::clearRows()
{
    if (m_rows.isEmpty())
        return;
    beginRemoveRows(QModelIndex(), 0, m_rows.size() - 1);
    qDeleteAll(m_rows);
    m_rows.clear();
    endRemoveRows();
}

void RyAirFileListModel::toggleCheck(int row)
{
    if (row < 0 || row >= m_rows.size())
        return;
    RyAirFileRecord* record = m_rows.at(row);
    record->checked = !record->checked;
    const QString path = record->file.filePath();
    if (record->checked) {
        if (selectionIndexOf(path) < 0)
            m_selection.append(*record);
    } else {
        const int at = selectionIndexOf(path);
        if (at >= 0)
            m_selection.removeAt(at);
    }
    const QModelIndex i = index(row);
    emit dataChanged(i, i);
}

void RyAirFileListModel::clearChecks()
{
    for (RyAirFileRecord* record : qAsConst(m_rows)) {
        record->checked = false;
        const int at = selectionIndexOf(record->file.filePath());
        if (at >= 0)
            m_selection.removeAt(at);
    }
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(m_rows.size() - 1));
}

void RyAirFileListModel::checkAll()
{
    for (RyAirFileRecord* record : qAsConst(m_rows)) {
        record->checked = true;
        if (selectionIndexOf(record->file.filePath()) < 0)
            m_selection.append(*record);
    }
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(m_rows.size() - 1));
}

void RyAirFileListModel::removeFileRow(int row)
{
    if (row < 0 || row >= m_rows.size())
        return;
    const int at = selectionIndexOf(m_rows.at(row)->file.filePath());
    if (at >= 0)
        m_selection.removeAt(at);
    beginRemoveRows(QModelIndex(), row, row);
    delete m_rows.takeAt(row);
    endRemoveRows();
}

void RyAirFileListModel::removeSelectedRows(const QStringList& kept)
{
    QList<RyAirFileRecord> stays;
    for (const RyAirFileRecord& entry : qAsConst(m_selection)) {
        const QString path = entry.file.filePath();
        if (kept.contains(path)) {
            stays.append(entry);
            continue;
        }
        const int row = lastRowOf(path);
        if (row < 0)
            continue;
        beginRemoveRows(QModelIndex(), row, row);
        delete m_rows.takeAt(row);
        endRemoveRows();
    }
    m_selection = stays;
}

QStringList RyAirFileListModel::selectedPaths() const
{
    QStringList paths;
    for (const RyAirFileRecord* record : m_rows) {
        const QString path = record->file.filePath();
        if (selectionIndexOf(path) >= 0)
            paths.append(path);
    }
    return paths;
}

int RyAirFileListModel::selectedCount() const
{
    return m_selection.size();
}

RyAirFileRecord RyAirFileListModel::fileAt(int row) const
{
    if (row < 0 || row >= m_rows.size())
        return RyAirFileRecord();
    return *m_rows.at(row);
}

bool RyAirFileListModel::allChecked() const
{
    if (m_rows.isEmpty())
        return false;
    for (const RyAirFileRecord* record : m_rows) {
        if (!record->checked)
            return false;
    }
    return true;
}
