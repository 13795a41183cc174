#pragma once
// A small HTTP/1.0 server on 127.0.0.1 for the tests: one request a
// connection, each on its own thread, answers from a table of paths. Stopped (and joined) by its
// destructor or Stop(); every read and wait is bounded.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TestHttpServer {
public:
    struct Reply {
        int status = 200;
        std::string body;
        int delayMs = 0; // wait before answering (time-out cases)
        std::string contentType = "image/png";
        std::string headers; // further header lines, each ending in "\r\n"
    };

    TestHttpServer()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(m_fd, 16) == 0) {
            socklen_t len = sizeof addr;
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
            m_port = ntohs(addr.sin_port);
            m_thread = std::thread([this] { Run(); });
        }
    }
    ~TestHttpServer() { Stop(); }
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    int Port() const { return m_port; }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(m_port); }

    void Set(const std::string& path, Reply reply)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_replies[path] = std::move(reply);
    }
    // Answers every path that is not in the table from the path itself
    // (called on the connection's thread); replaces the default answer.
    void SetHandler(std::function<Reply(const std::string& path)> handler)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_handler = std::move(handler);
    }
    // Paths that are not in the table get this answer (404 by default).
    void SetDefault(Reply reply)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_default = std::move(reply);
    }
    std::vector<std::string> Requests() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }
    // The whole head of each request (request line and header lines).
    std::vector<std::string> RequestHeads() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_heads;
    }

    // When each request of Requests() came.
    std::vector<std::chrono::steady_clock::time_point> RequestTimes() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_times;
    }
    int RequestCount(const std::string& path) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        int n = 0;
        for (const std::string& r : m_requests)
            n += r == path;
        return n;
    }

    void Stop()
    {
        m_quit = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    void Run()
    {
        while (!m_quit) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const int c = ::accept(m_fd, nullptr, nullptr);
            if (c < 0)
                continue;
            // One thread a connection, so a slow answer holds up no other.
            m_connections.emplace_back([this, c] {
                Serve(c);
                ::close(c);
            });
        }
        for (std::thread& t : m_connections)
            t.join();
        m_connections.clear();
    }

    void Serve(int c)
    {
        std::string request;
        char buf[2048];
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (request.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < until) {
            pollfd p{c, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0)
                return;
            request.append(buf, size_t(n));
        }
        const size_t a = request.find(' ');
        const size_t b = request.find(' ', a + 1);
        if (a == std::string::npos || b == std::string::npos)
            return;
        const std::string path = request.substr(a + 1, b - a - 1);
        Reply reply;
        std::function<Reply(const std::string&)> handler;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_requests.push_back(path);
            m_heads.push_back(request.substr(0, request.find("\r\n\r\n")));
            m_times.push_back(std::chrono::steady_clock::now());
            auto it = m_replies.find(path);
            if (it != m_replies.end())
                reply = it->second;
            else if (m_handler)
                handler = m_handler;
            else
                reply = m_default;
        }
        if (handler)
            reply = handler(path);
        for (int waited = 0; waited < reply.delayMs && !m_quit; waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (m_quit)
            return;
        std::string head = "HTTP/1.0 " + std::to_string(reply.status) + " X\r\nContent-Type: " + reply.contentType +
                           "\r\nContent-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n" +
                           reply.headers + "\r\n";
        std::string all = head + reply.body;
        size_t sent = 0;
        while (sent < all.size()) {
            const ssize_t n = ::send(c, all.data() + sent, all.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            sent += size_t(n);
        }
    }

    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_quit{false};
    std::thread m_thread;
    std::vector<std::thread> m_connections; // joined when the server stops
    mutable std::mutex m_mutex;
    std::map<std::string, Reply> m_replies;
    Reply m_default{404, "not found", 0, "text/plain"};
    std::function<Reply(const std::string&)> m_handler;
    std::vector<std::string> m_requests;
    std::vector<std::string> m_heads;
    std::vector<std::chrono::steady_clock::time_point> m_times; // of m_requests
};
