#pragma once
// OpenGL::CStar: the stars of the Bright Star Catalogue at their directions
// (equatorial, x towards the vernal equinox, z north), drawn round the eye so
// they keep still while the camera moves, brighter and larger the smaller
// their magnitude. Without the catalogue, a fixed seeded field.

#include "win/String.h"
#include "win/Types.h"

#include <vector>

namespace OpenGL {

class CStar {
public:
    struct STAR {
        float x, y, z; // unit direction
        float magnitude;
    };

    CStar() = default;
    CStar(const CStar&) = delete;
    CStar& operator=(const CStar&) = delete;
    virtual ~CStar();
    // Reads the catalogue: the program folder's "stars/BSC", else the one
    // xplanet installs. Non-zero when a catalogue was read.
    virtual BOOL Create();
    virtual BOOL Create(const CString& catalogue);
    // The stars on a sphere of the radius round the eye.
    virtual void Render(float radius);

    // Lines of declination (degrees), right ascension (hours), magnitude;
    // '#' comments and lines that do not parse are skipped.
    static std::vector<STAR> ParseCatalogue(const char* data, size_t size);
    static STAR Direction(double declination, double rightAscension, double magnitude);

    std::vector<STAR> m_stars;

private:
    void BuildGroups();
    // Position and colour of the stars of each point size, built on first draw.
    std::vector<float> m_groups[3];
    size_t m_groupsOf = size_t(-1);
};

} // namespace OpenGL
