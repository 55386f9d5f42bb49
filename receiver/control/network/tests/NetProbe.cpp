// A small program that runs the receiver's network watch where the test
// puts it (inside a network namespace) and answers on standard output:
//   READY watching=<0|1>       once the watch runs
//   EVENT connect|disconnect <id>   for each network event
//   ADAPTER ip|mac|wireless|adapterName|name ... END   for the command "list"
// The command "quit" ends it.
#include <QCoreApplication>
#include <QSocketNotifier>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "RtcNetworkDeviceNotify.h"

namespace {

class PrintingListener : public rtc::RtcNetworkListener {
public:
    void networkDisconnect(const std::string& id) override { std::printf("EVENT disconnect %s\n", id.c_str()); }
    void networkConnect(const std::string& id) override { std::printf("EVENT connect %s\n", id.c_str()); }
};

}  // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QCoreApplication app(argc, argv);
    rtc::RtcNetworkDeviceNotify* notify = rtc::RtcNetworkDeviceNotify::instance();
    PrintingListener listener;
    notify->addListener(&listener);

    std::string pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buf[256];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            app.quit();
            return;
        }
        pending.append(buf, static_cast<size_t>(n));
        size_t nl;
        while ((nl = pending.find('\n')) != std::string::npos) {
            const std::string command = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            if (command == "list") {
                for (const auto& kv : notify->enumerateAdapters()) {
                    const NetworkAdapterInfo& a = kv.second;
                    std::printf("ADAPTER %s|%s|%d|%s|%s\n", a.ip.c_str(), a.mac.c_str(), a.wireless ? 1 : 0,
                                a.adapterName.c_str(), a.name.c_str());
                }
                std::printf("END\n");
            } else if (command == "quit") {
                app.quit();
            }
        }
    });

    std::printf("READY watching=%d\n", notify->watching() ? 1 : 0);
    const int rc = app.exec();
    notify->removeListener();
    return rc;
}
