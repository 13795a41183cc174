/*
 * Turns the text of an export project into an EXPORT_PROJECT. ParseExportProject settles the
 * encoding, cuts the text into lines and compares the start of each with kKeys; the text after the
 * colon goes to ReadValue, which stores it in the field of that key. Lines with no known key or no
 * colon are skipped, and fields without a line keep their defaults. When a key comes twice, the
 * later line replaces the earlier one.
 */
#include "app/shell/ExportProject.h"

#include "basekit/FileUtil.h"

#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Removes blanks and tabs on the left only; those at the end of a value stay part of it.
std::string TrimLeft(const std::string& s)
{
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    return s.substr(i);
}

bool IsUtf8(const char* text, size_t length)
{
    // Decoding replaces invalid bytes with U+FFFD, which encodes to other bytes than the original,
    // so only valid UTF-8 survives the round trip unchanged.
    const QByteArray bytes(text, qsizetype(length));
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

std::vector<CString> SplitNames(const std::string& value)
{
    // Gives one name more than there are commas, empty ones included: "a, b," becomes "a", "b" and
    // "". An empty value gives one empty name.
    std::vector<CString> names;
    size_t start = 0;
    for (;;) {
        const size_t comma = value.find(',', start);
        names.emplace_back(TrimLeft(value.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return names;
}

std::vector<CVec2Temp<double>> ReadPairs(const std::string& value)
{
    // Stops at the first pair that does not read as two numbers and keeps those before it:
    // "1,2;x;3,4" gives only (1, 2). A semicolon at the end adds no point.
    std::vector<CVec2Temp<double>> points;
    size_t start = 0;
    while (start < value.size()) {
        const size_t semi = value.find(';', start);
        const std::string pair = value.substr(start, semi == std::string::npos ? std::string::npos : semi - start);
        double x = 0, y = 0;
        if (std::sscanf(pair.c_str(), "%lf,%lf", &x, &y) != 2)
            break;
        points.emplace_back(x, y);
        if (semi == std::string::npos)
            break;
        start = semi + 1;
    }
    return points;
}

// The keys in the order they are tried ("BOUNDS" before "BOUND").
enum KEP_KEY { K_LAYER, K_NAME, K_CENTER, K_DELAY, K_FULLSCREEN, K_COORD, K_BOUNDS, K_BOUND, K_ZOOM, K_TEST, K_SINGLE, K_PAGE };
// A key's position here is its KEP_KEY value, which ReadValue switches on; the two lists must
// change together.
constexpr const char* kKeys[] = {"LAYER", "NAME", "CENTER", "DELAY", "FULLSCREEN", "COORD",
                                 "BOUNDS", "BOUND", "ZOOM", "TEST", "SINGLE", "PAGE"};

void ReadValue(EXPORT_PROJECT& p, int key, const std::string& value)
{
    switch (key) {
    case K_LAYER:
        p.layers = SplitNames(value);
        break;
    case K_NAME:
        p.name = value.c_str();
        break;
    case K_CENTER: {
        double x = 0, y = 0, z = 0;
        // All three numbers or none: "1,2" gives (0, 0, 0).
        if (std::sscanf(value.c_str(), "%lf,%lf,%lf", &x, &y, &z) == 3)
            p.center = CVec3Temp<double>(x, y, z);
        else
            p.center = CVec3Temp<double>(0, 0, 0);
        break;
    }
    case K_DELAY:
        // atol takes the leading digits and gives 0 when there are none: "12x" is 12, "x" is 0.
        p.delay = int(std::atol(value.c_str()));
        break;
    case K_FULLSCREEN:
        p.fullScreen = int(std::atol(value.c_str()));
        break;
    case K_COORD:
        p.coord = int(std::atol(value.c_str()));
        break;
    case K_BOUNDS:
        p.bounds = ReadPairs(value);
        break;
    case K_BOUND: {
        double v[7] = {};
        int i = 0, j = 0;
        if (std::sscanf(value.c_str(), "%lf,%lf;%lf,%lf;%lf,%lf,%lf;%d,%d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &i,
                        &j) != 9) {
            // sscanf has already stored the numbers before the mismatch, so they are cleared:
            // "1,2;3,4" fills four values and still ends as all zeros.
            std::fill(std::begin(v), std::end(v), 0.0);
            i = j = 0;
        }
        p.boundLt = CVec2Temp<double>(v[0], v[1]);
        p.boundRb = CVec2Temp<double>(v[2], v[3]);
        p.boundA = v[4];
        p.boundB = v[5];
        p.boundAltitude = v[6];
        p.boundI = i;
        p.boundJ = j;
        break;
    }
    case K_ZOOM:
        p.zoom = int(std::atol(value.c_str()));
        break;
    case K_TEST:
        p.test = int(std::atol(value.c_str()));
        break;
    case K_SINGLE:
        p.single = int(std::atol(value.c_str()));
        break;
    case K_PAGE: {
        const size_t comma = value.find(',');
        if (comma == std::string::npos)
            p.page = CPoint(0, 0);
        else
            p.page = CPoint(int(std::atol(value.c_str())), int(std::atol(value.c_str() + comma + 1)));
        // The first atol stops at the comma: "3,2" gives 3 columns and 2 rows.
        break;
    }
    default:
        break;
    }
}

} // namespace

EXPORT_PROJECT ParseExportProject(const char* text, size_t length)
{
    EXPORT_PROJECT project;
    if (!text)
        return project;
    // Copied by length, so the text needs no closing zero.
    std::string all(text, length);
    if (!IsUtf8(text, length))
        all = ConvertGBKToUtf8(all.c_str()).GetString();
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find('\n', start);
        if (end == std::string::npos)
            end = all.size();
        std::string line = all.substr(start, end - start);
        start = end + 1;
        // Lines ending in CR LF still carry the CR after the cut at the line feed.
        while (!line.empty() && (line.back() == '\r'))
            line.pop_back();
        line = TrimLeft(line);
        for (int key = 0; key < int(std::size(kKeys)); ++key) {
            // Case counts, and only the start of the line has to match.
            if (line.compare(0, std::strlen(kKeys[key]), kKeys[key]) != 0)
                continue;
            // The first colon after the key ends it, so later colons belong to the value: "NAME:
            // a:b" gives "a:b".
            const size_t colon = line.find(':', std::strlen(kKeys[key]));
            if (colon != std::string::npos)
                ReadValue(project, key, TrimLeft(line.substr(colon + 1)));
            // One key per line: without this a "BOUNDS" line would be read again as "BOUND".
            break;
        }
        if (end == all.size())
            break;
    }
    return project;
}
