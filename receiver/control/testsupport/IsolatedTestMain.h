#pragma once
// The start of a test main that runs its tests inside private namespaces
// of their own (PrivateNamespaces.h).
#include <gtest/gtest.h>

#include "PrivateNamespaces.h"

namespace rytest {

// Outside the namespaces: starts this program again inside them and does
// not return, but for a failure to do so (2, for main to return). Inside:
// sets up GoogleTest and returns -1, for main to set up the surroundings
// and run the tests; a listing of the tests needs nothing else, and its
// result is returned at once.
inline int beginIsolatedTestMain(const char* mark, int& argc, char** argv)
{
    if (enterPrivateNamespaces(mark, argc, argv))
        return 2;
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    return -1;
}

} // namespace rytest
