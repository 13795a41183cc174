#pragma once
// A web elevation service on 127.0.0.1 for the tests ("/lookup?locations=..."
// answered as terrainkit's test answers give it). Requests and positions are
// counted; the service can be made to fail or to hold its answers back.

#include "terrainkit/tests/ElevationAnswer.h"
#include "webfetch/tests/TestHttpServer.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace elevation_testing {

class ElevationServer {
public:
    ElevationServer()
    {
        m_server.SetHandler([this](const std::string& path) { return Answer(path); });
    }
    ~ElevationServer() { Release(); }

    std::string Address() const { return m_server.Base() + "/lookup?locations={locations}"; }
    int Requests() const { return int(m_server.Requests().size()); }
    int Positions() const { return m_positions; }
    // Every request answered with this status (0: answered well).
    void FailWith(int status) { m_fail = status; }
    // Once this many positions are answered, the next request waits for
    // Release(): a test can stop a job that cannot have ended by itself.
    void HoldAfter(int positions)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_holdAfter = positions;
    }
    void Release()
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_holdAfter = -1;
        }
        m_released.notify_all();
    }
    std::vector<std::pair<double, double>> Asked() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_asked;
    }

private:
    TestHttpServer::Reply Answer(const std::string& path)
    {
        {
            std::unique_lock<std::mutex> lock(m_lock);
            m_released.wait(lock, [this] { return m_holdAfter < 0 || m_positions < m_holdAfter; });
        }
        TestHttpServer::Reply reply;
        reply.contentType = "application/json";
        if (m_fail) {
            reply.status = m_fail;
            reply.body = "{\"status\":\"ERROR\"}";
            return reply;
        }
        std::vector<std::pair<double, double>> asked;
        reply.body = AnswerLocations(path, GOOGLE, &asked);
        if (reply.body.empty())
            reply.status = 400;
        m_positions += int(asked.size());
        std::lock_guard<std::mutex> lock(m_lock);
        m_asked.insert(m_asked.end(), asked.begin(), asked.end());
        return reply;
    }

    std::atomic<int> m_positions{0};
    std::atomic<int> m_fail{0};
    mutable std::mutex m_lock;
    std::condition_variable m_released;
    int m_holdAfter = -1;
    std::vector<std::pair<double, double>> m_asked;
    // Last: stopped first, before what its handler uses goes.
    TestHttpServer m_server;
};

} // namespace elevation_testing
