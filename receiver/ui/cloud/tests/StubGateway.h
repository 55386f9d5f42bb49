#pragma once
#include <httplib.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A local stand-in for the cloud gateway on 127.0.0.1 and a free port: it
// records every POST under "/gateway" and answers what the test set up for
// the path, or holds the request unanswered until the gateway is stopped.
class StubGateway {
public:
    struct Request {
        std::string path;
        std::string body;
        std::string contentType;
        std::string deviceType;
        bool hasToken = false;
        std::string token;
    };

    // Plain HTTP, or TLS with the given certificate and key files.
    StubGateway();
    StubGateway(const std::string& certFile, const std::string& keyFile);
    ~StubGateway();

    void answer(const std::string& path, int status, const std::string& body);
    void hang(const std::string& path);

    std::vector<Request> requests() const;
    int port() const { return m_port; }
    std::string baseUrl() const;

private:
    void start();

    std::unique_ptr<httplib::Server> m_server;
    bool m_tls = false;
    std::thread m_thread;
    int m_port = 0;
    mutable std::mutex m_mutex;
    std::condition_variable m_release;
    bool m_stopping = false;
    struct Reply {
        int status = 404;
        std::string body;
        bool hang = false;
    };
    std::map<std::string, Reply> m_replies;
    std::vector<Request> m_requests;
};
