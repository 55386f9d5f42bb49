#pragma once
#include "RemoteInput.h"

// The shape a named X cursor stands for. Cursor themes name their cursors
// after the X core cursors, the CSS cursor names or Qt's own names, and a
// few by hashes of the old bitmaps; all of those are known here.
namespace X11CursorNames {

RemoteInput::CursorKind shapeForName(const char* name);

}  // namespace X11CursorNames
