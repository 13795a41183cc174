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
    // The PROJ text of the parsed file: the systems named here by their own
    // texts, any other through PROJ's reading of the WKT; "error" for a
    // system PROJ does not know either.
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

    // The file's text as read (empty when too large to be one).
    CString m_strWkt;

private:
    void Reset();
    CString OwnProjText() const;
};
