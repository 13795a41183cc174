#pragma once
// Reads an ESRI .prj file (well-known text) into a PROJ definition text.

#include "win/String.h"

class CFileProj {
public:
    CFileProj();
    CFileProj(const CFileProj&) = default;
    CFileProj& operator=(const CFileProj&) = default;
    virtual ~CFileProj();

    // 1 when the file could be opened (and was parsed), 0 otherwise.
    int ImportPrj(const char* path);
    // The PROJ text of the parsed file, or "error" for a system it does not know.
    CString GetProj4();

    // Names in lower case, as parsed.
    CString m_strProjcs, m_strGeogcs, m_strDatum, m_strSpheroid, m_strProjection, m_strUnit;
    // Parameters, kept as doubles: seven-digit eastings need more than a float.
    double m_dCentralMeridian = 0;
    double m_dFalseEasting = 0;
    double m_dFalseNorthing = 0;
    double m_dStandardParallel1 = 0;
    double m_dStandardParallel2 = 0;
    double m_dLatitudeOfOrigin = 0;
    double m_dScaleFactor = 0;

private:
    void Reset();
};
