/*
 * Works out where the planets stand from a table of orbital elements and draws them as points with
 * their orbits. CalcPlanetOrbit brings the elements to a date, solves for the eccentric anomaly
 * and stores each place in m_planets. Render only reads those places, so Create or CalcPlanetOrbit
 * has to run first; until then the planets sit at the origin, on the Sun. Places stay ecliptic and
 * in AU until ToScene turns and scales them for drawing.
 */
#include "starfield/SolarSystem.h"

#include <QDateTime>

#include <GL/gl.h>

#include <cmath>

namespace OpenGL {

namespace {

constexpr double kDeg = M_PI / 180;
constexpr double kObliquity = 23.43928 * kDeg; // of the ecliptic at J2000

// Mean elements and rates of the planets (the Earth: the Earth-Moon barycentre).
const CSolarSystem::PLANET kPlanetTable[CSolarSystem::kPlanets] = {
    {"Mercury",
     {0.38709927, 0.20563593, 7.00497902, 252.25032350, 77.45779628, 48.33076593},
     {0.00000037, 0.00001906, -0.00594749, 149472.67411175, 0.16047689, -0.12534081},
     {0.7f, 0.7f, 0.7f},
     3},
    {"Venus",
     {0.72333566, 0.00677672, 3.39467605, 181.97909950, 131.60246718, 76.67984255},
     {0.00000390, -0.00004107, -0.00078890, 58517.81538729, 0.00268329, -0.27769418},
     {0.95f, 0.9f, 0.7f},
     4},
    {"Earth",
     {1.00000261, 0.01671123, -0.00001531, 100.46457166, 102.93768193, 0.0},
     {0.00000562, -0.00004392, -0.01294668, 35999.37244981, 0.32327364, 0.0},
     {0.3f, 0.5f, 1.0f},
     4},
    {"Mars",
     {1.52371034, 0.09339410, 1.84969142, -4.55343205, -23.94362959, 49.55953891},
     {0.00001847, 0.00007882, -0.00813131, 19140.30268499, 0.44441088, -0.29257343},
     {1.0f, 0.4f, 0.2f},
     3},
    {"Jupiter",
     {5.20288700, 0.04838624, 1.30439695, 34.39644051, 14.72847983, 100.47390909},
     {-0.00011607, -0.00013253, -0.00183714, 3034.74612775, 0.21252668, 0.20469106},
     {0.9f, 0.75f, 0.55f},
     6},
    {"Saturn",
     {9.53667594, 0.05386179, 2.48599187, 49.95424423, 92.59887831, 113.66242448},
     {-0.00125060, -0.00050991, 0.00193609, 1222.49362201, -0.41897216, -0.28867794},
     {0.9f, 0.85f, 0.6f},
     5},
    {"Uranus",
     {19.18916464, 0.04725744, 0.77263783, 313.23810451, 170.95427630, 74.01692503},
     {-0.00196176, -0.00004397, -0.00242939, 428.48202785, 0.40805281, 0.04240589},
     {0.6f, 0.85f, 0.9f},
     4},
    {"Neptune",
     {30.06992276, 0.00859048, 1.77004347, -55.12002969, 44.96476227, 131.78422574},
     {0.00026291, 0.00005105, 0.00035372, 218.45945325, -0.32241464, -0.00508664},
     {0.35f, 0.45f, 1.0f},
     4},
};

struct ORBIT {
    double a, e, i, w, node; // radians for the angles; w the argument of perihelion
    double M;                // mean anomaly
};

ORBIT ElementsAt(const CSolarSystem::PLANET& p, double julianDate)
{
    // Julian centuries since J2000, the unit of the rates; negative for earlier dates.
    const double t = (julianDate - 2451545.0) / 36525.0;
    double v[6];
    for (int k = 0; k < 6; ++k)
        v[k] = p.elements[k] + p.rates[k] * t;
    // Mean longitude less longitude of perihelion, brought into [-180, 180] so that Newton's
    // method starts near its root. A century after J2000 the Earth's 35996.576 degrees become
    // -3.424.
    const double M = std::remainder(v[3] - v[4], 360.0);
    return {v[0], v[1], v[2] * kDeg, (v[4] - v[5]) * kDeg, v[5] * kDeg, M * kDeg};
}

// The ecliptic place of the eccentric anomaly E on the orbit.
void Place(const ORBIT& o, double E, double& x, double& y, double& z)
{
    // The place in the orbit's own plane, with the Sun at the origin and x towards perihelion. E =
    // 0 gives a(1 - e), for the Earth about 0.983 AU.
    const double xp = o.a * (std::cos(E) - o.e), yp = o.a * std::sqrt(1 - o.e * o.e) * std::sin(E);
    const double cw = std::cos(o.w), sw = std::sin(o.w), cn = std::cos(o.node), sn = std::sin(o.node);
    const double ci = std::cos(o.i), si = std::sin(o.i);
    // Turns the orbit's plane into the ecliptic: by w within the plane, by the inclination i, then
    // by the node about the ecliptic's pole.
    x = (cw * cn - sw * sn * ci) * xp + (-sw * cn - cw * sn * ci) * yp;
    y = (cw * sn + sw * cn * ci) * xp + (-sw * sn + cw * cn * ci) * yp;
    z = (sw * si) * xp + (cw * si) * yp;
}

// Ecliptic AU to the scene's equatorial units.
void ToScene(double x, double y, double z)
{
    const double u = CSolarSystem::kUnitsPerAU;
    // A turn about x by the obliquity; x itself is only scaled, as both frames share that axis.
    // The ecliptic's pole (0, 0, 1) lands at about (0, -1.19, 2.75).
    glVertex3d(u * x, u * (std::cos(kObliquity) * y - std::sin(kObliquity) * z),
               u * (std::sin(kObliquity) * y + std::cos(kObliquity) * z));
}

} // namespace

CSolarSystem::CSolarSystem()
{
    // Each object gets its own copy, because CalcPlanetOrbit writes the results into the same
    // PLANET records.
    for (int k = 0; k < kPlanets; ++k)
        m_planets[k] = kPlanetTable[k];
}

CSolarSystem::~CSolarSystem() = default;

void CSolarSystem::Create() { CalcPlanetOrbit(); }

double CSolarSystem::JulianDateNow()
{
    // 2440587.5 is the Julian date of the Unix epoch, and a day has 86400000 ms.
    return 2440587.5 + double(QDateTime::currentMSecsSinceEpoch()) / 86400000.0;
}

// An emptied m_clock falls back on the system's time instead of throwing when called.
void CSolarSystem::CalcPlanetOrbit() { CalcPlanetOrbit(m_clock ? m_clock() : JulianDateNow()); }

void CSolarSystem::CalcPlanetOrbit(double julianDate)
{
    for (PLANET& p : m_planets) {
        const ORBIT o = ElementsAt(p, julianDate);
        // Kepler's equation by Newton's method.
        double E = o.M + o.e * std::sin(o.M);
        // The divisor is at least 1 - e, which stays well above zero for these orbits, Mercury's e
        // of about 0.21 being the largest. The loop ends once a step is below 1e-12 radians, or
        // after 20 steps.
        for (int n = 0; n < 20; ++n) {
            const double dE = (E - o.e * std::sin(E) - o.M) / (1 - o.e * std::cos(E));
            E -= dE;
            if (std::fabs(dE) < 1e-12)
                break;
        }
        Place(o, E, p.x, p.y, p.z);
        double longitude = std::atan2(p.y, p.x) / kDeg;
        // atan2 gives -180 to 180 degrees, so -90 is stored as 270.
        p.longitude = longitude < 0 ? longitude + 360 : longitude;
    }
}

void CSolarSystem::RenderOrbit(const PLANET& planet) const
{
    // The ring of the orbit of J2000 is close enough for the drawing.
    const ORBIT o = ElementsAt(planet, 2451545.0);
    glColor3f(planet.colour[0] * 0.4f, planet.colour[1] * 0.4f, planet.colour[2] * 0.4f);
    glBegin(GL_LINE_LOOP);
    constexpr int kSteps = 180;
    // Steps of two degrees in E. The line loop joins the last point to the first, so s = kSteps is
    // not drawn again.
    for (int s = 0; s < kSteps; ++s) {
        double x, y, z;
        Place(o, 2 * M_PI * s / kSteps, x, y, z);
        ToScene(x, y, z);
    }
    glEnd();
}

void CSolarSystem::Render()
{
    glPushAttrib(GL_ENABLE_BIT | GL_POINT_BIT | GL_LINE_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glLineWidth(1);
    for (const PLANET& p : m_planets)
        RenderOrbit(p);
    glPointSize(9);
    glBegin(GL_POINTS);
    glColor3f(1, 0.9f, 0.3f);
    glVertex3f(0, 0, 0);
    glEnd();
    for (const PLANET& p : m_planets) {
        // The point size cannot change between glBegin and glEnd, so each planet has a pair of its
        // own.
        glPointSize(p.size);
        glBegin(GL_POINTS);
        glColor3fv(p.colour);
        ToScene(p.x, p.y, p.z);
        glEnd();
    }
    glPopAttrib();
}

} // namespace OpenGL
