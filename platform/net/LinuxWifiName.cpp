// The name of the Wi-Fi network a wireless interface is connected to:
// asked of the kernel's nl80211 family first, then of the "iw" and
// "nmcli" tools when they are installed.
#include "LinuxNetworkWatch.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <linux/genetlink.h>
#include <linux/netlink.h>
#include <linux/nl80211.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace platform {

namespace {

// A small generic-netlink request: header, generic header, attributes.
class GenlRequest {
public:
    GenlRequest(uint16_t family, uint8_t cmd, uint32_t seq)
    {
        m_buf.resize(NLMSG_LENGTH(GENL_HDRLEN));
        auto* h = header();
        h->nlmsg_type = family;
        h->nlmsg_flags = NLM_F_REQUEST;
        h->nlmsg_seq = seq;
        auto* g = static_cast<genlmsghdr*>(NLMSG_DATA(h));
        g->cmd = cmd;
        g->version = 1;
        header()->nlmsg_len = static_cast<uint32_t>(m_buf.size());
    }

    void addAttr(uint16_t type, const void* data, size_t len)
    {
        const size_t at = NLMSG_ALIGN(m_buf.size());
        m_buf.resize(at + NLA_ALIGN(NLA_HDRLEN + len), 0);
        auto* a = reinterpret_cast<nlattr*>(m_buf.data() + at);
        a->nla_type = type;
        a->nla_len = static_cast<uint16_t>(NLA_HDRLEN + len);
        std::memcpy(m_buf.data() + at + NLA_HDRLEN, data, len);
        header()->nlmsg_len = static_cast<uint32_t>(m_buf.size());
    }

    const char* data() const { return m_buf.data(); }
    size_t size() const { return m_buf.size(); }

private:
    nlmsghdr* header() { return reinterpret_cast<nlmsghdr*>(m_buf.data()); }
    std::vector<char> m_buf;
};

// Sends req and walks the attributes of the answer with seq; fn(type,
// data, len) for each. False when no answer came or the kernel refused.
template <typename Fn>
bool genlAsk(int fd, const GenlRequest& req, uint32_t seq, Fn fn)
{
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, req.data(), req.size(), 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
        return false;
    alignas(nlmsghdr) char buf[8192];
    for (int tries = 0; tries < 8; ++tries) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return false;
        int len = static_cast<int>(n);
        for (auto* h = reinterpret_cast<nlmsghdr*>(buf); NLMSG_OK(h, len); h = NLMSG_NEXT(h, len)) {
            if (h->nlmsg_seq != seq)
                continue;
            if (h->nlmsg_type == NLMSG_ERROR || h->nlmsg_type == NLMSG_DONE)
                return false;
            if (h->nlmsg_len < NLMSG_LENGTH(GENL_HDRLEN))
                return false;
            auto* attrs = reinterpret_cast<char*>(NLMSG_DATA(h)) + GENL_HDRLEN;
            int left = static_cast<int>(h->nlmsg_len - NLMSG_LENGTH(GENL_HDRLEN));
            while (left >= static_cast<int>(NLA_HDRLEN)) {
                auto* a = reinterpret_cast<nlattr*>(attrs);
                if (a->nla_len < NLA_HDRLEN || a->nla_len > left)
                    break;
                fn(static_cast<uint16_t>(a->nla_type & NLA_TYPE_MASK), attrs + NLA_HDRLEN,
                   static_cast<size_t>(a->nla_len - NLA_HDRLEN));
                const int step = static_cast<int>(NLA_ALIGN(a->nla_len));
                attrs += step;
                left -= step;
            }
            return true;
        }
    }
    return false;
}

// Runs program with args and returns its standard output; empty when the
// program is not installed, fails or takes longer than two seconds.
std::string runTool(const QString& program, const QStringList& args)
{
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        return std::string();
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(path, args, QIODevice::ReadOnly);
    if (!p.waitForFinished(2000)) {
        p.kill();
        p.waitForFinished(500);
        return std::string();
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return std::string();
    return p.readAllStandardOutput().toStdString();
}

}  // namespace

std::string wifiNameFromNl80211(const std::string& ifName)
{
    const unsigned index = ::if_nametoindex(ifName.c_str());
    if (index == 0)
        return std::string();
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_GENERIC);
    if (fd < 0)
        return std::string();
    timeval tv{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    std::string ssid;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0) {
        // The family number of nl80211.
        uint16_t family = 0;
        GenlRequest ask(GENL_ID_CTRL, CTRL_CMD_GETFAMILY, 1);
        ask.addAttr(CTRL_ATTR_FAMILY_NAME, NL80211_GENL_NAME, sizeof NL80211_GENL_NAME);
        genlAsk(fd, ask, 1, [&family](uint16_t type, const char* data, size_t len) {
            if (type == CTRL_ATTR_FAMILY_ID && len >= sizeof(uint16_t))
                std::memcpy(&family, data, sizeof family);
        });
        if (family != 0) {
            // A managed interface that is connected names its SSID.
            GenlRequest get(family, NL80211_CMD_GET_INTERFACE, 2);
            const uint32_t idx = index;
            get.addAttr(NL80211_ATTR_IFINDEX, &idx, sizeof idx);
            genlAsk(fd, get, 2, [&ssid](uint16_t type, const char* data, size_t len) {
                if (type == NL80211_ATTR_SSID)
                    ssid.assign(data, len);
            });
        }
    }
    ::close(fd);
    return ssid;
}

std::string wifiNameFromIw(const std::string& ifName)
{
    return linuxnet::ssidFromIwLink(
        runTool(QStringLiteral("iw"), {QStringLiteral("dev"), QString::fromStdString(ifName), QStringLiteral("link")}));
}

std::string wifiNameFromNmcli(const std::string& ifName)
{
    // The connection profile in use on the device: what the user chose to
    // call this Wi-Fi network.
    return linuxnet::valueFromNmcliTerse(runTool(
        QStringLiteral("nmcli"), {QStringLiteral("-g"), QStringLiteral("GENERAL.CONNECTION"), QStringLiteral("device"),
                                  QStringLiteral("show"), QString::fromStdString(ifName)}));
}

}  // namespace platform
