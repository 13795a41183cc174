// Prints, side by side in one run on generated data:
// 1. ParseAirportData of a 1 MiB reply of about 4,000 flights merged into
//    20,000 known ones, against QJsonDocument::fromJson of the same reply
//    walked into the same records (goal: at most 1.0x);
// 2. importing 20,000 element sets into the satellite panel (records and
//    tree) against a bare CSGP::SetTleData loop over the same text (goal: at
//    most 2x), with SaveOrbit and LoadOrbit of the list;
// 3. the positions of all 20,000 checked satellites at one time, as the
//    map's orbit worker takes them (GetSelectedOrbit, then Calculate_Pos on a
//    copy of each), against the plain propagation loop over the same sets
//    (goal: at least 0.9x its propagations per second).

#include "orbitrack/SGP.h"
#include "sidepane/LCFlight.h"
#include "sidepane/TCOrbit.h"

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Builds one flight from n by fixed arithmetic, so every run sees the same data. For n = 1 the
// position is -180 + 79.19 = -100.81 and -80 + 87.29 = 7.29. The products are of type int, so n
// must not exceed 20505, where n * 104729 is still just below 2^31.
std::string Feature(int n)
{
    char text[400];
    std::snprintf(text, sizeof text,
                  "{\"type\":\"Feature\",\"geometry\":{\"type\":\"Point\",\"coordinates\":[%.4f,%.4f]},"
                  "\"properties\":{\"id\":\"FL%05d\",\"type\":\"A320\",\"origin\":\"PVG\",\"destination\":\"PEK\","
                  "\"direction\":%d,\"altitude\":%d,\"groundspeed\":%d,\"squawk\":\"1200\",\"registration\":\"B-%04d\","
                  "\"callsign\":\"CES%04d\"}}",
                  -180 + (n * 7919 % 36000) / 100.0, -80 + (n * 104729 % 16000) / 100.0, n % 5000, n % 360,
                  1000 + n % 12000, n % 900, n % 10000, n % 10000);
    return text;
}

void FlightParse()
{
    std::string known = "{\"features\":[";
    for (int n = 0; n < 20000; ++n)
        known += (n ? "," : "") + Feature(n);
    known += "]}";
    std::string reply = "{\"type\":\"FeatureCollection\",\"features\":[";
    // Features are added while the text is below 1,048,576 - 400 = 1,048,176 bytes. 400 is the
    // size of Feature's buffer, so the finished reply comes close to 1 MiB.
    int flights = 0;
    // The separator first: in one expression with the count's increment
    // it could see the count already raised.
    while (reply.size() < (1u << 20) - 400) {
        if (flights)
            reply += ",";
        reply += Feature(flights * 5);
        ++flights;
    }
    reply += "]}";

    CLCFlight list;
    // Loaded before the clock starts, so that the timed rounds merge into a filled list and not
    // into an empty one.
    list.ParseAirportData(known.data(), known.size());
    const int rounds = 20;
    auto start = Clock::now();
    int merged = 0;
    for (int r = 0; r < rounds; ++r)
        merged += list.ParseAirportData(reply.data(), reply.size());
    const double ours = Seconds(start) / rounds;

    std::map<CString, FLIGHT_ITEM> records;
    // Gives the peer the same starting records, also untimed. The ids in the reply occur among
    // these, so the walk below updates entries and adds none.
    ParseAirportReply(known.data(), known.size(), [&](const FLIGHT_ITEM& f) { records[f.id] = f; });
    start = Clock::now();
    int walked = 0;
    for (int r = 0; r < rounds; ++r) {
        QJsonParseError error;
        // fromRawData wraps the reply without copying it, so the peer is not charged for a copy;
        // reply has to outlive the array.
        const QJsonDocument doc =
            QJsonDocument::fromJson(QByteArray::fromRawData(reply.data(), int(reply.size())), &error);
        // Reported for the first round alone, since the same text would fail in the same way each
        // time.
        if (error.error != QJsonParseError::NoError && r == 0)
            std::printf("   QJsonDocument: %s at %d: %.80s\n", error.errorString().toUtf8().constData(), error.offset,
                        reply.c_str() + error.offset);
        for (const QJsonValue& v : doc.object().value("features").toArray()) {
            const QJsonObject feature = v.toObject();
            const QJsonArray at = feature.value("geometry").toObject().value("coordinates").toArray();
            const QJsonObject p = feature.value("properties").toObject();
            // Looks the record up by id and fills it in place. Making the key from the JSON string
            // is part of the time, as a reader of this kind could not do without it.
            FLIGHT_ITEM& f = records[CString(p.value("id").toString().toUtf8().constData())];
            f.longitude = float(at.at(0).toDouble());
            f.latitude = float(at.at(1).toDouble());
            f.type = p.value("type").toString().toUtf8().constData();
            f.origin = p.value("origin").toString().toUtf8().constData();
            f.destination = p.value("destination").toString().toUtf8().constData();
            f.direction = float(p.value("direction").toInt());
            f.altitude = float(p.value("altitude").toInt());
            f.speed = float(p.value("groundspeed").toInt());
            ++walked;
        }
    }
    const double peer = Seconds(start) / rounds;
    std::printf("1. flight reply of %zu bytes, %d flights, into %d known\n", reply.size(), flights, 20000);
    std::printf("   ParseAirportData          %8.2f ms  (%d merged)\n", ours * 1e3, merged / rounds);
    std::printf("   QJsonDocument + walk      %8.2f ms  (%d merged)\n", peer * 1e3, walked / rounds);
    // Times are divided here, so below 1 means that ParseAirportData is the faster.
    std::printf("   ratio                     %8.2fx  (goal: at most 1.0x)\n", ours / peer);
}

// Completes an element line with its check digit: digits count at their value, a minus sign as 1,
// other characters as 0, and the last digit of the sum is appended. A sum of 187 gives '7'.
std::string WithChecksum(std::string line)
{
    int sum = 0;
    for (size_t i = 0; i < 68 && i < line.size(); ++i)
        sum += line[i] >= '0' && line[i] <= '9' ? line[i] - '0' : line[i] == '-' ? 1 : 0;
    // The templates in ElementSets run past column 68, the first to 69 and the second to 70
    // characters. Cutting them here puts the check digit in column 69, where the format wants it.
    line.resize(68);
    return line + char('0' + sum % 10);
}

std::string ElementSets(int count)
{
    std::string text;
    for (int n = 0; n < count; ++n) {
        char l1[80], l2[80];
        std::snprintf(l1, sizeof l1, "1 %05dU 98067A   08264.51782528 -.00002182  00000-0 -11606-4 0  292 ", n % 100000);
        // The format goes by columns, so the angles have a fixed width: for n = 1 the first is
        // 0.17 and is written with two leading spaces as 0.1700.
        std::snprintf(l2, sizeof l2, "2 %05d  51.6416 %8.4f 0006703 130.5360 %8.4f 15.72125391563537 ", n % 100000,
                      (n * 17) % 36000 / 100.0, (n * 29) % 36000 / 100.0);
        text += "SAT " + std::to_string(n) + "\r\n" + WithChecksum(l1) + "\r\n" + WithChecksum(l2) + "\r\n";
    }
    return text;
}

void OrbitImportAndPositions()
{
    const int kSets = 20000;
    const std::string text = ElementSets(kSets);
    // Deleted with its contents when the function ends, so the lists the panel saves there leave
    // nothing behind.
    QTemporaryDir folder;
    const CString program = CString(folder.path().toUtf8().constData()) + "/";

    CTCOrbit panel(nullptr, program);
    auto start = Clock::now();
    panel.ParseTLEData("bench", text.data(), text.data() + text.size());
    const double ours = Seconds(start);
    start = Clock::now();
    int parsed = 0;
    {
        // One object is used for all sets, so this loop pays for cutting and parsing the text but
        // for no records and no tree.
        CSGP scratch;
        const char* p = text.data();
        const char* end = p + text.size();
        std::string set;
        while (p < end) {
            const char* from = p;
            // A set is a name line and two element lines. The second inner loop swallows a whole
            // run of line ends, so "\r\n" counts as one.
            for (int line = 0; line < 3; ++line) {
                while (p < end && *p != '\r' && *p != '\n')
                    ++p;
                while (p < end && (*p == '\r' || *p == '\n'))
                    ++p;
            }
            set.assign(from, p);
            parsed += scratch.SetTleData(set.c_str());
        }
    }
    const double peer = Seconds(start);
    std::printf("2. import of %d element sets (%zu bytes)\n", kSets, text.size());
    std::printf("   ParseTLEData, records and tree %8.2f ms  (%d items)\n", ours * 1e3, panel.topLevelItem(0)->childCount());
    std::printf("   CSGP::SetTleData loop          %8.2f ms  (%d sets)\n", peer * 1e3, parsed);
    std::printf("   ratio                          %8.2fx  (goal: at most 2x)\n", ours / peer);

    panel.topLevelItem(0);
    panel.ToggleCheck(panel.topLevelItem(0)); // every satellite checked (and saved)
    start = Clock::now();
    panel.SaveOrbit();
    std::printf("   SaveOrbit                      %8.2f ms\n", Seconds(start) * 1e3);
    {
        // A second panel on the same folder reads back what the first has saved. It is built
        // before the clock starts, so the figure is that of LoadOrbit alone.
        CTCOrbit loaded(nullptr, program);
        start = Clock::now();
        loaded.LoadOrbit();
        std::printf("   LoadOrbit                      %8.2f ms\n", Seconds(start) * 1e3);
    }

    // 2454728.75 is 06:00 on day 263 of 2008, about 1.27 days before the epoch in the generated
    // sets, day 264.518.
    const double jd = 2454728.5 + 0.25;
    const int rounds = 5;
    // Collects a value from each propagation and is printed at the end, so the compiler cannot
    // drop the work as unused.
    double sum = 0;
    const auto oursTrial = [&] {
        const auto begin = Clock::now();
        long long count = 0;
        for (int r = 0; r < rounds; ++r) {
            std::vector<CTLE*> chosen;
            // Asked for anew in each round, so the cost of gathering the selection is part of this
            // side's rate.
            panel.GetSelectedOrbit(chosen);
            for (CTLE* tle : chosen) {
                CSGP copy;
                // The propagation runs on the copy, so the panel's own element set is not the
                // object being worked on. The cast picks the CTLE part of the copy, which is what
                // CloneTLE fills.
                static_cast<CTLE&>(copy).CloneTLE(tle);
                // r / 1440 of a day is r minutes, so the five rounds cover minutes 0 to 4; the
                // peer uses the same times.
                copy.Calculate_Pos(jd + r / 1440.0);
                sum += copy.m_dSubLatitude;
                ++count;
            }
        }
        return double(count) / Seconds(begin);
    };
    // Copied once, outside the clock: the peer's rate is that of propagation without selecting or
    // copying.
    std::vector<CSGP> sets;
    {
        std::vector<CTLE*> chosen;
        panel.GetSelectedOrbit(chosen);
        for (CTLE* tle : chosen) {
            sets.emplace_back();
            static_cast<CTLE&>(sets.back()).CloneTLE(tle);
        }
    }
    const auto peerTrial = [&] {
        const auto begin = Clock::now();
        long long count = 0;
        for (int r = 0; r < rounds; ++r)
            for (CSGP& sat : sets) {
                sat.Calculate_Pos(jd + r / 1440.0);
                sum += sat.m_dSubLatitude;
                ++count;
            }
        return double(count) / Seconds(begin);
    };
    // Each side takes some 50 ms: a burst of other load moves one trial by
    // several per cent, so the two run by turns and the medians are compared.
    const int trials = 9;
    std::vector<double> oursRates, peerRates;
    for (int t = 0; t < trials; ++t) {
        oursRates.push_back(oursTrial());
        peerRates.push_back(peerTrial());
    }
    const auto median = [](std::vector<double> rates) {
        // Puts the middle value in its place without sorting the rest; with 9 trials that is index
        // 4, a true median.
        std::nth_element(rates.begin(), rates.begin() + rates.size() / 2, rates.end());
        return rates[rates.size() / 2];
    };
    const double oursRate = median(oursRates), peerRate = median(peerRates);
    std::printf("3. positions of %zu checked satellites, %d times, median of %d trials\n", sets.size(), rounds, trials);
    std::printf("   GetSelectedOrbit + copy + Calculate_Pos %12.0f per second\n", oursRate);
    std::printf("   propagation loop over the same sets     %12.0f per second\n", peerRate);
    // These are rates and not times, so here a larger ratio is better, the other way round from
    // parts 1 and 2.
    std::printf("   ratio                                   %12.2fx  (goal: at least 0.9x)  (checksum %.3f)\n",
                oursRate / peerRate, sum);
}

} // namespace

int main(int argc, char** argv)
{
    // Set before QApplication, which reads it when it is built. The satellite panel is a widget
    // and needs a QApplication, but no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    FlightParse();
    OrbitImportAndPositions();
    return 0;
}
