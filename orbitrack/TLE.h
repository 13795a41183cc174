#pragma once
// One satellite's two-line element set with how its orbit is drawn. The base
// record of every class that carries an orbit; those classes rely on this
// field layout.

#include "win/String.h"

#include <memory>

class CSGP4Model;

class CTLE {
public:
    CTLE() = default;
    CTLE(const CTLE&) = default;
    CTLE& operator=(const CTLE&) = default;
    CTLE(CTLE&&) = default;
    CTLE& operator=(CTLE&&) = default;
    ~CTLE() = default;

    // Copies every field of another record, strings included.
    void CloneTLE(const CTLE* other);

    int m_nCatalog = 0;          // catalog number
    CString m_strName;           // the name line, trimmed
    double m_dInclination = 0;   // radians
    double m_dRaan = 0;          // right ascension of the ascending node, radians
    double m_dEccentricity = 0;
    double m_dArgPerigee = 0;    // radians
    double m_dMeanAnomaly = 0;   // radians
    double m_dMeanMotion = 0;    // radians per minute
    double m_dEpoch = 0;         // NORAD form yyddd.dddddddd
    double m_dBstar = 0;         // drag term, per earth radius
    int m_nElementSet = 0;       // line 1 columns 67-69
    double m_dEpochJD = 0;       // Julian date of the epoch
    int m_nColor = 0;            // orbit colour, ARGB
    int m_nWidth = 1;            // orbit line width in pixels, 0 to 10
    CString m_strIconPath;       // image shown for the satellite

    // The propagation terms made from the elements (CSGP::MakeModel), shared
    // by every copy of the record: a copy starts propagating without making
    // them again. Only terms made from the elements the record holds now are
    // taken; after a change they are made again.
    std::shared_ptr<const CSGP4Model> m_pModel;
};
