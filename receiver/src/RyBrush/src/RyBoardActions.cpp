#include "RyBoardActions.h"

#include <QJsonDocument>
#include <cmath>
#include <google/protobuf/util/json_util.h>

namespace RyBoardActions {

std::string toJson(const google::protobuf::Message& message)
{
    std::string out;
    if (!google::protobuf::util::MessageToJsonString(message, &out).ok())
        out.clear();
    return out;
}

bool fromJson(const std::string& json, google::protobuf::Message* message)
{
    return google::protobuf::util::JsonStringToMessage(json, message).ok();
}

std::unique_ptr<ryboard::OneAction> makeAction(const QUuid& uuid, int kind, const QJsonObject& json, int width,
                                               int height, qint64 timeMs)
{
    auto action = std::make_unique<ryboard::OneAction>();
    action->set_time(timeMs);
    action->set_actiontype(static_cast<ryboard::OneAction_ActionType>(kind));
    action->set_vwidth(width);
    action->set_vheight(height);

    const std::string text = QJsonDocument(json).toJson(QJsonDocument::Compact).toStdString();
    const std::string id = uuid.toString(QUuid::WithoutBraces).toStdString();
    // A payload whose JSON does not map keeps only what was set by hand.
    switch (kind) {
    case ryboard::OneAction::Move:
        fromJson(text, action->mutable_movedata());
        break;
    case ryboard::OneAction::Hand:
        fromJson(text, action->mutable_handdata());
        break;
    case ryboard::OneAction::Pen: {
        ryboard::PenData* pen = action->mutable_pendata();
        pen->set_pen(json.value(QStringLiteral("pen")).toBool(false));
        fromJson(text, pen);
        break;
    }
    case ryboard::OneAction::Eraser: {
        ryboard::EraserData* eraser = action->mutable_eraserdata();
        fromJson(text, eraser);
        eraser->set_x(json.value(QStringLiteral("x")).toDouble());
        eraser->set_y(json.value(QStringLiteral("y")).toDouble());
        eraser->set_width(json.value(QStringLiteral("width")).toDouble());
        eraser->set_mousetype(json.value(QStringLiteral("mousetype")).toInt());
        break;
    }
    case ryboard::OneAction::Delete:
        action->mutable_deletedata()->set_uuid(id);
        break;
    case ryboard::OneAction::Flow:
        fromJson(text, action->mutable_flowdata());
        break;
    case ryboard::OneAction::Pixmap:
        fromJson(text, action->mutable_pixmapdata());
        break;
    case ryboard::OneAction::Copy: {
        ryboard::CopyData* copy = action->mutable_copydata();
        copy->set_uuid(id);
        copy->set_x(json.value(QStringLiteral("x")).toDouble());
        copy->set_y(json.value(QStringLiteral("y")).toDouble());
        copy->set_copyid(json.value(QStringLiteral("copyid")).toString().toStdString());
        break;
    }
    case ryboard::OneAction::FlowChange:
        fromJson(text, action->mutable_flowchangedata());
        break;
    case ryboard::OneAction::TableChange:
        fromJson(text, action->mutable_tablechangedata());
        break;
    default:
        // Color, ClearItems and every kind from Icon on travel as JSON text.
        action->set_data(text);
        break;
    }
    return action;
}

QJsonObject penObjectForBoard(const ryboard::OneAction& action, double widthRatio, double heightRatio)
{
    const ryboard::PenData& pen = action.pendata();
    // What protobuf's JSON mapping writes of PenData (fields at their default
    // value left out), built directly: this runs for every point a sender
    // draws. "x", "y", "width" and "pen" are written in any case below.
    QJsonObject object;
    if (pen.mousetype() != 0)
        object.insert(QStringLiteral("mousetype"), pen.mousetype());
    if (pen.id() != 0)
        object.insert(QStringLiteral("id"), pen.id());
    if (!pen.color().empty())
        object.insert(QStringLiteral("color"), QString::fromStdString(pen.color()));
    if (!pen.uuid().empty())
        object.insert(QStringLiteral("uuid"), QString::fromStdString(pen.uuid()));
    object.insert(QStringLiteral("x"), pen.x() * widthRatio);
    object.insert(QStringLiteral("y"), pen.y() * heightRatio);
    // A whole number of pixels, cut toward zero (kept as a double so that
    // no width, however large, overflows).
    object.insert(QStringLiteral("width"), std::trunc(pen.width() * widthRatio));
    object.insert(QStringLiteral("pen"), pen.pen());
    object.insert(QStringLiteral("time"), QJsonValue(static_cast<qint64>(action.time())));
    object.insert(QStringLiteral("vwidth"), action.vwidth());
    object.insert(QStringLiteral("vheight"), action.vheight());
    return object;
}

} // namespace RyBoardActions
