/*
 * Loads star directions from a catalogue file, or makes up a random field, and draws them as
 * points. Create fills m_stars through ParseCatalogue and Direction; Render sorts them into three
 * vertex arrays on the first draw after a load and reuses those on later frames. m_groupsOf links
 * the two halves: it holds the star count the arrays were built for, or size_t(-1) when they are
 * out of date. The macro has to precede the OpenGL headers for glext.h to declare glBindBuffer.
 */
#define GL_GLEXT_PROTOTYPES
#include "starfield/Star.h"

#include "basekit/FileUtil.h"

#include <QFile>

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace OpenGL {

namespace {

constexpr const char* kSystemCatalogue = "/usr/share/xplanet/stars/BSC";

// A field of the size of the catalogue, the same on every start.
std::vector<CStar::STAR> SeededField()
{
    std::mt19937 random(20261217u);
    // The sine of the declination is what is drawn evenly, which spreads the stars evenly over the
    // sphere; even declinations would crowd the poles.
    std::uniform_real_distribution<double> unit(-1, 1), hours(0, 24), magnitude(-1, 6.5);
    std::vector<CStar::STAR> stars;
    for (int i = 0; i < 9000; ++i)
        stars.push_back(CStar::Direction(std::asin(unit(random)) * 180 / M_PI, hours(random), magnitude(random)));
    return stars;
}

} // namespace

CStar::~CStar() = default;

CStar::STAR CStar::Direction(double declination, double rightAscension, double magnitude)
{
    // Twenty-four hours make a full turn, so an hour is pi/12 radians: 6 h on the equator gives
    // (0, 1, 0).
    const double d = declination * M_PI / 180, a = rightAscension * M_PI / 12;
    return {float(std::cos(d) * std::cos(a)), float(std::cos(d) * std::sin(a)), float(std::sin(d)), float(magnitude)};
}

std::vector<CStar::STAR> CStar::ParseCatalogue(const char* data, size_t size)
{
    std::vector<STAR> stars;
    size_t at = 0;
    while (at < size) {
        const char* end = static_cast<const char*>(std::memchr(data + at, '\n', size - at));
        const size_t n = end ? size_t(end - (data + at)) : size - at;
        // The copy ends in a null, so strtod stops at the line's end; in the raw data it would
        // skip the line break and take numbers from the next line.
        std::string line(data + at, n);
        // After a last line without a line break this is size + 1, which ends the loop too.
        at += n + 1;
        const size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#')
            continue;
        const char* p = line.c_str();
        char* next = nullptr;
        double values[3];
        bool ok = true;
        for (double& v : values) {
            v = std::strtod(p, &next);
            if (next == p) {
                ok = false;
                break;
            }
            p = next;
        }
        // strtod also accepts "nan" and "inf", hence the finite checks. The limits themselves
        // pass: 90 degrees and 24 hours are kept.
        if (!ok || !std::isfinite(values[0]) || !std::isfinite(values[1]) || !std::isfinite(values[2]) ||
            std::fabs(values[0]) > 90 || values[1] < 0 || values[1] > 24 || std::fabs(values[2]) > 30)
            continue;
        stars.push_back(Direction(values[0], values[1], values[2]));
    }
    return stars;
}

BOOL CStar::Create()
{
    const CString own = GetProgramFolder() + "stars/BSC";
    if (Create(own) || Create(CString(kSystemCatalogue)))
        return TRUE;
    // FALSE still leaves something to draw; it only tells the caller that the stars are not the
    // catalogue's.
    m_stars = SeededField();
    m_groupsOf = size_t(-1);
    return FALSE;
}

BOOL CStar::Create(const CString& catalogue)
{
    QFile file(QString::fromUtf8(catalogue.GetString()));
    if (!file.open(QIODevice::ReadOnly))
        return FALSE;
    const QByteArray data = file.readAll();
    std::vector<STAR> stars = ParseCatalogue(data.constData(), size_t(data.size()));
    if (stars.empty())
        return FALSE;
    m_stars = std::move(stars);
    // Render compares counts only, so a new catalogue with as many stars as the old would go
    // unnoticed without this reset.
    m_groupsOf = size_t(-1);
    return TRUE;
}

void CStar::BuildGroups()
{
    // Three sizes by magnitude, each star's grey from its brightness.
    const float limits[4] = {-100, 1.5f, 3.5f, 100};
    for (int k = 0; k < 3; ++k) {
        m_groups[k].clear();
        for (const STAR& s : m_stars) {
            // The ranges are half open, so a magnitude of exactly 1.5 goes to the second group and
            // to no other.
            if (s.magnitude < limits[k] || s.magnitude >= limits[k + 1])
                continue;
            // Magnitude -1.46 gives 0.996; 6.5 would give 0.2 and is raised to 0.25 to stay
            // visible.
            const float grey = std::clamp(1.0f - (s.magnitude + 1.5f) / 10.0f, 0.25f, 1.0f);
            m_groups[k].insert(m_groups[k].end(), {s.x, s.y, s.z, grey, grey, grey});
        }
    }
    m_groupsOf = m_stars.size();
}

void CStar::Render(float radius)
{
    if (m_stars.empty())
        return;
    // Round the eye: the view's turn without its move.
    GLfloat view[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, view);
    // The matrix is stored by columns, so elements 12 to 14 are its translation.
    view[12] = view[13] = view[14] = 0;
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadMatrixf(view);
    glPushAttrib(GL_ENABLE_BIT | GL_DEPTH_BUFFER_BIT | GL_POINT_BIT);
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glDepthMask(GL_FALSE);
    glDisable(GL_DEPTH_TEST);
    if (m_groupsOf != m_stars.size())
        BuildGroups();
    // The directions have unit length, so the radius must lie between the near and far planes.
    glScalef(radius, radius, radius);
    glBindBuffer(GL_ARRAY_BUFFER, 0); // the arrays are the program's memory
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    const float sizes[3] = {3, 2, 1};
    for (int k = 0; k < 3; ++k) {
        if (m_groups[k].empty())
            continue;
        glPointSize(sizes[k]);
        // Six floats per star, position then grey, so the colours start three floats in.
        glVertexPointer(3, GL_FLOAT, 6 * sizeof(float), m_groups[k].data());
        glColorPointer(3, GL_FLOAT, 6 * sizeof(float), m_groups[k].data() + 3);
        glDrawArrays(GL_POINTS, 0, GLsizei(m_groups[k].size() / 6));
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glPopClientAttrib();
    glPopAttrib();
    glPopMatrix();
}

} // namespace OpenGL
