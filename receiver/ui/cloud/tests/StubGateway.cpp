#include "StubGateway.h"

#include <chrono>

StubGateway::StubGateway()
    : m_server(std::make_unique<httplib::Server>())
{
    start();
}

StubGateway::StubGateway(const std::string& certFile, const std::string& keyFile)
    : m_server(std::make_unique<httplib::SSLServer>(certFile.c_str(), keyFile.c_str()))
    , m_tls(true)
{
    start();
}

void StubGateway::start()
{
    m_server->Post(R"(/gateway/.*)", [this](const httplib::Request& req, httplib::Response& res) {
        std::unique_lock<std::mutex> lock(m_mutex);
        Request r;
        r.path = req.path;
        r.body = req.body;
        r.contentType = req.get_header_value("Content-Type");
        r.deviceType = req.get_header_value("device_type");
        r.hasToken = req.has_header("access_token");
        r.token = req.get_header_value("access_token");
        m_requests.push_back(r);
        const std::string path = req.path.substr(std::string("/gateway").size());
        const Reply reply = m_replies.count(path) ? m_replies[path] : Reply();
        if (reply.hang) {
            m_release.wait_for(lock, std::chrono::seconds(30), [this] { return m_stopping; });
            res.status = 503;
            return;
        }
        res.status = reply.status;
        res.set_content(reply.body, "application/json");
    });
    // One request per connection, so that stopping never waits for an idle
    // keep-alive connection of the client to time out.
    m_server->set_keep_alive_max_count(1);
    m_port = m_server->bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    while (!m_server->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

StubGateway::~StubGateway()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_release.notify_all();
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

void StubGateway::answer(const std::string& path, int status, const std::string& body)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_replies[path] = Reply{status, body, false};
}

void StubGateway::hang(const std::string& path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_replies[path] = Reply{0, std::string(), true};
}

std::vector<StubGateway::Request> StubGateway::requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

std::string StubGateway::baseUrl() const
{
    return std::string(m_tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port) + "/gateway";
}
