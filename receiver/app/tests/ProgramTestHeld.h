#pragma once
// What the test's X server holds down, apart from the Qt headers: the
// pointer's buttons and the keys, as the room's own mouse and keyboard
// would find them.
#include <string>
#include <vector>

namespace apptest {

// Mouse buttons held (1 left, 2 middle, 3 right); empty when none.
std::vector<int> buttonsHeld();
// Names of the keysyms of the keys held down (XQueryKeymap).
std::vector<std::string> keysHeld();

}  // namespace apptest
