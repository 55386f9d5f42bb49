#pragma once
// How the receiver shows a name a sender gave (its nickname, or its id in
// place of one). The name is the sender's text and may be anything: one
// that runs over several lines, one that turns the direction of the
// receiver's own words around it (an override or embedding left open),
// one that draws nothing (zero-width or format characters only), one of
// thousands of characters. Every place that shows such a name shows it
// through these functions, so that the room reads the same for a sender
// everywhere.
#include <QString>

class QFontMetrics;

namespace RySenderName {

// The most characters of a name that are shown; a longer one is cut there
// before it is shortened to its place.
constexpr int kMaxChars = 256;

// The name as one plain line: cut to kMaxChars (never inside a surrogate
// pair), control characters and line or paragraph breaks made blanks, the
// explicit direction controls (embeddings, overrides, isolates and the
// direction marks) taken out, blanks at both ends trimmed. Empty when no
// character of it would show: blanks, zero-width and format characters,
// controls, unassigned code points, combining marks without a base.
QString plain(const QString& name);

// Whether text has a character that shows.
bool visible(const QString& text);

// What stands for the sender: plain(name) when it shows, else plain(standIn)
// (the sender's id or address, which tells senders apart); when neither
// shows, the stand-in's code points written out ("U+200B U+2060"), so that
// two such senders still read differently. Empty only when both are empty.
QString shown(const QString& name, const QString& standIn);

// text as one isolated run (first strong isolate ... pop directional
// isolate): whatever direction it takes, the text around it keeps its own.
// Empty text stays empty.
QString isolated(const QString& text);

// text made plain, shortened at its end to at most width pixels in metrics
// (with an ellipsis), and isolated: ready to be set into a label or into the
// receiver's own sentence.
QString fit(const QString& text, const QFontMetrics& metrics, int width);

// fit(shown(name, standIn), metrics, width).
QString fitted(const QString& name, const QString& standIn, const QFontMetrics& metrics, int width);

}  // namespace RySenderName
