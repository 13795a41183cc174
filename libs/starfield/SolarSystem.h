#pragma once
// OpenGL::CSolarSystem: the Sun and the eight planets at their heliocentric
// positions for the clock's time, from the mean orbital elements of J2000 and
// their rates per century, each planet's orbit drawn as a ring. The scene's
// frame is equatorial (x towards the vernal equinox, z north); a unit is
// kUnitsPerAU of an astronomical unit.

#include <functional>

namespace OpenGL {

class CSolarSystem {
public:
    struct PLANET {
        const char* name;
        // a (AU), e, I, L, long. perihelion, long. node (degrees) at J2000
        // and their rates per Julian century.
        double elements[6];
        double rates[6];
        float colour[3];
        float size; // pixels
        // From CalcPlanetOrbit: heliocentric ecliptic place (AU) and longitude (degrees, [0, 360)).
        double x = 0, y = 0, z = 0;
        double longitude = 0;
    };
    static constexpr int kPlanets = 8;
    static constexpr double kUnitsPerAU = 3;

    CSolarSystem();
    CSolarSystem(const CSolarSystem&) = delete;
    CSolarSystem& operator=(const CSolarSystem&) = delete;
    virtual ~CSolarSystem();
    virtual void Create();
    // The planets' places for the clock's time.
    virtual void CalcPlanetOrbit();
    virtual void Render();

    // The planets' places at a Julian date (terrestrial time is close enough).
    void CalcPlanetOrbit(double julianDate);
    static double JulianDateNow();

    PLANET m_planets[kPlanets];
    // The Julian date of "now"; tests set their own.
    std::function<double()> m_clock = &CSolarSystem::JulianDateNow;

private:
    void RenderOrbit(const PLANET& planet) const;
};

} // namespace OpenGL
