#include "RyAirVideoModel.h"

RyAirVideoModel::RyAirVideoModel(QObject* parent) : QAbstractListModel(parent) {}

RyAirVideoModel::~RyAirVideoModel() = default;

int RyAirVideoModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: Qt's own checks ask for the children of a valid index,
    // which a list has none of.
    if (parent.isValid())
        return 0;
    return m_items.size();
}

QVariant RyAirVideoModel::data(const QModelIndex& index, int role) const
{
    const int row = index.row();
    if (row < 0 || row >= m_items.size())
        return QVariant();
    const RyAirVideoInfo& info = *m_items.at(row);
    switch (role) {
    case IdRole:
        return info.id;
    case NameRole:
        return info.name;
    case TypeRole:
        return info.type;
    case RotateRole:
        return info.rotate;
    case FullRole:
        return info.full;
    case ReservedRole:
        return info.reserved;
    case ControlRole:
        return info.control;
    case WidthRole:
        return info.width;
    case HeightRole:
        return info.height;
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> RyAirVideoModel::roleNames() const
{
    return {
        {IdRole, "vID"},         {NameRole, "vName"},   {TypeRole, "vType"},     {RotateRole, "vRotate"},
        {FullRole, "vFull"},     {WidthRole, "vWidth"}, {HeightRole, "vHeight"},
    };
}

int RyAirVideoModel::indexOf(const QString& id) const
{
    for (int i = 0; i < m_items.size(); ++i) {
        if (m_items.at(i)->id == id)
            return i;
    }
    return -1;
}

void RyAirVideoModel::addItem(const RyAirVideoInfo& info)
{
    if (indexOf(info.id) >= 0)
        return;
    const int n = m_items.size();
    beginInsertRows(QModelIndex(), n, n);
    m_items.append(std::make_shared<RyAirVideoInfo>(info));
    endInsertRows();
}

void RyAirVideoModel::removeItem(const QString& id)
{
    const int i = indexOf(id);
    if (i < 0)
        return;
    beginRemoveRows(QModelIndex(), i, i);
    m_items.removeAt(i);
    endRemoveRows();
}

void RyAirVideoModel::updateItem(const RyAirVideoInfo& info)
{
    const int i = indexOf(info.id);
    if (i < 0)
        return;
    *m_items[i] = info;
    const QModelIndex at = index(i, 0);
    emit dataChanged(at, at, {});
}

bool RyAirVideoModel::contains(const QString& id) const
{
    return indexOf(id) >= 0;
}

QList<RyAirVideoInfo> RyAirVideoModel::items() const
{
    QList<RyAirVideoInfo> out;
    out.reserve(m_items.size());
    for (const auto& item : m_items)
        out.append(*item);
    return out;
}

int RyAirVideoModel::count() const
{
    return m_items.size();
}
