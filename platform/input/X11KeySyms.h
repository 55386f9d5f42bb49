#pragma once
// Virtual keys and the X keysyms of the same keys, both ways. Keysyms are
// plain numbers here so that no X11 header leaks out.
namespace X11KeySyms {

// The keysym of the key, 0 when the key has none.
unsigned long keysymForVirtualKey(int virtualKey);
// The virtual key of a keysym found on a key's first level, -1 for none.
// Letters are matched in either case.
int virtualKeyForKeysym(unsigned long keysym);

}  // namespace X11KeySyms
