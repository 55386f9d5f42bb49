#!/usr/bin/python3
# Prints the screen rectangle of every showing element of the program's
# accessibility tree with the given role and name, the rectangle and name of
# its top-level window, and its name, one a line:
#   "x y w h wx wy ww wh<TAB>window name<TAB>name"
# (a backslash, a tab and a line break in a name written as \\, \t and \n);
# the name "*" stands for any. The positions are the program's own idea;
# the X server's may differ, which the top-level's rectangle lets a reader
# of this mend.
#   a11y_find.py APPLICATION ROLE NAME [WINDOW]
# WINDOW limits the search to the top-level window of that name. With the
# role "--dump" every showing element is listed with its role and name.
import sys

import gi

gi.require_version('Atspi', '2.0')
from gi.repository import Atspi


def showing(node):
    states = node.get_state_set()
    return states.contains(Atspi.StateType.SHOWING) and states.contains(Atspi.StateType.VISIBLE)


def escaped(text):
    return text.replace('\\', '\\\\').replace('\t', '\\t').replace('\n', '\\n')


def matches(node, role, name, out, top=None):
    try:
        if role == '--dump':
            box = node.get_extents(Atspi.CoordType.SCREEN)
            if box.width > 0 and box.height > 0:
                out.append((node.get_role_name(), node.get_name() + ('' if showing(node) else ' (hidden)'),
                            box.x, box.y, box.width, box.height))
        elif node.get_role_name() == role and name in ('*', node.get_name()) and showing(node):
            box = node.get_extents(Atspi.CoordType.SCREEN)
            if box.width > 0 and box.height > 0:
                t = top.get_extents(Atspi.CoordType.SCREEN)
                out.append((box.x, box.y, box.width, box.height, t.x, t.y, t.width, t.height,
                            escaped(top.get_name()), escaped(node.get_name())))
        for i in range(node.get_child_count()):
            child = node.get_child_at_index(i)
            if child is not None:
                matches(child, role, name, out, top)
    except gi.repository.GLib.Error:
        pass  # a widget that went away while it was read


def main():
    if len(sys.argv) < 4:
        print(__doc__ if __doc__ else 'usage: a11y_find.py APPLICATION ROLE NAME [WINDOW]', file=sys.stderr)
        return 2
    application, role, name = sys.argv[1], sys.argv[2], sys.argv[3]
    window = sys.argv[4] if len(sys.argv) > 4 else None
    found = []
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is None or app.get_name() != application:
            continue
        for j in range(app.get_child_count()):
            top = app.get_child_at_index(j)
            if top is not None and (window is None or top.get_name() == window):
                matches(top, role, name, found, top)
    for box in found:
        print(('%s %r %d %d %d %d' if role == '--dump' else '%d %d %d %d %d %d %d %d\t%s\t%s') % box)
    return 0


if __name__ == '__main__':
    sys.exit(main())
