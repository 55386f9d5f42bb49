// The program tests' main. The receiver binds fixed ports (signalling
// 1979, uploads 1989, casts from 10900) and announces itself by UDP
// broadcast, so this binary first moves itself into network, process and
// mount namespaces of its own ("unshare"): nothing the receiver sends
// reaches the host's network, and only the processes of this run are in
// its process list. Inside, it sets up loopback and a veth pair (10.66.0.1
// for the receiver, with the default route, and 10.66.0.2 for the
// sender), an Xvfb at its largest size (the tests shrink it with xrandr)
// and a PulseAudio server, then a QGuiApplication for screenshots.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QGuiApplication>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ProgramTestSupport.h"
#include "IsolatedTestMain.h"
#include "PulseTestServer.h"
#include "XvfbServer.h"
#include "TestSurroundings.h"

namespace {

using rytest::runQuiet;

const char* const kInsideMark = "VISORRA_APP_TEST_NS";

bool setUpNetwork()
{
    return runQuiet("mount -t sysfs sysfs /sys") &&
           runQuiet("ip link set lo up") &&
           runQuiet("ip link add vsA type veth peer name vsB") &&
           runQuiet("ip addr add 10.66.0.1/24 brd + dev vsA") &&
           runQuiet("ip addr add 10.66.0.2/24 brd + dev vsB") &&
           runQuiet("ip link set vsA up") &&
           runQuiet("ip link set vsB up") &&
           runQuiet("ip route replace default dev vsA");
}

}  // namespace

int main(int argc, char** argv)
{
    // Start again inside namespaces of our own; the first process there
    // is this binary, and everything it leaves behind ends with it.
    // Listing the tests needs nothing else.
    const int early = rytest::beginIsolatedTestMain(kInsideMark, argc, argv);
    if (early >= 0)
        return early;

    apptest::Env& env = apptest::env();
    env.binFolder = VISORRA_BIN_DIR;
    // Another build's programs (bench/flood measures the one before a change).
    if (const char* other = std::getenv("VISORRA_PROGRAM_BIN_DIR"))
        env.binFolder = other;
    env.networkReady = setUpNetwork();

    char runtime[] = "/tmp/ryapp-main-XXXXXX";
    if (::mkdtemp(runtime)) {
        ::chmod(runtime, 0700);
        ::setenv("XDG_RUNTIME_DIR", runtime, 1);
        ::setenv("HOME", runtime, 1);
        ::setenv("XDG_CACHE_HOME", (std::string(runtime) + "/cache").c_str(), 1);
    }

    XvfbServer xvfb;
    env.xvfbReady = XvfbServer::available() && xvfb.start(3840, 2160) && apptest::haveProgram("xrandr");
    env.display = xvfb.display();
    if (env.xvfbReady)
        (void)std::system(("DISPLAY=" + env.display + " xrandr --fb 1280x800 >/dev/null 2>&1").c_str());
    PulseTestServer pulse;
    env.pulseReady = PulseTestServer::available() && pulse.start();
    ::setenv("QT_QPA_PLATFORM", env.xvfbReady ? "xcb" : "offscreen", 1);

    int result = 0;
    {
        QGuiApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    pulse.stop();
    xvfb.stop();
    (void)std::system((std::string("rm -rf '") + runtime + "'").c_str());
    return result;
}
