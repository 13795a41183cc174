#pragma once
// A satellite propagated with SGP4 (near-earth) or its deep-space part SDP4,
// chosen by the period: its sub-satellite point, its globe position and the
// look angles for an observer.

#include "orbitrack/SGP4Model.h"
#include "orbitrack/TLE.h"

#include <memory>

struct D3DXVECTOR3;

class CSGP : public CTLE {
public:
    // The propagator's unit of length, and earth radii per minute in km/s.
    static constexpr double kEarthRadiusKm = CSGP4Model::kEarthRadiusKm;
    static constexpr double kVelocityKmPerSec = kEarthRadiusKm / 60.0;
    // Equatorial radius of the ellipsoid for the sub-satellite point and the observer.
    static constexpr double kEllipsoidRadiusKm = 6378.134765625;
    static constexpr const char* kPredictionFile = "OA_Prediction_SGP.txt";

    CSGP();
    CSGP(const CSGP&) = default;
    CSGP& operator=(const CSGP&) = default;
    virtual ~CSGP() = default;

    // Parses a three-line element text (name, line 1, line 2; CR/LF or LF).
    // 1 on success; 0 when a line is missing or too short for its columns,
    // with the reason in GetParseError(). The record keeps what was read
    // before the failure.
    int SetTleData(const char* text);
    int LoadTLE(const char* path);
    const CString& GetParseError() const { return m_strParseError; }

    // Position and velocity at the Julian date, then the sub-satellite point.
    // 0 when the set cannot be propagated to that time (decayed, elements out
    // of range); the last state is then kept.
    int Calculate_Pos(double julianDate);
    int Calculate_Pos_SGP4(double julianDate);
    // Gives the record the shared propagation terms of its elements now
    // (CTLE::m_pModel), unless it has them already.
    static void MakeModel(CTLE& tle);
    void Convert_Sat_State();
    void Calculate_LatLonAlt(double julianDate);

    void SetGeodetic(double latitudeDeg, double longitudeDeg, double heightMetres, double siderealAngle);
    void Calculate_User_PosVel(double julianDate, double position[4], double velocity[4]);
    void Calculate_Obs(double julianDate);

    // Writes the prediction table "OA_Prediction_SGP.txt" into the temporary
    // folder and opens it in the desktop's text editor.
    void Prediction(double stepDays, double startJulianDate, double spanDays, int unused);
    // The table alone: the JD, azimuth, elevation and range of start, start +
    // step, ... while below start + span; a step that does not advance the
    // date gives the first line only. False when the file cannot be written
    // or the table would pass kMaxPredictionLines (nothing is written then).
    static constexpr long kMaxPredictionLines = 1000000;
    bool WritePrediction(const char* path, double stepDays, double startJulianDate, double spanDays);

    // Globe point of the last sub-satellite point (single precision first).
    void GetECEF(D3DXVECTOR3& out) const;

    void Export() {}

    double m_xke;
    double m_qoms2t;
    int m_nDeepSpace = 0; // 1 when the period is 225 minutes or more
    int m_nVisible = 0;   // 1 when the last observation is above the horizon

    // Observer.
    double m_dObsLatitude = 0;  // radians
    double m_dObsLongitude = 0; // radians
    double m_dObsHeight = 0;    // km
    double m_dObsTheta = 0;     // local sidereal angle, radians

    // Last sub-satellite point.
    double m_dSubJD = 0;
    double m_dSubLatitude = 0;  // degrees
    double m_dSubLongitude = 0; // degrees, -180 to 180
    double m_dSubAltitude = 0;  // km
    double m_dSubTheta = 0;     // right ascension of the satellite, radians

    // Last observation.
    double m_dObsJD = 0;
    double m_dAzimuth = 0;   // degrees
    double m_dElevation = 0; // degrees
    double m_dRange = 0;     // km
    double m_dRangeRate = 0; // km/s

    // State in the true-equator, mean-equinox frame: x, y, z and magnitude.
    double m_pos[4] = {};    // km (earth radii between the two steps of Calculate_Pos)
    double m_vel[4] = {};    // km/s (earth radii per minute in between)

private:
    // Keeps the reason a text was refused; 0, the parse's answer.
    int RefuseText(const char* reason);
    // The program folder the satellite icons live in.
    static CString IconFolder();

    // Terms of the object's own, for a set whose shared terms cannot serve:
    // none made, made from other elements, or changed by propagating (a
    // resonance). Made on first need, so that the many short-lived copies
    // that propagate with shared terms cost no room for them. Copies of the
    // object copy them.
    class OwnModel {
    public:
        OwnModel() = default;
        OwnModel(const OwnModel& other) : m_p(other.m_p ? std::make_unique<CSGP4Model>(*other.m_p) : nullptr) {}
        OwnModel& operator=(const OwnModel& other)
        {
            if (this != &other)
                m_p = other.m_p ? std::make_unique<CSGP4Model>(*other.m_p) : nullptr;
            return *this;
        }
        ~OwnModel() = default;

        CSGP4Model* get() const { return m_p.get(); }
        CSGP4Model& Make()
        {
            if (!m_p)
                m_p = std::make_unique<CSGP4Model>();
            return *m_p;
        }

    private:
        std::unique_ptr<CSGP4Model> m_p;
    };

    OwnModel m_model;
    CString m_strParseError;
};
