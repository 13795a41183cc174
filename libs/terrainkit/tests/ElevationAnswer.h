#pragma once
// The answers of a web elevation service for the tests: "...locations=
// lat,lon%7Clat,lon..." gives the heights of KnownHeight, in the form of
// Google's elevation service or of Open-Elevation's. FakeElevationService
// answers through the store's fetch function without any network and counts
// what it was asked.

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace elevation_testing {

// The height the service gives a position: a slope, no height north of 60.
inline bool KnownHeight(double lon, double lat, double& height)
{
    if (lat > 60)
        return false;
    height = std::round((lon * 37.0 + lat * 11.0) * 100.0) / 100.0;
    return true;
}

enum Form { GOOGLE, OPEN_ELEVATION };

// The reply body for the positions of a request path or URL; empty when it
// names none. asked gets the positions (longitude, latitude).
inline std::string AnswerLocations(const std::string& path, Form form, std::vector<std::pair<double, double>>* asked)
{
    const size_t at = path.find("locations=");
    if (at == std::string::npos)
        return std::string();
    const std::string query = path.substr(at + 10, path.find('&', at) == std::string::npos
                                                       ? std::string::npos
                                                       : path.find('&', at) - at - 10);
    std::string list;
    for (size_t i = 0; i < query.size(); ++i) {
        if (query.compare(i, 3, "%7C") == 0) {
            list += '|';
            i += 2;
        } else {
            list += query[i];
        }
    }
    std::string body = "{\"results\":[";
    size_t pos = 0;
    bool first = true;
    while (pos <= list.size()) {
        size_t end = list.find('|', pos);
        if (end == std::string::npos)
            end = list.size();
        const std::string item = list.substr(pos, end - pos);
        pos = end + 1;
        const size_t comma = item.find(',');
        if (comma == std::string::npos)
            break;
        const double lat = std::atof(item.substr(0, comma).c_str());
        const double lon = std::atof(item.substr(comma + 1).c_str());
        if (asked)
            asked->emplace_back(lon, lat);
        double h = 0;
        const bool known = KnownHeight(lon, lat, h);
        char buf[200];
        if (form == GOOGLE) {
            if (known)
                std::snprintf(buf, sizeof buf,
                              "{\"elevation\":%.2f,\"location\":{\"lat\":%.7f,\"lng\":%.7f},\"resolution\":30}", h,
                              lat, lon);
            else
                std::snprintf(buf, sizeof buf, "{\"elevation\":null,\"location\":{\"lat\":%.7f,\"lng\":%.7f}}", lat,
                              lon);
        } else {
            if (known)
                std::snprintf(buf, sizeof buf, "{\"latitude\":%.7f,\"longitude\":%.7f,\"elevation\":%.2f}", lat, lon,
                              h);
            else
                std::snprintf(buf, sizeof buf, "{\"latitude\":%.7f,\"longitude\":%.7f,\"elevation\":null}", lat, lon);
        }
        if (!first)
            body += ',';
        body += buf;
        first = false;
    }
    body += form == GOOGLE ? "],\"status\":\"OK\"}" : "]}";
    return body;
}

// The service as a fetch function of the store.
class FakeElevationService {
public:
    std::string Address() const { return "http://elevation.test/lookup?locations={locations}"; }
    // The fetch function; the object must outlive the store's use of it.
    auto Fetch()
    {
        return [this](const char* url, char* buf, int size) {
            ++m_requests;
            if (m_fail)
                return -m_fail;
            std::vector<std::pair<double, double>> asked;
            const std::string body = AnswerLocations(url, m_form, &asked);
            m_positions += int(asked.size());
            if (body.size() > size_t(size))
                return -3;
            std::memcpy(buf, body.data(), body.size());
            return int(body.size());
        };
    }
    int Requests() const { return m_requests; }
    int Positions() const { return m_positions; }
    void FailWith(int status) { m_fail = status; }
    void SetForm(Form form) { m_form = form; }

private:
    std::atomic<int> m_requests{0}, m_positions{0}, m_fail{0};
    std::atomic<Form> m_form{GOOGLE};
};

} // namespace elevation_testing
