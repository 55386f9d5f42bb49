#pragma once
// The six-digit connection code senders type to find this receiver. It is
// read off the clock, not drawn at random: the last digit of the minute,
// the two-digit second and the three-digit millisecond of the given time.
#include <QString>
#include <QTime>

namespace ryair {

// "msszzz" of t (minute without leading zero), cut from the front to six
// characters: 10:37:05.042 and 10:07:05.042 both give "705042".
QString connectionCodeAt(const QTime& t);

}  // namespace ryair
