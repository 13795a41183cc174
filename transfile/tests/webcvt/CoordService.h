/*
 * Speaks just enough HTTP over plain sockets to answer a client. The constructor opens a port and
 * starts Run, Run accepts connections, and Serve reads the point from the request, asks the
 * handler, waits out the delay and sends the reply. Handlers build their JSON bodies with ReplyFor
 * and Base64. The counters are atomic and the list of keys is under a lock, because connection
 * threads write them while the test reads. The destructor joins all threads, so whatever a handler
 * captures by reference must outlive the service.
 */
#pragma once
// A coordinate-conversion service on 127.0.0.1 for the tests and the
// benchmark of the web correction: one request a connection, each on its own
// thread; the answer comes from a handler (status, body, delay). It counts
// the requests and the most it held at once.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace coord_service {

// Three bytes become four characters of 6 bits: "Man" gives TWFu. One byte left over gives two
// characters and "==", two bytes give three and "=". The casts to unsigned char keep bytes above
// 127 from being sign-extended into the other bits.
inline std::string Base64(const std::string& text)
{
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Written as i + 2 < size because size() - 2 would wrap around for texts shorter than two
    // bytes.
    for (; i + 2 < text.size(); i += 3) {
        const unsigned v = unsigned((unsigned char)text[i]) << 16 | unsigned((unsigned char)text[i + 1]) << 8 |
                           unsigned((unsigned char)text[i + 2]);
        out += abc[v >> 18];
        out += abc[(v >> 12) & 63];
        out += abc[(v >> 6) & 63];
        out += abc[v & 63];
    }
    if (i + 1 == text.size()) {
        const unsigned v = unsigned((unsigned char)text[i]) << 16;
        out += abc[v >> 18];
        out += abc[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == text.size()) {
        const unsigned v = unsigned((unsigned char)text[i]) << 16 | unsigned((unsigned char)text[i + 1]) << 8;
        out += abc[v >> 18];
        out += abc[(v >> 12) & 63];
        out += abc[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// Takes texts, not numbers, so a test can also send a malformed value such as 116.4abc.
inline std::string ReplyFor(const std::string& x, const std::string& y)
{
    return "{\"error\":0,\"x\":\"" + Base64(x) + "\",\"y\":\"" + Base64(y) + "\"}";
}

// The coordinate service: one request a connection, each on its own
// thread; the answer comes from the test's handler (status, body, delay).
class CoordService {
public:
    struct ANSWER {
        int status = 200;
        std::string body;
        int delayMs = 0;
    };
    using HANDLER = std::function<ANSWER(double x, double y, int count)>;

    explicit CoordService(HANDLER handler) : m_handler(std::move(handler))
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port in addr is still 0, so the system picks a free one and getsockname reads it
        // back. On failure m_port stays 0 and no thread starts, which is why the destructor asks
        // joinable.
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(m_fd, 128) == 0) {
            socklen_t len = sizeof addr;
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
            m_port = ntohs(addr.sin_port);
            m_thread = std::thread([this] { Run(); });
        }
    }
    ~CoordService()
    {
        // Run and every delay in Serve look at this flag, so the join does not wait for long holds
        // to run out.
        m_quit = true;
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_fd);
    }

    std::string Base() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    int Requests() const { return m_requests; }
    int MaxAtOnce() const { return m_maxAtOnce; }
    // Requests of one point ("x=%f&y=%f" as the dialog writes it).
    int RequestsOf(double x, double y) const
    {
        char key[64];
        // The same format as in Serve, so points are compared as text with six decimals: 100 and
        // 20 give 100.000000,20.000000.
        std::snprintf(key, sizeof key, "%f,%f", x, y);
        std::lock_guard<std::mutex> lock(m_lock);
        int n = 0;
        for (const std::string& k : m_keys)
            n += k == key;
        return n;
    }

private:
    void Run()
    {
        std::vector<std::thread> connections;
        while (!m_quit) {
            pollfd p{m_fd, POLLIN, 0};
            // The timeout of 20 ms lets the loop see m_quit even when nobody connects.
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const int c = ::accept(m_fd, nullptr, nullptr);
            if (c >= 0)
                connections.emplace_back([this, c] {
                    Serve(c);
                    ::close(c);
                });
        }
        // The connection threads use this object, so all of them end before Run returns.
        for (std::thread& t : connections)
            t.join();
    }

    void Serve(int c)
    {
        std::string request;
        char buf[2048];
        // Reads up to the blank line after the headers. At most 100 passes of 20 ms: a silent
        // client is dropped after about two seconds.
        for (int i = 0; i < 100 && request.find("\r\n\r\n") == std::string::npos; ++i) {
            pollfd p{c, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0)
                return;
            request.append(buf, size_t(n));
        }
        double x = 0, y = 0;
        const size_t q = request.find("x=");
        const size_t r = request.find("&y=");
        // A request without coordinates is closed unanswered and not counted.
        if (q == std::string::npos || r == std::string::npos)
            return;
        // stod stops at the first character that is not part of the number, so the rest of the
        // request does no harm.
        x = std::stod(request.substr(q + 2));
        y = std::stod(request.substr(r + 3));
        char key[64];
        std::snprintf(key, sizeof key, "%f,%f", x, y);
        int count;
        {
            // Adding the key and counting it happen under one lock, so two requests for the same
            // point at the same time get different counts. The first is 1.
            std::lock_guard<std::mutex> lock(m_lock);
            m_keys.push_back(key);
            count = int(std::count(m_keys.begin(), m_keys.end(), std::string(key)));
        }
        ++m_requests;
        const int now = ++m_atOnce;
        // Raises the maximum without a lock. A failed exchange reloads seen: with now 5 and seen
        // 3, if another thread stores 6 meanwhile, seen becomes 6 and the loop ends.
        for (int seen = m_maxAtOnce; now > seen && !m_maxAtOnce.compare_exchange_weak(seen, now);) {
        }
        // Called outside the lock, so handlers can run on several threads at once and must guard
        // their own state.
        const ANSWER answer = m_handler(x, y, count);
        for (int waited = 0; waited < answer.delayMs && !m_quit; waited += 5) {
            // A client that gave up closes its end: the answer is not waited for.
            pollfd p{c, POLLIN, 0};
            // A recv of 0 bytes means that the client has closed its end.
            if (::poll(&p, 1, 5) > 0 && ::recv(c, buf, sizeof buf, MSG_DONTWAIT) == 0)
                break;
        }
        const std::string all = "HTTP/1.0 " + std::to_string(answer.status) +
                                " X\r\nContent-Type: application/json\r\nContent-Length: " +
                                std::to_string(answer.body.size()) + "\r\nConnection: close\r\n\r\n" + answer.body;
        // Counted down before the reply is sent. Otherwise a client could get its answer and open
        // the next request while this one still counted, and MaxAtOnce would exceed the number of
        // workers.
        --m_atOnce;
        size_t sent = 0;
        while (sent < all.size()) {
            // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
            // SIGPIPE that would end the test program.
            const ssize_t n = ::send(c, all.data() + sent, all.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            sent += size_t(n);
        }
    }

    HANDLER m_handler;
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_quit{false};
    std::atomic<int> m_requests{0};
    std::atomic<int> m_atOnce{0};
    std::atomic<int> m_maxAtOnce{0};
    // Mutable so that the const RequestsOf can lock it.
    mutable std::mutex m_lock;
    // One entry per request, repeats included; the counts per point come from these repeats.
    std::vector<std::string> m_keys;
    std::thread m_thread;
};

} // namespace coord_service
