#pragma once
#include "ryboard.pb.h"

#include <QByteArray>
#include <QString>
#include <initializer_list>

// Builds the batches a sender's board would send.
class BoardBatch {
public:
    explicit BoardBatch(int width = 1920, int height = 1080, const char* sender = "sender-board")
        : m_width(width)
        , m_height(height)
    {
        m_actions.set_senderid(sender);
    }
    BoardBatch& pen(int mouseType, double x, double y, double width = 6, const char* uuid = "",
                    const char* color = "#ff0000")
    {
        ryboard::OneAction* a = add(ryboard::OneAction::Pen);
        ryboard::PenData* p = a->mutable_pendata();
        p->set_mousetype(mouseType);
        p->set_x(x);
        p->set_y(y);
        p->set_width(width);
        p->set_color(color);
        p->set_uuid(uuid);
        p->set_pen(true);
        return *this;
    }
    // A whole stroke: down, moves, up.
    BoardBatch& stroke(std::initializer_list<std::pair<double, double>> points, double width = 6,
                       const char* uuid = "", const char* color = "#ff0000")
    {
        int i = 0;
        const int last = int(points.size()) - 1;
        for (const auto& p : points) {
            pen(i == 0 ? 1 : i == last ? 3 : 2, p.first, p.second, width, uuid, color);
            ++i;
        }
        return *this;
    }
    BoardBatch& kind(ryboard::OneAction::ActionType type, const char* data = "{}")
    {
        add(type)->set_data(data);
        return *this;
    }
    BoardBatch& remove(const std::string& uuid)
    {
        add(ryboard::OneAction::Delete)->mutable_deletedata()->set_uuid(uuid);
        return *this;
    }
    BoardBatch& size(int width, int height)
    {
        m_width = width;
        m_height = height;
        return *this;
    }
    QByteArray bytes() const { return QByteArray::fromStdString(m_actions.SerializeAsString()); }

private:
    ryboard::OneAction* add(ryboard::OneAction::ActionType type)
    {
        ryboard::OneAction* a = m_actions.add_data();
        a->set_actiontype(type);
        a->set_vwidth(m_width);
        a->set_vheight(m_height);
        a->set_time(1700000000000LL + m_actions.data_size());
        return a;
    }
    int m_width;
    int m_height;
    ryboard::Actions m_actions;
};
