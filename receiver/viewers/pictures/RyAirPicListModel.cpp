#include "RyAirPicListModel.h"

#include "RySenderName.h"

#include <QSet>
#include <QVector>

#include <algorithm>

RyAirPicListModel::RyAirPicListModel(QObject* parent) : QAbstractListModel(parent) {}

RyAirPicListModel::~RyAirPicListModel()
{
    qDeleteAll(m_rows);
}

int RyAirPicListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows.size();
}

QVariant RyAirPicListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole || index.row() < 0 || index.row() >= m_rows.size())
        return QVariant();
    return QVariant::fromValue(m_rows.at(index.row()));
}

void RyAirPicListModel::appendPicture(std::unique_ptr<RyAirPicRecord> record)
{
    if (!record)
        return;
    for (const RyAirPicRecord& entry : qAsConst(m_selection)) {
        if (entry.path == record->path) {
            record->checked = true;
            break;
        }
    }
    if (record->thumbnailPending)
        ++m_pendingRows[record->path];
    const int row = m_rows.size();
    beginInsertRows(QModelIndex(), row, row);
    m_rows.append(record.release());
    endInsertRows();
}

void RyAirPicListModel::thumbnailDone(const QString& path)
{
    int left = m_pendingRows.take(path);
    for (int row = m_rows.size() - 1; row >= 0 && left > 0; --row) {
        if (m_rows.at(row)->thumbnailPending && m_rows.at(row)->path == path) {
            m_rows.at(row)->thumbnailPending = false;
            --left;
            emit dataChanged(index(row), index(row));
        }
    }
}

void RyAirPicListModel::removePicture(const QString& path)
{
    for (int row = m_rows.size() - 1; row >= 0; --row) {
        if (m_rows.at(row)->path != path)
            continue;
        beginRemoveRows(QModelIndex(), row, row);
        delete m_rows.takeAt(row);
        endRemoveRows();
    }
    m_pendingRows.remove(path);
    for (int i = m_selection.size() - 1; i >= 0; --i)
        if (m_selection.at(i).path == path)
            m_selection.removeAt(i);
}

int RyAirPicListModel::trimTo(int keep, const std::function<bool(const RyAirPicRecord&)>& gone)
{
    int excess = m_rows.size() - std::max(0, keep);
    if (excess <= 0)
        return 0;
    QVector<bool> drop(m_rows.size(), false);
    for (int pass = 0; pass < 2 && excess > 0; ++pass) {
        for (int row = 0; row < m_rows.size() && excess > 0; ++row) {
            if (drop[row] || (pass == 0 && !(gone && gone(*m_rows.at(row)))))
                continue;
            drop[row] = true;
            --excess;
        }
    }
    // From the end, one run of neighbouring rows at a time: a sender's rows
    // lie together, so a trim is a few removals however many rows go.
    int removed = 0;
    for (int last = m_rows.size() - 1; last >= 0; --last) {
        if (!drop[last])
            continue;
        int first = last;
        while (first > 0 && drop[first - 1])
            --first;
        beginRemoveRows(QModelIndex(), first, last);
        for (int row = last; row >= first; --row) {
            RyAirPicRecord* record = m_rows.takeAt(row);
            if (record->thumbnailPending) {
                auto pending = m_pendingRows.find(record->path);
                if (pending != m_pendingRows.end() && --pending.value() <= 0)
                    m_pendingRows.erase(pending);
            }
            delete record;
            ++removed;
        }
        endRemoveRows();
        last = first;
    }
    if (!m_selection.isEmpty()) {
        QSet<QString> paths;
        for (const RyAirPicRecord* record : qAsConst(m_rows))
            paths.insert(record->path);
        for (int i = m_selection.size() - 1; i >= 0; --i)
            if (!paths.contains(m_selection.at(i).path))
                m_selection.removeAt(i);
    }
    return removed;
}

int RyAirPicListModel::rowsOf(const QString& senderId) const
{
    int n = 0;
    for (const RyAirPicRecord* record : m_rows)
        n += record->senderId == senderId ? 1 : 0;
    return n;
}

void RyAirPicListModel::clearRows()
{
    if (!m_rows.isEmpty()) {
        beginRemoveRows(QModelIndex(), 0, m_rows.size() - 1);
        qDeleteAll(m_rows);
        m_rows.clear();
        endRemoveRows();
    }
    m_pendingRows.clear();
    m_selection.clear();
}

void RyAirPicListModel::toggleCheck(int row)
{
    if (row < 0 || row >= m_rows.size())
        return;
    RyAirPicRecord* record = m_rows.at(row);
    record->checked = !record->checked;
    if (record->checked) {
        m_selection.append(*record);
    } else {
        for (int i = 0; i < m_selection.size(); ++i) {
            if (m_selection.at(i).path == record->path) {
                m_selection.removeAt(i);
                break;
            }
        }
    }
    const QModelIndex i = index(row);
    emit dataChanged(i, i);
}

int RyAirPicListModel::selectedCount() const
{
    return m_selection.size();
}

QStringList RyAirPicListModel::selectedPaths() const
{
    QStringList paths;
    for (const RyAirPicRecord& entry : m_selection)
        paths.append(entry.path);
    return paths;
}

QMap<QString, QString> RyAirPicListModel::selectedNames() const
{
    QMap<QString, QString> names;
    for (const RyAirPicRecord& entry : m_selection)
        names.insert(entry.path, RySenderName::shown(entry.senderName, entry.senderId));
    return names;
}

RyAirPicRecord RyAirPicListModel::recordAt(int row) const
{
    if (row < 0 || row >= m_rows.size())
        return RyAirPicRecord();
    return *m_rows.at(row);
}
