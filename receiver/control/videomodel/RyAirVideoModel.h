#pragma once
#include "RyAirVideoInfo.h"

#include <QAbstractListModel>
#include <QList>

#include <memory>

// The list of what the video wall shows, in wall order. Roles are the
// plain numbers 0..8 (role 0 doubles as the display role). Used on the GUI
// thread only.
class RyAirVideoModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = 0,
        NameRole = 1,
        TypeRole = 2,
        RotateRole = 3,
        FullRole = 4,
        ReservedRole = 5,
        ControlRole = 6,
        WidthRole = 7,
        HeightRole = 8,
    };

    explicit RyAirVideoModel(QObject* parent = nullptr);
    ~RyAirVideoModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Appends info unless an entry with its id exists already.
    void addItem(const RyAirVideoInfo& info);
    // Removes the first entry with that id.
    void removeItem(const QString& id);
    // Replaces every field of the first entry with info's id.
    void updateItem(const RyAirVideoInfo& info);

    bool contains(const QString& id) const;
    QList<RyAirVideoInfo> items() const;
    int count() const;

private:
    int indexOf(const QString& id) const;

    QList<std::shared_ptr<RyAirVideoInfo>> m_items;
};
