#pragma once
#include "ryboard.pb.h"

#include <QJsonObject>
#include <QUuid>
#include <memory>

// Conversions between the pen and board objects of the board libraries
// (JSON objects) and the whiteboard wire messages.
namespace RyBoardActions {

// One outgoing action of the given kind for a change of the local board,
// made at timeMs on a board of width by height pixels.
std::unique_ptr<ryboard::OneAction> makeAction(const QUuid& uuid, int kind, const QJsonObject& json, int width,
                                               int height, qint64 timeMs);

// The object the pen core draws from for an incoming Pen action, with the
// coordinates scaled onto this board by the two ratios (this board's size
// over the sending board's).
QJsonObject penObjectForBoard(const ryboard::OneAction& action, double widthRatio, double heightRatio);

// A payload as protobuf's JSON mapping writes it (default options: compact,
// default values left out); empty when it cannot be written.
std::string toJson(const google::protobuf::Message& message);
// Fills message from JSON text by protobuf's JSON mapping (default options:
// an unknown key or a wrongly typed value fails as a whole and leaves the
// message as it was).
bool fromJson(const std::string& json, google::protobuf::Message* message);

} // namespace RyBoardActions
