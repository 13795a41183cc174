/*
 * Turns element text into a record and propagates it to a Julian date, giving position,
 * sub-satellite point and an observer's look angles. SetTleData stores angles in radians and
 * motion in radians per minute; Calculate_Pos then runs the model, scales its state to kilometres
 * and derives latitude, longitude and height. Calculate_Obs measures from the state left in m_pos,
 * so it needs Calculate_Pos for the same date and SetGeodetic beforehand. Propagation terms are
 * expensive to repeat, so they are reused, from the record's shared model or the object's own,
 * while the elements and constants still match.
 */
#include "orbitrack/SGP.h"

#include "orbitrack/SGP_Math.h"
#include "orbitrack/SGP_Time.h"

#include "basekit/Handles.h"
#include "d3d/D3DXMath.h"
#include "geodex/Math.h"
#include "opt/Option.h"

#include <QDesktopServices>
#include <QUrl>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace {
// Columns of the published two-line format (1-based, as printed there).
constexpr int kLineColumns = 69;
constexpr double kDegToRad = 0.017453292519943295;
// 2*pi over the 1440 minutes of a day.
constexpr double kRevPerDayToRadPerMin = 0.004363323129985824;
// Tied to kPolarRatio: this is 1 - kPolarRatio squared, so the two must change together.
constexpr double kFlattening2 = 0.006694317778266723;     // e^2 of the earth ellipsoid
constexpr double kPolarRatio = 0.9966472205458325;        // 1 - f
constexpr double kEarthRotationRadPerSec = 7.292115855228083e-05;

// The model's constants for the standard atmosphere.
const double kXke = std::sqrt(1434962880.0 / (CSGP::kEarthRadiusKm * CSGP::kEarthRadiusKm * CSGP::kEarthRadiusKm));
const double kQoms2t = std::pow((120.0 - 78.0) / CSGP::kEarthRadiusKm, 4.0);

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// Both building a model and testing whether one still fits go through this mapping, so the two
// look at the same fields.
SGP4Elements ElementsOf(const CTLE& t)
{
    SGP4Elements el;
    el.inclination = t.m_dInclination;
    el.raan = t.m_dRaan;
    el.eccentricity = t.m_dEccentricity;
    el.argPerigee = t.m_dArgPerigee;
    el.meanAnomaly = t.m_dMeanAnomaly;
    el.meanMotion = t.m_dMeanMotion;
    el.bstar = t.m_dBstar;
    el.epochJulian = t.m_dEpochJD;
    return el;
}

// Terms made from exactly these elements and constants.
bool MadeFrom(const CSGP4Model& model, const SGP4Elements& el, double xke, double qoms2t)
{
    return el == model.Elements() && model.Xke() == xke && model.Qoms2t() == qoms2t;
}

// Number of the 1-based columns first..last of a line.
double Columns(const std::string& line, int first, int last)
{
    // Turns an inclusive 1-based range into a 0-based start and a length: columns 19 to 32 become
    // start 18, length 14. The line must have passed IsCompleteLine, or the range could run past
    // its end.
    return CSGP_Math::Real_Value(line.c_str(), first - 1, last - first + 1);
}
int IntColumns(const std::string& line, int first, int last)
{
    return CSGP_Math::Integer_Value(line.c_str(), first - 1, last - first + 1);
}

// A line long enough for every column, ending in its checksum digit.
bool IsCompleteLine(const std::string& line)
{
    return line.size() >= size_t(kLineColumns) && line[kLineColumns - 1] >= '0' && line[kLineColumns - 1] <= '9';
}

} // namespace

// Each object has its own copy of the constants. If they are changed, the shared terms, made with
// the defaults, no longer match and the object builds its own.
CSGP::CSGP() : m_xke(kXke), m_qoms2t(kQoms2t) {}

void CSGP::MakeModel(CTLE& tle)
{
    const SGP4Elements el = ElementsOf(tle);
    if (tle.m_pModel && MadeFrom(*tle.m_pModel, el, kXke, kQoms2t))
        return;
    // A fresh model replaces the pointer instead of being rebuilt in place, because other records
    // may still share the old one.
    auto model = std::make_shared<CSGP4Model>();
    model->Init(el, kXke, kQoms2t);
    tle.m_pModel = std::move(model);
}

CString CSGP::IconFolder()
{
    if (!theOption)
        return CString();
    // Element lists are also read on worker threads.
    CSingleLock lock(&theOption->m_lock, TRUE);
    // The returned copy is made before the lock is released.
    return theOption->m_strExePath;
}

int CSGP::RefuseText(const char* reason)
{
    m_strParseError = reason;
    return 0;
}

// Reads straight into the record, field by field, so a caller that must keep a good record on
// failure parses into a scratch object, as ParseOrbitPaste does.
int CSGP::SetTleData(const char* text)
{
    m_strParseError.Empty();
    if (!text)
        return RefuseText("两行根数为空");

    // Name line, line 1 and line 2, each up to its line end; the last line
    // may end the text.
    const char* p = text;
    // Skipping the whole run of line ends copes with CR/LF, plain LF and blank lines between the
    // rows.
    auto skipLineEnds = [&p] {
        while (IsLineEnd(*p))
            ++p;
    };
    // Stops on the line end or the terminator without passing it, so a zero at *p afterwards means
    // that the text has run out.
    auto takeLine = [&p]() -> std::string {
        const char* start = p;
        while (*p && !IsLineEnd(*p))
            ++p;
        return std::string(start, p);
    };

    skipLineEnds();
    std::string name = takeLine();
    if (!*p)
        return RefuseText("两行根数缺少第1行");
    m_strName = CString(name).Trim();

    skipLineEnds();
    const std::string line1 = takeLine();
    if (!*p)
        return RefuseText("两行根数缺少第2行");
    if (!IsCompleteLine(line1))
        return RefuseText("两行根数第1行不完整(应有69列,末列为校验位)");

    m_nCatalog = IntColumns(line1, 3, 7);
    // Two digits of year, then the day of the year with its fraction: 24060.5 is noon on day 60 of
    // year 24. The range test below is negated so that a NaN is refused too.
    m_dEpoch = Columns(line1, 19, 32);
    // yyddd.dddddddd: anything else names no time (and no whole year).
    if (!(m_dEpoch >= 0.0 && m_dEpoch < 100000.0))
        return RefuseText("两行根数第1行历元无效(应为年份两位加年内日数)");
    // Columns 34-43 and 45-52 (the mean-motion derivatives) are not used by the model.
    m_dBstar = Columns(line1, 54, 59) * 1e-5 * std::pow(10.0, IntColumns(line1, 60, 61));
    m_nElementSet = IntColumns(line1, 67, 69);

    skipLineEnds();
    const std::string line2 = takeLine();
    if (!IsCompleteLine(line2))
        return RefuseText("两行根数第2行不完整(应有69列,末列为校验位)");

    m_dInclination = Columns(line2, 9, 16) * kDegToRad;
    m_dRaan = Columns(line2, 18, 25) * kDegToRad;
    // The decimal point is implied in the format: 0006703 means 0.0006703.
    m_dEccentricity = Columns(line2, 27, 33) * 1e-7;
    m_dArgPerigee = Columns(line2, 35, 42) * kDegToRad;
    m_dMeanAnomaly = Columns(line2, 44, 51) * kDegToRad;
    m_dMeanMotion = Columns(line2, 53, 63) * kRevPerDayToRadPerMin;
    m_dEpochJD = CSGP_Time::Julian_Date_of_Epoch(m_dEpoch);

    // Deep space when the period of the recovered mean motion is 225 minutes or more.
    m_nDeepSpace = 0;
    // Without a positive motion the divisions below have no meaning, and the flag stays 0.
    if (m_dMeanMotion > 0.0) {
        const double c = std::cos(m_dInclination);
        const double k = 0.00081196185 * (3.0 * c * c - 1.0) / std::pow(1.0 - m_dEccentricity * m_dEccentricity, 1.5);
        // Kepler's third law gives a first semi-major axis in earth radii. The next steps correct
        // it for the earth's oblateness and then recover the mean motion the model works with.
        const double a1 = std::pow(m_xke / m_dMeanMotion, 2.0 / 3.0);
        const double d1 = k / (a1 * a1);
        const double a0 = a1 * (1.0 - d1 * (1.0 / 3.0 + d1 * (1.0 + 1.654320987654321 * d1)));
        const double d0 = k / (a0 * a0);
        const double xnodp = m_dMeanMotion / (1.0 + d0);
        // The period is in minutes: about 93 at 15.5 revolutions a day gives 0, about 720 at 2 a
        // day gives 1. The limit lies near 6.4 a day.
        m_nDeepSpace = 2.0 * CSGP_Math::kPi / xnodp >= CSGP4Model::kDeepSpacePeriod ? 1 : 0;
    }

    // Display: a random opaque colour (blue drawn first), width 1, a random icon.
    const int blue = (std::rand() % 10) * 25 + 5;
    // Each channel runs from 5 to 230 in steps of 25. Separate statements fix the order of the
    // rand calls, which a single expression would leave open.
    const int green = (std::rand() % 10) * 25 + 5;
    const int red = (std::rand() % 10) * 25 + 5;
    // Packed as alpha, red, green, blue: red 230, green 5 and blue 30 make 0xFFE6051E.
    m_nColor = int(0xFF000000u | unsigned(red) << 16 | unsigned(green) << 8 | unsigned(blue));
    m_nWidth = 1;
    // No separator is added, so the folder has to end in one; without options the path is
    // relative. The icons are sat0 to sat4.
    m_strIconPath.Format("%simages/sat%d.png", IconFolder().GetString(), std::rand() % 5);
    return 1;
}

int CSGP::LoadTLE(const char* path)
{
    // A null path becomes an empty name, which does not open. Binary mode leaves CR/LF as it is
    // for SetTleData to handle.
    std::ifstream in(path ? path : "", std::ios::binary);
    if (!in)
        return 0;
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return SetTleData(text.c_str());
}

// The order is fixed: the model's state is in earth radii, and the latitude step needs kilometres.
int CSGP::Calculate_Pos(double julianDate)
{
    if (!Calculate_Pos_SGP4(julianDate))
        return 0;
    Convert_Sat_State();
    Calculate_LatLonAlt(julianDate);
    return 1;
}

int CSGP::Calculate_Pos_SGP4(double julianDate)
{
    // Minutes since the epoch, negative before it: half a day later is 720.
    const double tsince = (julianDate - m_dEpochJD) * 1440.0;
    double pos[3], vel[3];
    bool propagated = false;
    // The record's shared terms serve when they were made from its elements
    // now: as they are when nothing in them changes while propagating, else
    // as the start of this object's own model.
    const SGP4Elements el = ElementsOf(*this);
    const bool shared = m_pModel && MadeFrom(*m_pModel, el, m_xke, m_qoms2t);
    // PropagateFixed leaves the shared model unchanged, so many objects can use it at once.
    if (shared && m_pModel->IsFixed()) {
        propagated = m_pModel->PropagateFixed(tsince, pos, vel);
    } else {
        // The model keeps its epoch terms, or its refusal of the set; they
        // are made again only when the elements changed since the last call.
        CSGP4Model* own = m_model.get();
        if (!own || !MadeFrom(*own, el, m_xke, m_qoms2t)) {
            own = &m_model.Make();
            // Copying the shared terms saves Init; what propagating changes then stays within this
            // object.
            if (shared)
                *own = *m_pModel;
            else
                own->Init(el, m_xke, m_qoms2t);
        }
        propagated = own->Propagate(tsince, pos, vel);
    }
    if (!propagated)
        return 0;
    // Reached only on success, so a refused date keeps the previous state. The magnitudes in
    // element 3 stay old until Convert_Sat_State.
    for (int i = 0; i < 3; ++i) {
        m_pos[i] = pos[i];
        m_vel[i] = vel[i];
    }
    return 1;
}

// Scales in place, so it must run exactly once after each Calculate_Pos_SGP4; a second run would
// scale the kilometres again. Magnitude then fills element 3.
void CSGP::Convert_Sat_State()
{
    for (int i = 0; i < 3; ++i) {
        m_pos[i] *= kEarthRadiusKm;
        m_vel[i] *= kVelocityKmPerSec;
    }
    CSGP_Math::Magnitude(m_pos);
    CSGP_Math::Magnitude(m_vel);
}

void CSGP::Calculate_LatLonAlt(double julianDate)
{
    const double theta = CSGP_Math::actan(m_pos[1], m_pos[0]);
    // Right ascension less the earth's rotation angle gives the longitude east of Greenwich,
    // brought into one turn and then to -180 to 180: 200 becomes -160.
    double lon = CSGP_Math::Modulus(theta - CSGP_Time::ThetaG_JD(julianDate), CSGP_Math::kTwoPi);
    lon = CSGP_Math::Degrees(lon);
    if (lon > 180.0)
        lon -= 360.0;

    const double r = std::sqrt(m_pos[0] * m_pos[0] + m_pos[1] * m_pos[1]);
    double lat = CSGP_Math::actan(m_pos[2], r);
    double c = 1.0;
    // The ellipsoid's curvature depends on the latitude sought, so the geocentric guess is refined
    // until it moves by no more than 1e-10 radians, under a millimetre on the ground. The limit of
    // 50 rounds ends the loop even if it does not settle.
    for (int round = 0; round < 50; ++round) {
        const double previous = lat;
        const double s = std::sin(lat);
        c = 1.0 / std::sqrt(1.0 - kFlattening2 * s * s);
        lat = CSGP_Math::actan(m_pos[2] + kEllipsoidRadiusKm * kFlattening2 * c * s, r);
        if (std::fabs(lat - previous) <= 1e-10)
            break;
    }
    // Latitude may still be near 2*pi here, which does not matter to the cosine.
    const double alt = r / std::cos(lat) - kEllipsoidRadiusKm * c;
    // actan answers in [0, 2*pi): southern latitudes come back near 2*pi.
    if (lat > CSGP_Math::kPi / 2.0)
        lat -= CSGP_Math::kTwoPi;

    m_dSubJD = julianDate;
    m_dSubLatitude = CSGP_Math::Degrees(lat);
    m_dSubLongitude = lon;
    m_dSubAltitude = alt;
    m_dSubTheta = theta;
}

// Degrees and metres come in; radians and kilometres are kept. The sidereal angle lasts only until
// Calculate_User_PosVel works out its own.
void CSGP::SetGeodetic(double latitudeDeg, double longitudeDeg, double heightMetres, double siderealAngle)
{
    m_dObsLatitude = CSGP_Math::Radians(latitudeDeg);
    m_dObsLongitude = CSGP_Math::Radians(longitudeDeg);
    m_dObsHeight = heightMetres / 1000.0;
    m_dObsTheta = siderealAngle;
}

void CSGP::Calculate_User_PosVel(double julianDate, double position[4], double velocity[4])
{
    // Calculate_Obs reads this angle afterwards to turn the range vector into the observer's axes.
    m_dObsTheta = CSGP_Math::Modulus(CSGP_Time::ThetaG_JD(julianDate) + m_dObsLongitude, CSGP_Math::kTwoPi);
    const double sinLat = std::sin(m_dObsLatitude);
    const double cosLat = std::cos(m_dObsLatitude);
    const double c = 1.0 / std::sqrt(1.0 - kFlattening2 * sinLat * sinLat);
    // The polar axis is shorter: at sea level the distance from the centre is 6378.13 km on the
    // equator, but about 6356.75 km at a pole.
    const double sq = kPolarRatio * kPolarRatio * c;
    const double achcp = (kEllipsoidRadiusKm * c + m_dObsHeight) * cosLat;
    position[0] = achcp * std::cos(m_dObsTheta);
    position[1] = achcp * std::sin(m_dObsTheta);
    position[2] = (kEllipsoidRadiusKm * sq + m_dObsHeight) * sinLat;
    // Velocity from the earth's rotation alone, at right angles to the position: about 0.465 km/s
    // eastward on the equator.
    velocity[0] = -kEarthRotationRadPerSec * position[1];
    velocity[1] = kEarthRotationRadPerSec * position[0];
    velocity[2] = 0.0;
    CSGP_Math::Magnitude(position);
    CSGP_Math::Magnitude(velocity);
}

void CSGP::Calculate_Obs(double julianDate)
{
    double obsPos[4], obsVel[4];
    Calculate_User_PosVel(julianDate, obsPos, obsVel);
    double range[4], rate[4];
    for (int i = 0; i < 3; ++i) {
        range[i] = m_pos[i] - obsPos[i];
        rate[i] = m_vel[i] - obsVel[i];
    }
    CSGP_Math::Magnitude(range);

    const double sinLat = std::sin(m_dObsLatitude), cosLat = std::cos(m_dObsLatitude);
    const double sinTheta = std::sin(m_dObsTheta), cosTheta = std::cos(m_dObsTheta);
    // The range vector in the observer's own axes: south, east and up.
    const double topS = sinLat * cosTheta * range[0] + sinLat * sinTheta * range[1] - cosLat * range[2];
    const double topE = -sinTheta * range[0] + cosTheta * range[1];
    const double topZ = cosLat * cosTheta * range[0] + cosLat * sinTheta * range[1] + sinLat * range[2];

    // Azimuth runs clockwise from north, and atan alone cannot tell opposite quadrants apart.
    // South 1, east 1 gives -45, then 135 degrees; south -1, east -1 gives -45, then 315.
    double azimuth = std::atan(-topE / topS);
    if (topS > 0.0)
        azimuth += CSGP_Math::kPi;
    if (azimuth < 0.0)
        azimuth += CSGP_Math::kTwoPi;
    double elevation = CSGP_Math::ArcSin(topZ / range[3]);

    // Atmospheric refraction lifts what is just above the horizon.
    const double uncorrected = elevation;
    const double e = CSGP_Math::Degrees(elevation);
    // The formula gives arc minutes from degrees, hence the division by 60. At 0 degrees it adds
    // about 0.48, so a satellite at -0.3 still counts as visible. If the lifted value stays below
    // 0, the geometric one is restored.
    elevation += CSGP_Math::Radians(1.02 / CSGP_Math::Tan(CSGP_Math::Radians(e + 10.3 / (e + 5.11))) / 60.0);
    if (elevation >= 0.0) {
        m_nVisible = 1;
    } else {
        elevation = uncorrected;
        m_nVisible = 0;
    }

    m_dObsJD = julianDate;
    m_dAzimuth = CSGP_Math::Degrees(azimuth);
    m_dElevation = CSGP_Math::Degrees(elevation);
    m_dRange = range[3];
    // The part of the relative velocity along the line of sight: positive while the satellite
    // moves away.
    m_dRangeRate = CSGP_Math::Dot(range, rate) / range[3];
}

bool CSGP::WritePrediction(const char* path, double stepDays, double startJulianDate, double spanDays)
{
    // The lines are counted, not the time: a step too small to move the date
    // would otherwise repeat one line without end. A step that does not
    // advance the date writes the first line only.
    const bool advances = stepDays > 0.0 && startJulianDate + stepDays > startJulianDate;
    // Lines needed: a span of 1 day at a step of 0.25 gives 4, at 0, 0.25, 0.5 and 0.75.
    const double wanted = advances ? std::ceil(spanDays / stepDays) : 1.0;
    // Negated so that a NaN is refused, and placed before fopen so that a refused table does not
    // empty an existing file.
    if (!(wanted <= double(kMaxPredictionLines)))
        return false;
    FilePtr file(std::fopen(path ? path : "", "w+b"));
    if (!file)
        return false;
    for (long i = 0; i <= kMaxPredictionLines; ++i) {
        // Multiplying instead of adding the step each time keeps rounding errors from piling up.
        const double k = advances ? double(i) * stepDays : 0.0;
        if (!(k < spanDays) || (!advances && i > 0))
            break;
        Calculate_Pos(startJulianDate + k);
        Calculate_Obs(startJulianDate + k);
        CString line;
        // The line break leads, so the file begins with an empty line and has none after the last
        // row.
        line.Format("\r\n%f\t%f\t%f\t%f", m_dObsJD, m_dAzimuth, m_dElevation, m_dRange);
        if (std::fwrite(line.GetString(), 1, size_t(line.GetLength()), file.get()) != size_t(line.GetLength()))
            return false;
    }
    // Buffered data may reach the disk only on closing, so that result counts too. Releasing the
    // handle first prevents a second close.
    return std::fclose(file.release()) == 0;
}

// Runs the table on this object itself, so its state and last observation afterwards belong to the
// last date written.
void CSGP::Prediction(double stepDays, double startJulianDate, double spanDays, int)
{
    if (!theOption)
        return;
    CString path;
    {
        // The path is copied under the lock, which is released before the slow writing and
        // opening.
        CSingleLock lock(&theOption->m_lock, TRUE);
        path = theOption->m_strTempPath + kPredictionFile;
    }
    if (!WritePrediction(path, stepDays, startJulianDate, spanDays))
        return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromUtf8(path.GetString())));
}

void CSGP::GetECEF(D3DXVECTOR3& out) const
{
    // Longitude goes first, then latitude, both in degrees from the last successful Calculate_Pos.
    const CVec2Temp<double> point{double(float(m_dSubLongitude)), double(float(m_dSubLatitude))};
    CMath::LnglatToXyz(point, out, float(m_dSubAltitude));
}
