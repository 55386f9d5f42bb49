// The hub tests' main. The hub binds fixed ports (signalling 1979, uploads
// 1989, casts from 10900) and announces itself by UDP broadcast, so every
// run of this binary moves itself into network, process and mount
// namespaces of its own first ("unshare"): nothing it sends reaches the
// host's network, tests running side by side do not meet, and the process
// list shows only the Signalling this run started. Inside, it sets up
// loopback and a veth pair (10.77.0.1 with the default route, 10.77.0.2 and
// .3 for the senders), an Xvfb and a PulseAudio server, then the
// QApplication, and runs the tests.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "HubTestSupport.h"
#include "IsolatedTestMain.h"
#include "PulseTestServer.h"
#include "XvfbServer.h"
#include "TestSurroundings.h"

namespace {

using rytest::runQuiet;

const char* const kInsideMark = "VISORRA_HUB_TEST_NS";

// Name lookups would go out of the default route into nothing and wait
// for their time-out: point them at our own loopback, where nobody answers.
bool quietResolver(const std::string& dir)
{
    const std::string conf = dir + "/resolv.conf";
    FILE* f = std::fopen(conf.c_str(), "w");
    if (!f)
        return false;
    std::fputs("nameserver 127.0.0.1\noptions timeout:1 attempts:1\n", f);
    std::fclose(f);
    return runQuiet("mount --bind '" + conf + "' /etc/resolv.conf");
}

bool setUpNetwork()
{
    // /sys shows the interfaces of the namespace it was mounted in: mount
    // it again for ours (the mount namespace is ours too).
    return runQuiet("mount -t sysfs sysfs /sys") &&
           runQuiet("ip link set lo up") &&
           runQuiet("ip link add hubA type veth peer name hubB") &&
           runQuiet("ip addr add 10.77.0.1/24 brd + dev hubA") &&
           runQuiet("ip addr add 10.77.0.2/24 brd + dev hubB") &&
           runQuiet("ip addr add 10.77.0.3/24 dev hubB") &&
           runQuiet("ip link set hubA up") &&
           runQuiet("ip link set hubB up") &&
           runQuiet(std::string("ip route replace default dev hubA"));
}

std::string makeTempDir(const char* tag)
{
    std::string t = std::string("/tmp/ryhub-") + tag + "-XXXXXX";
    std::vector<char> buf(t.begin(), t.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data()))
        return std::string();
    ::chmod(buf.data(), 0700);
    return buf.data();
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

    hubtest::Env& env = hubtest::env();
    // Qt, PulseAudio and Mesa write under these; keep them private.
    const std::string home = makeTempDir("home");
    env.networkReady = setUpNetwork() && quietResolver(home);

    const std::string runtime = makeTempDir("run");
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    env.home = home;

    XvfbServer xvfb;
    env.xvfbReady = XvfbServer::available() && xvfb.start(1280, 800);
    PulseTestServer pulse;
    env.pulseReady = PulseTestServer::available() && pulse.start();
    if (!env.xvfbReady)
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    else
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);

    int result = 0;
    {
        QApplication app(argc, argv);
        app.setApplicationName(QStringLiteral("RyAirObjectTest"));
        result = RUN_ALL_TESTS();
    }
    pulse.stop();
    xvfb.stop();
    (void)std::system(("rm -rf '" + home + "' '" + runtime + "'").c_str());
    return result;
}
