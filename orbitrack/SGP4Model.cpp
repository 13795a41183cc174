/*
 * Turns an orbital element set into position and velocity at a chosen time with the SGP4 model,
 * adding the deep-space terms for long periods. Init derives the gravity and drag coefficients
 * and, through InitDeepSpace, the lunar-solar and resonance ones, then tries the set at its own
 * epoch. Propagate works in a fixed order: secular rates, DeepSecular, drag, DeepPeriodic,
 * long-period terms, Kepler's equation, short-period terms, orientation. It leaves the model
 * unchanged, and the resonance state that can pass from call to call lives in an integrator the
 * caller may supply. Angles are in radians, times in minutes from the epoch and lengths in earth
 * radii.
 */
#include "orbitrack/SGP4Model.h"

#include "orbitrack/SGP_Time.h"

#include <cmath>

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;
// Exponent of Kepler's third law as used here: axis = (xke / n)^(2/3). A mean motion of xke / 8
// gives 8^(2/3) = 4 earth radii.
constexpr double kTwoThirds = 2.0 / 3.0;
constexpr double kAe = 1.0;
constexpr double kXkmper = CSGP4Model::kEarthRadiusKm;

// Lunar-solar constants of the deep-space part.
constexpr double kZes = 0.01675, kZel = 0.05490;
// Strength factors of the sun and the moon. InitDeepSpace loads them into cc in turn, so one
// expansion serves both bodies.
constexpr double kC1ss = 2.9864797e-6, kC1l = 4.7968065e-7;
// Sine and cosine of one angle, the tilt of the sun's path: the squares 0.1583 and 0.8417 add up
// to 1. The two must be changed together, as must the pair below.
constexpr double kZsinis = 0.39785416, kZcosis = 0.91744867;
constexpr double kZcosgs = 0.1945905, kZsings = -0.98088458;
// Mean motions of sun and moon in radians per minute: 2 pi / 1.19459e-5 is about 525970 minutes or
// 365.26 days, and 2 pi / 1.5835218e-4 is about 27.55 days.
constexpr double kZns = 1.19459e-5, kZnl = 1.5835218e-4;
// Earth rotation, radians per minute.
constexpr double kRptim = 4.37526908801129966e-3;
// Below this inclination (about 3 degrees) the node terms of the secular rates
// are dropped.
constexpr double kLowInclination = 5.2359877e-2;
} // namespace

// Builds the coefficients in dependency order: recovered mean motion and axis, drag terms, secular
// rates, then the deep-space part, which reads those rates. Mean motion is in radians per minute,
// and xke must be in matching units. Passing allowDeepSpace as false keeps the near-earth path
// whatever the period.
bool CSGP4Model::Init(const SGP4Elements& elements, double xke, double qoms2t, bool allowDeepSpace)
{
    *this = CSGP4Model();
    // The reset above matters when an object is used again: the higher drag terms and the
    // resonance coefficients are written only for some orbits, so values of the former set would
    // otherwise remain.
    m_el = elements;
    m_xke = xke;
    m_qoms2t = qoms2t;
    const double e0 = elements.eccentricity;
    const double n0 = elements.meanMotion;
    // The conditions are negated comparisons so that a NaN, for which every comparison is false,
    // is refused too. The bound e < 1 keeps the square root and the divisions by betao below
    // finite.
    if (!(n0 > 0.0) || !(e0 >= 0.0 && e0 < 1.0))
        return false;

    // Recover the original mean motion and semi-major axis from the element set.
    m_cosio = std::cos(elements.inclination);
    m_sinio = std::sin(elements.inclination);
    const double theta2 = m_cosio * m_cosio;
    // 3 cos^2 i - 1 runs from 2 over the equator to -1 for a polar orbit and changes sign near
    // 54.7 degrees, so the recovered mean motion may be corrected either way.
    m_x3thm1 = 3.0 * theta2 - 1.0;
    const double eosq = e0 * e0;
    const double betao2 = 1.0 - eosq;
    const double betao = std::sqrt(betao2);
    // First guess of the axis, taken from the uncorrected mean motion. The series in del1 refines
    // it to ao, and delo, the same factor k over ao squared, then corrects the mean motion.
    const double a1 = std::pow(xke / n0, kTwoThirds);
    const double k = 1.5 * kCk2 * m_x3thm1 / (betao * betao2);
    const double del1 = k / (a1 * a1);
    const double ao = a1 * (1.0 - del1 * (1.0 / 3.0 + del1 * (1.0 + 134.0 / 81.0 * del1)));
    const double delo = k / (ao * ao);
    m_xnodp = n0 / (1.0 + delo);
    // The axis of the recovered mean motion itself: the older ao / (1 - delo)
    // is its first-order form, far off for very eccentric orbits (delo grows
    // as (1 - e^2)^-1.5).
    m_aodp = std::pow(xke / m_xnodp, kTwoThirds);
    m_deep = allowDeepSpace && kTwoPi / m_xnodp >= kDeepSpacePeriod;

    // Perigee below 220 km: the simplified drag terms. Deep-space sets always
    // use them.
    m_simple = m_aodp * (1.0 - e0) < 220.0 / kXkmper + kAe || m_deep;

    // The atmosphere's density parameter follows a low perigee down.
    double s4 = 1.0 + 78.0 / kXkmper;
    double qoms24 = qoms2t;
    const double perigee = (m_aodp * (1.0 - e0) - kAe) * kXkmper;
    // The default s4 belongs to a height of 78 km. Between 98 and 156 km it becomes perigee - 78,
    // which meets the default at 156. A perigee of 120 km gives sKm = 42 and a base of (120 - 42)
    // / kXkmper.
    if (perigee < 156.0) {
        double sKm = perigee - 78.0;
        // The floor of 20 km joins the formula above without a jump, as 98 - 78 = 20. A perigee of
        // 90 km thus uses 20, not 12.
        if (perigee <= 98.0)
            sKm = 20.0;
        qoms24 = std::pow((120.0 - sKm) * kAe / kXkmper, 4.0);
        s4 = sKm / kXkmper + kAe;
    }

    // Inverse square of the semi-latus rectum a(1 - e^2). The oblateness rates below scale with
    // it, and with its square in the kCk4 terms.
    const double pinvsq = 1.0 / (m_aodp * m_aodp * betao2 * betao2);
    const double tsi = 1.0 / (m_aodp - s4);
    m_eta = m_aodp * e0 * tsi;
    const double etasq = m_eta * m_eta;
    const double eeta = e0 * m_eta;
    // With a perigee below the s4 height m_eta exceeds 1 and the difference turns negative. The
    // absolute value keeps the power 3.5 below from giving NaN.
    const double psisq = std::fabs(1.0 - etasq);
    const double coef = qoms24 * std::pow(tsi, 4.0);
    const double coef1 = coef / std::pow(psisq, 3.5);
    const double c2 = coef1 * m_xnodp *
                      (m_aodp * (1.0 + 1.5 * etasq + eeta * (4.0 + etasq)) +
                       0.75 * kCk2 * tsi / psisq * m_x3thm1 * (8.0 + 3.0 * etasq * (8.0 + etasq)));
    // Main drag coefficient. The later drag terms carry either m_c1 or bstar as a factor, so a
    // bstar of zero leaves the orbit free of drag.
    m_c1 = elements.bstar * c2;
    // This term divides by the eccentricity, and m_xmcof below by e0 * m_eta, which falls with its
    // square. Both are set to zero at 1e-4 and under, where the quotients would blow up for a
    // nearly circular orbit.
    const double c3 = e0 > 1.0e-4 ? coef * tsi * kA3ovk2 * m_xnodp * kAe * m_sinio / e0 : 0.0;
    m_x1mth2 = 1.0 - theta2;
    m_c4 = 2.0 * m_xnodp * coef1 * m_aodp * betao2 *
           (m_eta * (2.0 + 0.5 * etasq) + e0 * (0.5 + 2.0 * etasq) -
            2.0 * kCk2 * tsi / (m_aodp * psisq) *
                (-3.0 * m_x3thm1 * (1.0 - 2.0 * eeta + etasq * (1.5 - 0.5 * eeta)) +
                 0.75 * m_x1mth2 * (2.0 * etasq - eeta * (1.0 + etasq)) * std::cos(2.0 * elements.argPerigee)));
    m_c5 = 2.0 * coef1 * m_aodp * betao2 * (1.0 + 2.75 * (etasq + eeta) + eeta * etasq);

    // Secular rates of mean anomaly, perigee and node.
    const double theta4 = theta2 * theta2;
    const double temp1 = 3.0 * kCk2 * pinvsq * m_xnodp;
    const double temp2 = temp1 * kCk2 * pinvsq;
    const double temp3 = 1.25 * kCk4 * pinvsq * pinvsq * m_xnodp;
    // The rates are in radians per minute. This one includes the mean motion itself, while the
    // perigee and node rates hold only the slow drift.
    m_xmdot = m_xnodp + 0.5 * temp1 * betao * m_x3thm1 + 0.0625 * temp2 * betao * (13.0 - 78.0 * theta2 + 137.0 * theta4);
    // Zero where cos^2 i = 1/5, at about 63.4 and 116.6 degrees. There the leading part of the
    // perigee rate vanishes and the smaller terms decide its sign.
    const double x1m5th = 1.0 - 5.0 * theta2;
    m_omgdot = -0.5 * temp1 * x1m5th + 0.0625 * temp2 * (7.0 - 114.0 * theta2 + 395.0 * theta4) +
               temp3 * (3.0 - 36.0 * theta2 + 49.0 * theta4);
    // Leading node drift: negative for inclinations below 90 degrees, zero for a polar orbit and
    // positive for a retrograde one.
    const double xhdot1 = -temp1 * m_cosio;
    m_xnodot = xhdot1 + (0.5 * temp2 * (4.0 - 19.0 * theta2) + 2.0 * temp3 * (3.0 - 7.0 * theta2)) * m_cosio;
    m_omgcof = elements.bstar * c3 * std::cos(elements.argPerigee);
    m_xmcof = e0 > 1.0e-4 ? -kTwoThirds * coef * elements.bstar * kAe / eeta : 0.0;
    // Factor of t squared in Propagate: as drag shrinks the orbit, the node drifts faster.
    m_xnodcf = 3.5 * betao2 * xhdot1 * m_c1;
    m_t2cof = 1.5 * m_c1;
    // The long-period term divides by 1 + cos i: keep it finite at 180 degrees.
    const double onePlusCos = std::fabs(1.0 + m_cosio) > 1.5e-12 ? 1.0 + m_cosio : 1.5e-12;
    m_xlcof = 0.125 * kA3ovk2 * m_sinio * (3.0 + 5.0 * m_cosio) / onePlusCos;
    m_aycof = 0.25 * kA3ovk2 * m_sinio;
    // Epoch values of the two periodic drag expressions. Propagate subtracts them so that both
    // corrections are zero at t = 0 and the elements start out unchanged.
    m_delmo = std::pow(1.0 + m_eta * std::cos(elements.meanAnomaly), 3.0);
    m_sinmo = std::sin(elements.meanAnomaly);
    m_x7thm1 = 7.0 * theta2 - 1.0;

    // Coefficients for the higher powers of time. Propagate reads them under the same m_simple
    // test, so the two conditions must stay alike.
    if (!m_simple) {
        const double c1sq = m_c1 * m_c1;
        m_d2 = 4.0 * m_aodp * tsi * c1sq;
        const double temp = m_d2 * tsi * m_c1 / 3.0;
        m_d3 = (17.0 * m_aodp + s4) * temp;
        m_d4 = 0.5 * temp * m_aodp * tsi * (221.0 * m_aodp + 31.0 * s4) * m_c1;
        m_t3cof = m_d2 + 2.0 * c1sq;
        m_t4cof = 0.25 * (3.0 * m_d3 + m_c1 * (12.0 * m_d2 + 10.0 * c1sq));
        m_t5cof = 0.2 * (3.0 * m_d4 + 12.0 * m_c1 * m_d3 + 6.0 * m_d2 * m_d2 + 15.0 * c1sq * (2.0 * m_d2 + c1sq));
    }

    // Has to follow the secular rates: m_xfact in the resonance part is built from m_xmdot,
    // m_omgdot and m_xnodot.
    if (m_deep)
        InitDeepSpace(CSGP_Time::ThetaG_JD(elements.epochJulian));
    // A set whose own epoch cannot be propagated (periodic terms that throw
    // the eccentricity out of range, a perigee inside the earth) is refused
    // here, not at each later call.
    m_valid = true;
    // m_valid is raised first because Propagate refuses to run without it. The trial's own result
    // then replaces it, and the position and velocity are thrown away.
    double pos[3], vel[3];
    m_valid = Propagate(0.0, pos, vel);
    return m_valid;
}

// Lunar-solar terms at the epoch (their periodic coefficients and secular
// rates), then the resonance terms of orbits near one or two revolutions a day.
void CSGP4Model::InitDeepSpace(double gsto)
{
    // Sidereal angle at the epoch, kept because DeepSecular advances it by kRptim to get the
    // earth's rotation at t.
    m_gsto = gsto;
    const double em = m_el.eccentricity;
    const double inclm = m_el.inclination;
    const double nm = m_xnodp;
    const double snodm = std::sin(m_el.raan), cnodm = std::cos(m_el.raan);
    const double sinomm = std::sin(m_el.argPerigee), cosomm = std::cos(m_el.argPerigee);
    const double sinim = std::sin(inclm), cosim = std::cos(inclm);
    const double emsq = em * em;
    const double betasq = 1.0 - emsq;
    const double rtemsq = std::sqrt(betasq);

    // Positions of sun and moon at the epoch (days from 1900 January 0.5).
    const double day = m_el.epochJulian - 2415020.0;
    // Longitude of the moon's node. It moves backwards by 9.2422e-4 radians a day, one turn in
    // about 6798 days or 18.6 years.
    const double xnodce = std::fmod(4.5236020 - 9.2422029e-4 * day, kTwoPi);
    const double stem = std::sin(xnodce), ctem = std::cos(xnodce);
    // Cosine of the moon's inclination to the equator. It stays between 0.878 and 0.949, about
    // 28.6 to 18.3 degrees, so zsinil stays above 0.31 and the divisions by it are finite.
    const double zcosil = 0.91375164 - 0.03568096 * ctem;
    const double zsinil = std::sqrt(1.0 - zcosil * zcosil);
    const double zsinhl = 0.089683511 * stem / zsinil;
    // The positive root is the right one: zsinhl stays below 0.29 in size, so this angle remains
    // within a quarter turn of zero.
    const double zcoshl = std::sqrt(1.0 - zsinhl * zsinhl);
    const double gam = 5.8351514 + 0.0019443680 * day;
    double zx = 0.39785416 * stem / zsinil;
    const double zy = zcoshl * ctem + 0.91744867 * zsinhl * stem;
    zx = gam + std::atan2(zx, zy) - xnodce;
    const double zcosgl = std::cos(zx), zsingl = std::sin(zx);

    // The same expansion for the sun (pass 0) and the moon (pass 1).
    struct Body {
        double s1, s2, s3, s4, s5, s6, s7;
        double z1, z2, z3, z11, z12, z13, z21, z22, z23, z31, z32, z33;
    } body[2];
    // These variables describe the perturbing body's orbit. They start with the sun, whose node is
    // taken as zero, so zcosh and zsinh are simply those of the satellite's node.
    double zcosg = kZcosgs, zsing = kZsings, zcosi = kZcosis, zsini = kZsinis;
    double zcosh = cnodm, zsinh = snodm, cc = kC1ss;
    const double xnoi = 1.0 / nm;
    for (int pass = 0; pass < 2; ++pass) {
        // a1 to a10 relate the body's orbit plane to the satellite's through the node difference
        // and both inclinations. x1 to x8 then turn them by the argument of perigee.
        const double a1 = zcosg * zcosh + zsing * zcosi * zsinh;
        const double a3 = -zsing * zcosh + zcosg * zcosi * zsinh;
        const double a7 = -zcosg * zsinh + zsing * zcosi * zcosh;
        const double a8 = zsing * zsini;
        const double a9 = zsing * zsinh + zcosg * zcosi * zcosh;
        const double a10 = zcosg * zsini;
        const double a2 = cosim * a7 + sinim * a8;
        const double a4 = cosim * a9 + sinim * a10;
        const double a5 = -sinim * a7 + cosim * a8;
        const double a6 = -sinim * a9 + cosim * a10;

        const double x1 = a1 * cosomm + a2 * sinomm;
        const double x2 = a3 * cosomm + a4 * sinomm;
        const double x3 = -a1 * sinomm + a2 * cosomm;
        const double x4 = -a3 * sinomm + a4 * cosomm;
        const double x5 = a5 * sinomm;
        const double x6 = a6 * sinomm;
        const double x7 = a5 * cosomm;
        const double x8 = a6 * cosomm;

        Body& b = body[pass];
        b.z31 = 12.0 * x1 * x1 - 3.0 * x3 * x3;
        b.z32 = 24.0 * x1 * x2 - 6.0 * x3 * x4;
        b.z33 = 12.0 * x2 * x2 - 3.0 * x4 * x4;
        b.z1 = 3.0 * (a1 * a1 + a2 * a2) + b.z31 * emsq;
        b.z2 = 6.0 * (a1 * a3 + a2 * a4) + b.z32 * emsq;
        b.z3 = 3.0 * (a3 * a3 + a4 * a4) + b.z33 * emsq;
        b.z11 = -6.0 * a1 * a5 + emsq * (-24.0 * x1 * x7 - 6.0 * x3 * x5);
        b.z12 = -6.0 * (a1 * a6 + a3 * a5) + emsq * (-24.0 * (x2 * x7 + x1 * x8) - 6.0 * (x3 * x6 + x4 * x5));
        b.z13 = -6.0 * a3 * a6 + emsq * (-24.0 * x2 * x8 - 6.0 * x4 * x6);
        b.z21 = 6.0 * a2 * a5 + emsq * (24.0 * x1 * x5 - 6.0 * x3 * x7);
        b.z22 = 6.0 * (a4 * a5 + a2 * a6) + emsq * (24.0 * (x2 * x5 + x1 * x6) - 6.0 * (x4 * x7 + x3 * x8));
        b.z23 = 6.0 * a4 * a6 + emsq * (24.0 * x2 * x6 - 6.0 * x4 * x8);
        // Second stage for z1 to z3, rewritten in place. It needs the first-stage values above and
        // must run just once per pass.
        b.z1 = b.z1 + b.z1 + betasq * b.z31;
        b.z2 = b.z2 + b.z2 + betasq * b.z32;
        b.z3 = b.z3 + b.z3 + betasq * b.z33;
        // Common scale: body strength over mean motion, so slower and higher orbits are disturbed
        // more. s1 carries the eccentricity as a factor and vanishes for a circular orbit.
        b.s3 = cc * xnoi;
        b.s2 = -0.5 * b.s3 / rtemsq;
        b.s4 = b.s3 * rtemsq;
        b.s1 = -15.0 * em * b.s4;
        b.s5 = x1 * x3 + x2 * x4;
        b.s6 = x2 * x3 + x1 * x4;
        b.s7 = x2 * x4 - x1 * x3;

        // The moon's orbit plane for the second pass.
        zcosg = zcosgl;
        zsing = zsingl;
        zcosi = zcosil;
        zsini = zsinil;
        // Cosine and sine of the satellite's node minus the moon's, by the difference formulas.
        // This takes the place of the sun's version, where the second node is zero.
        zcosh = zcoshl * cnodm + zsinhl * snodm;
        zsinh = snodm * zcoshl - cnodm * zsinhl;
        cc = kC1l;
    }
    const Body& sun = body[0];
    const Body& moon = body[1];
    // Mean anomalies of moon and sun at the epoch. DeepPeriodic moves them on with kZnl and kZns.
    m_zmol = std::fmod(4.7199672 + 0.22997150 * day - gam, kTwoPi);
    m_zmos = std::fmod(6.2565837 + 0.017201977 * day, kTwoPi);

    // Periodic coefficients.
    m_se2 = 2.0 * sun.s1 * sun.s6;
    m_se3 = 2.0 * sun.s1 * sun.s7;
    m_si2 = 2.0 * sun.s2 * sun.z12;
    m_si3 = 2.0 * sun.s2 * (sun.z13 - sun.z11);
    m_sl2 = -2.0 * sun.s3 * sun.z2;
    m_sl3 = -2.0 * sun.s3 * (sun.z3 - sun.z1);
    m_sl4 = -2.0 * sun.s3 * (-21.0 - 9.0 * emsq) * kZes;
    m_sgh2 = 2.0 * sun.s4 * sun.z32;
    m_sgh3 = 2.0 * sun.s4 * (sun.z33 - sun.z31);
    m_sgh4 = -18.0 * sun.s4 * kZes;
    m_sh2 = -2.0 * sun.s2 * sun.z22;
    m_sh3 = -2.0 * sun.s2 * (sun.z23 - sun.z21);
    m_ee2 = 2.0 * moon.s1 * moon.s6;
    m_e3 = 2.0 * moon.s1 * moon.s7;
    m_xi2 = 2.0 * moon.s2 * moon.z12;
    m_xi3 = 2.0 * moon.s2 * (moon.z13 - moon.z11);
    m_xl2 = -2.0 * moon.s3 * moon.z2;
    m_xl3 = -2.0 * moon.s3 * (moon.z3 - moon.z1);
    m_xl4 = -2.0 * moon.s3 * (-21.0 - 9.0 * emsq) * kZel;
    m_xgh2 = 2.0 * moon.s4 * moon.z32;
    m_xgh3 = 2.0 * moon.s4 * (moon.z33 - moon.z31);
    m_xgh4 = -18.0 * moon.s4 * kZel;
    m_xh2 = -2.0 * moon.s2 * moon.z22;
    m_xh3 = -2.0 * moon.s2 * (moon.z23 - moon.z21);

    // Secular rates.
    const bool nearEquator = inclm < kLowInclination || inclm > kPi - kLowInclination;
    const double ses = sun.s1 * kZns * sun.s5;
    const double sis = sun.s2 * kZns * (sun.z11 + sun.z13);
    const double sls = -kZns * sun.s3 * (sun.z1 + sun.z3 - 14.0 - 6.0 * emsq);
    const double sghs = sun.s4 * kZns * (sun.z31 + sun.z33 - 6.0);
    double shs = -kZns * sun.s2 * (sun.z21 + sun.z23);
    if (nearEquator)
        shs = 0.0;
    // shs is divided by sin i here once and for all, while the lunar shll keeps its raw value and
    // is divided where it is used below. The perigee rate loses cos i times the node rate in both
    // cases.
    if (sinim != 0.0)
        shs /= sinim;
    const double sgs = sghs - cosim * shs;

    m_dedt = ses + moon.s1 * kZnl * moon.s5;
    m_didt = sis + moon.s2 * kZnl * (moon.z11 + moon.z13);
    m_dmdt = sls - kZnl * moon.s3 * (moon.z1 + moon.z3 - 14.0 - 6.0 * emsq);
    const double sghl = moon.s4 * kZnl * (moon.z31 + moon.z33 - 6.0);
    double shll = -kZnl * moon.s2 * (moon.z21 + moon.z23);
    if (nearEquator)
        shll = 0.0;
    m_domdt = sgs + sghl;
    m_dnodt = shs;
    if (sinim != 0.0) {
        m_domdt -= cosim / sinim * shll;
        m_dnodt += shll / sinim;
    }

    // Resonance.
    m_resonance = 0;
    // Periods between 1200 and 1800 minutes, around one revolution a day. A satellite turning with
    // the earth, at about 4.375e-3 radians per minute, falls inside.
    if (nm < 0.0052359877 && nm > 0.0034906585)
        m_resonance = 1;
    // Periods of about 680 to 761 minutes, two revolutions a day, and only for eccentric orbits.
    // The two windows do not overlap, so the order of the tests has no effect.
    if (nm >= 8.26e-3 && nm <= 9.24e-3 && em >= 0.5)
        m_resonance = 2;
    if (m_resonance == 0)
        return;

    // Inverse of the semi-major axis in earth radii. Multiplying by it again raises the power of
    // 1/a by one for the next group of harmonics.
    const double aonv = std::pow(nm / m_xke, kTwoThirds);
    const double theta = std::fmod(gsto, kTwoPi);
    if (m_resonance == 2) {
        const double cosisq = cosim * cosim;
        const double eoc = em * emsq;
        const double g201 = -0.306 - (em - 0.64) * 0.440;
        double g211, g310, g322, g410, g422, g520, g533, g521, g532;
        // Polynomial fits in the eccentricity, split at 0.65, 0.7 and 0.715 for different
        // functions. With e = 0.7, g211 to g422 use the upper fit, g520 the quadratic one and g533
        // to g532 the upper fit, because 0.7 is not below 0.7.
        if (em <= 0.65) {
            g211 = 3.616 - 13.2470 * em + 16.2900 * emsq;
            g310 = -19.302 + 117.3900 * em - 228.4190 * emsq + 156.5910 * eoc;
            g322 = -18.9068 + 109.7927 * em - 214.6334 * emsq + 146.5816 * eoc;
            g410 = -41.122 + 242.6940 * em - 471.0940 * emsq + 313.9530 * eoc;
            g422 = -146.407 + 841.8800 * em - 1629.014 * emsq + 1083.4350 * eoc;
            g520 = -532.114 + 3017.977 * em - 5740.032 * emsq + 3708.2760 * eoc;
        } else {
            g211 = -72.099 + 331.819 * em - 508.738 * emsq + 266.724 * eoc;
            g310 = -346.844 + 1582.851 * em - 2415.925 * emsq + 1246.113 * eoc;
            g322 = -342.585 + 1554.908 * em - 2366.899 * emsq + 1215.972 * eoc;
            g410 = -1052.797 + 4758.686 * em - 7193.992 * emsq + 3651.957 * eoc;
            g422 = -3581.690 + 16178.110 * em - 24462.770 * emsq + 12422.520 * eoc;
            if (em > 0.715)
                g520 = -5149.66 + 29936.92 * em - 54087.36 * emsq + 31324.56 * eoc;
            else
                g520 = 1464.74 - 4664.75 * em + 3763.64 * emsq;
        }
        if (em < 0.7) {
            g533 = -919.22770 + 4988.6100 * em - 9064.7700 * emsq + 5542.21 * eoc;
            g521 = -822.71072 + 4568.6173 * em - 8491.4146 * emsq + 5337.524 * eoc;
            g532 = -853.66600 + 4690.2500 * em - 8624.7700 * emsq + 5341.4 * eoc;
        } else {
            g533 = -37995.780 + 161616.52 * em - 229838.20 * emsq + 109377.94 * eoc;
            g521 = -51752.104 + 218913.95 * em - 309468.16 * emsq + 146349.42 * eoc;
            g532 = -40023.880 + 170470.89 * em - 242699.48 * emsq + 115605.82 * eoc;
        }
        const double sini2 = sinim * sinim;
        const double f220 = 0.75 * (1.0 + 2.0 * cosim + cosisq);
        const double f221 = 1.5 * sini2;
        const double f321 = 1.875 * sinim * (1.0 - 2.0 * cosim - 3.0 * cosisq);
        const double f322 = -1.875 * sinim * (1.0 + 2.0 * cosim - 3.0 * cosisq);
        const double f441 = 35.0 * sini2 * f220;
        const double f442 = 39.3750 * sini2 * sini2;
        const double f522 = 9.84375 * sinim *
                            (sini2 * (1.0 - 2.0 * cosim - 5.0 * cosisq) + 0.33333333 * (-2.0 + 4.0 * cosim + 6.0 * cosisq));
        const double f523 = sinim * (4.92187512 * sini2 * (-2.0 - 4.0 * cosim + 10.0 * cosisq) +
                                     6.56250012 * (1.0 + 2.0 * cosim - 3.0 * cosisq));
        const double f542 = 29.53125 * sinim * (2.0 - 8.0 * cosim + cosisq * (-12.0 + 8.0 * cosim + 10.0 * cosisq));
        const double f543 = 29.53125 * sinim * (-2.0 - 8.0 * cosim + cosisq * (12.0 + 8.0 * cosim - 10.0 * cosisq));

        constexpr double root22 = 1.7891679e-6, root32 = 3.7393792e-7, root44 = 7.3636953e-9;
        constexpr double root52 = 1.1428639e-7, root54 = 2.1765803e-9;
        double temp1 = 3.0 * nm * nm * aonv * aonv;
        double temp = temp1 * root22;
        m_d2201 = temp * f220 * g201;
        m_d2211 = temp * f221 * g211;
        // temp1 now holds the third power of 1/a. The two later products make it the fourth and
        // the fifth, so these blocks cannot be reordered.
        temp1 *= aonv;
        temp = temp1 * root32;
        m_d3210 = temp * f321 * g310;
        m_d3222 = temp * f322 * g322;
        temp1 *= aonv;
        // The factor 2 goes with the terms whose angle contains twice the resonance longitude in
        // DeepSecular, here and for root54.
        temp = 2.0 * temp1 * root44;
        m_d4410 = temp * f441 * g410;
        m_d4422 = temp * f442 * g422;
        temp1 *= aonv;
        temp = temp1 * root52;
        m_d5220 = temp * f522 * g520;
        m_d5232 = temp * f523 * g532;
        temp = 2.0 * temp1 * root54;
        m_d5421 = temp * f542 * g521;
        m_d5433 = temp * f543 * g533;
        // Resonance longitude for two revolutions a day: mean anomaly plus twice the node minus
        // twice the earth's angle. DeepSecular undoes this same sum at its end, so both places
        // must match.
        m_xlamo = std::fmod(m_el.meanAnomaly + m_el.raan + m_el.raan - theta - theta, kTwoPi);
        // Rate of that longitude apart from the mean motion. m_xnodp is taken out because the
        // integrator adds its own current mean motion.
        m_xfact = m_xmdot + m_dmdt + 2.0 * (m_xnodot + m_dnodt - kRptim) - m_xnodp;
    } else {
        constexpr double q22 = 1.7891679e-6, q31 = 2.1460748e-6, q33 = 2.2123015e-7;
        const double g200 = 1.0 + emsq * (-2.5 + 0.8125 * emsq);
        const double g310 = 1.0 + 2.0 * emsq;
        const double g300 = 1.0 + emsq * (-6.0 + 6.60937 * emsq);
        const double f220 = 0.75 * (1.0 + cosim) * (1.0 + cosim);
        const double f311 = 0.9375 * sinim * sinim * (1.0 + 3.0 * cosim) - 0.75 * (1.0 + cosim);
        double f330 = 1.0 + cosim;
        f330 = 1.875 * f330 * f330 * f330;
        const double base = 3.0 * nm * nm * aonv * aonv;
        // The factors 2 and 3 match the multiples of the longitude in the sines of DeepSecular.
        m_del2 = 2.0 * base * f220 * g200 * q22;
        m_del3 = 3.0 * base * f330 * g300 * q33 * aonv;
        m_del1 = base * f311 * g310 * q31 * aonv;
        // For one revolution a day the longitude also includes the perigee, with node and earth
        // angle counted once. Its rate below therefore holds the perigee rates too.
        m_xlamo = std::fmod(m_el.meanAnomaly + m_el.raan + m_el.argPerigee - theta, kTwoPi);
        m_xfact = m_xmdot + (m_omgdot + m_xnodot) - kRptim + m_dmdt + m_domdt + m_dnodt - m_xnodp;
    }
    m_integrator = {0.0, m_xlamo, m_xnodp};
}

// Lunar-solar secular change and the resonance integration up to t.
void CSGP4Model::DeepSecular(double t, double& em, double& argpm, double& inclm, double& mm, double& nodem,
                             double& nm, Integrator& integrator) const
{
    // Changes the caller's elements in place. Without resonance these linear terms are the whole
    // effect and nm keeps the value it came in with.
    em += m_dedt * t;
    inclm += m_didt * t;
    argpm += m_domdt * t;
    nodem += m_dnodt * t;
    mm += m_dmdt * t;
    if (m_resonance == 0)
        return;
    // References into the caller's integrator: the steps taken here stay there, and a later call
    // further from the epoch can go on from them.
    double& atime = integrator.atime;
    double& xli = integrator.xli;
    double& xni = integrator.xni;

    constexpr double fasx2 = 0.13130908, fasx4 = 2.8843198, fasx6 = 0.37448087;
    constexpr double g22 = 5.7686396, g32 = 0.95240898, g44 = 1.8014998, g52 = 1.0508330, g54 = 4.4108898;
    // Steps of 720 minutes; 259200 is 720 squared over 2, the factor of the second-order term.
    constexpr double step = 720.0, halfStepSq = 259200.0;

    // Start again from the epoch unless t lies beyond the kept step on the same side.
    if (atime == 0.0 || t * atime <= 0.0 || std::fabs(t) < std::fabs(atime)) {
        // With atime kept at 1440, t = 2000 goes on from there, while t = 1000 or t = -100 begins
        // again at the epoch values.
        atime = 0.0;
        xni = m_xnodp;
        xli = m_xlamo;
    }
    // For t = 0 the sign comes out negative, but no step is taken then, since the loop ends at its
    // first distance test.
    const double delt = t > 0.0 ? step : -step;
    const double theta = std::fmod(m_gsto + t * kRptim, kTwoPi);

    double xndt = 0, xnddt = 0, xldot = 0;
    for (;;) {
        if (m_resonance == 1) {
            xndt = m_del1 * std::sin(xli - fasx2) + m_del2 * std::sin(2.0 * (xli - fasx4)) +
                   m_del3 * std::sin(3.0 * (xli - fasx6));
            xldot = xni + m_xfact;
            xnddt = m_del1 * std::cos(xli - fasx2) + 2.0 * m_del2 * std::cos(2.0 * (xli - fasx4)) +
                    3.0 * m_del3 * std::cos(3.0 * (xli - fasx6));
            xnddt *= xldot;
        } else {
            // The perigee is taken at atime, not at t, because the derivatives belong to the
            // current step point.
            const double xomi = m_el.argPerigee + m_omgdot * atime;
            const double x2omi = xomi + xomi;
            const double x2li = xli + xli;
            xndt = m_d2201 * std::sin(x2omi + xli - g22) + m_d2211 * std::sin(xli - g22) +
                   m_d3210 * std::sin(xomi + xli - g32) + m_d3222 * std::sin(-xomi + xli - g32) +
                   m_d4410 * std::sin(x2omi + x2li - g44) + m_d4422 * std::sin(x2li - g44) +
                   m_d5220 * std::sin(xomi + xli - g52) + m_d5232 * std::sin(-xomi + xli - g52) +
                   m_d5421 * std::sin(xomi + x2li - g54) + m_d5433 * std::sin(-xomi + x2li - g54);
            xldot = xni + m_xfact;
            xnddt = m_d2201 * std::cos(x2omi + xli - g22) + m_d2211 * std::cos(xli - g22) +
                    m_d3210 * std::cos(xomi + xli - g32) + m_d3222 * std::cos(-xomi + xli - g32) +
                    m_d5220 * std::cos(xomi + xli - g52) + m_d5232 * std::cos(-xomi + xli - g52) +
                    2.0 * (m_d4410 * std::cos(x2omi + x2li - g44) + m_d4422 * std::cos(x2li - g44) +
                           m_d5421 * std::cos(xomi + x2li - g54) + m_d5433 * std::cos(-xomi + x2li - g54));
            // Chain rule: the sum above is the derivative by longitude, and multiplying by the
            // longitude's rate makes it one by time.
            xnddt *= xldot;
        }
        // The test sits after the derivatives so that the last set fits the remaining stretch. For
        // t = 2000 the steps reach 720 and 1440, and 560 minutes are left.
        if (std::fabs(t - atime) < step)
            break;
        // Longitude and mean motion both advance with derivatives from the start of the step,
        // which is why those are computed before either changes.
        xli += xldot * delt + xndt * halfStepSq;
        xni += xndt * delt + xnddt * halfStepSq;
        atime += delt;
    }
    // The remainder, less than one step, is covered by the same Taylor series but not stored, so
    // the integrator stays on whole steps.
    const double ft = t - atime;
    nm = xni + xndt * ft + xnddt * ft * ft * 0.5;
    // The mean anomaly is recovered by undoing the sum of m_xlamo, replacing the linear value from
    // above. Node and perigee must already contain their lunar-solar drift.
    const double xl = xli + xldot * ft + xndt * ft * ft * 0.5;
    if (m_resonance == 1)
        mm = xl - nodem - argpm + theta;
    else
        mm = xl - 2.0 * nodem + 2.0 * theta;
}

// Lunar-solar periodic terms at t, applied to the osculating-to-be elements.
void CSGP4Model::DeepPeriodic(double t, double& ep, double& inclp, double& nodep, double& argpp, double& mp) const
{
    // Sun first. The true anomaly comes from the mean one by the first-order term 2 e sin M,
    // enough for such small eccentricities.
    double zm = m_zmos + kZns * t;
    double zf = zm + 2.0 * kZes * std::sin(zm);
    double sinzf = std::sin(zf);
    // f2 equals -cos(2 zf) / 4 and f3 equals -sin(2 zf) / 4, so these terms repeat twice in each
    // revolution of the body.
    double f2 = 0.5 * sinzf * sinzf - 0.25;
    double f3 = -0.5 * sinzf * std::cos(zf);
    const double ses = m_se2 * f2 + m_se3 * f3;
    const double sis = m_si2 * f2 + m_si3 * f3;
    const double sls = m_sl2 * f2 + m_sl3 * f3 + m_sl4 * sinzf;
    const double sghs = m_sgh2 * f2 + m_sgh3 * f3 + m_sgh4 * sinzf;
    const double shs = m_sh2 * f2 + m_sh3 * f3;

    // The same steps for the moon, reusing the variables. The solar sums above are finished by
    // now.
    zm = m_zmol + kZnl * t;
    zf = zm + 2.0 * kZel * std::sin(zm);
    sinzf = std::sin(zf);
    f2 = 0.5 * sinzf * sinzf - 0.25;
    f3 = -0.5 * sinzf * std::cos(zf);
    const double sel = m_ee2 * f2 + m_e3 * f3;
    const double sil = m_xi2 * f2 + m_xi3 * f3;
    const double sll = m_xl2 * f2 + m_xl3 * f3 + m_xl4 * sinzf;
    const double sghl = m_xgh2 * f2 + m_xgh3 * f3 + m_xgh4 * sinzf;
    const double shll = m_xh2 * f2 + m_xh3 * f3;

    const double pe = ses + sel;
    const double pinc = sis + sil;
    const double pl = sls + sll;
    double pgh = sghs + sghl;
    double ph = shs + shll;

    // Inclination changes before the branch, so both the choice of method and the sines below use
    // the disturbed value.
    inclp += pinc;
    ep += pe;
    const double sinip = std::sin(inclp);
    const double cosip = std::cos(inclp);
    // 0.2 radians is about 11.5 degrees. Above it the node term can be divided by sin i and
    // applied directly, with the perigee giving back cos i times the node change.
    if (inclp >= 0.2) {
        ph /= sinip;
        pgh -= cosip * ph;
        argpp += pgh;
        nodep += ph;
        mp += pl;
        return;
    }

    // Low inclination: apply the node terms to the equinoctial elements
    // (Lyddane), keeping the node on the side of its old value. The node
    // stays signed as fmod and atan2 give it: moving a negative node up by a
    // full turn first (the older operational form) shifts the mean longitude
    // by 2 pi cos i and the satellite along its orbit.
    const double sinop = std::sin(nodep);
    const double cosop = std::cos(nodep);
    double alfdp = sinip * sinop;
    double betdp = sinip * cosop;
    // Changes of sin i sin(node) and sin i cos(node). These two stay well-behaved as the
    // inclination nears zero, where the node itself loses its meaning.
    const double dalf = ph * cosop + pinc * cosip * sinop;
    const double dbet = -ph * sinop + pinc * cosip * cosop;
    alfdp += dalf;
    betdp += dbet;
    nodep = std::fmod(nodep, kTwoPi);
    double xls = mp + argpp + cosip * nodep;
    const double dls = pl + pgh - pinc * nodep * sinip;
    xls += dls;
    const double xnoh = nodep;
    nodep = std::atan2(alfdp, betdp);
    // An old node of 3.1 and a result of -3.1 differ by 6.2, so a full turn is added and the node
    // becomes 3.183, close to where it was.
    if (std::fabs(xnoh - nodep) > kPi)
        nodep += nodep < xnoh ? kTwoPi : -kTwoPi;
    mp += pl;
    // The perigee takes what remains, so mean anomaly, perigee and cos i times the node still add
    // up to xls.
    argpp = xls - mp - cosip * nodep;
}

// Position comes out in earth radii, velocity in earth radii per minute. On failure it returns
// false and leaves pos and vel untouched, as they are written only at the end. A null integrator
// means the resonance is integrated from the epoch on each call; a supplied one must be kept to a
// single model.
bool CSGP4Model::Propagate(double t, double pos[3], double vel[3], Integrator* integrator) const
{
    if (!m_valid)
        return false;

    // Secular gravity and drag.
    const double xmdf = m_el.meanAnomaly + m_xmdot * t;
    const double omgadf = m_el.argPerigee + m_omgdot * t;
    const double xnoddf = m_el.raan + m_xnodot * t;
    double argpm = omgadf;
    double mm = xmdf;
    const double tsq = t * t;
    double nodem = xnoddf + m_xnodcf * tsq;
    // Drag enters in three ways: tempa scales the axis by its square, tempe is taken from the
    // eccentricity, and templ times the mean motion moves the satellite along its orbit.
    double tempa = 1.0 - m_c1 * t;
    double tempe = m_el.bstar * m_c4 * t;
    double templ = m_t2cof * tsq;
    if (!m_simple) {
        const double delomg = m_omgcof * t;
        const double base = 1.0 + m_eta * std::cos(xmdf);
        const double delm = m_xmcof * (base * base * base - m_delmo);
        // Added to the mean anomaly and taken from the perigee, so their sum, and with it the mean
        // longitude, is unchanged.
        const double temp = delomg + delm;
        mm = xmdf + temp;
        argpm = omgadf - temp;
        const double tcube = tsq * t;
        const double tfour = t * tcube;
        tempa -= m_d2 * tsq + m_d3 * tcube + m_d4 * tfour;
        tempe += m_el.bstar * m_c5 * (std::sin(mm) - m_sinmo);
        templ += m_t3cof * tcube + tfour * (m_t4cof + t * m_t5cof);
    }

    double nm = m_xnodp;
    double em = m_el.eccentricity;
    double inclm = m_el.inclination;
    if (m_deep) {
        Integrator unused;
        DeepSecular(t, em, argpm, inclm, mm, nodem, nm, integrator ? *integrator : unused);
    }
    // The resonance integration may have changed nm. A value of zero or less, or NaN, has no axis,
    // so it stops here before the division.
    if (!(nm > 0.0))
        return false;

    // Near earth the mean motion is that of the epoch: its axis is kept.
    const double ratio = m_xke / nm;
    const double am = (m_deep ? std::cbrt(ratio * ratio) : m_aodp) * tempa * tempa;
    // Mean motion is recomputed from the axis after drag, keeping the pair consistent for the
    // velocity terms at the end.
    nm = m_xke / (am * std::sqrt(am));
    em -= tempe;
    // Drag may push a nearly circular orbit slightly below zero eccentricity. Values down to
    // -0.001 are tolerated and raised to 1e-6 below; lower ones end the propagation.
    if (!(em < 1.0 && em >= -0.001) || !(am > 0.0))
        return false;
    if (em < 1.0e-6)
        em = 1.0e-6;
    mm += m_xnodp * templ;
    double xlm = mm + argpm + nodem;
    // fmod keeps the sign of its argument, so the reduced angles lie between -2 pi and 2 pi and
    // may be negative.
    nodem = std::fmod(nodem, kTwoPi);
    argpm = std::fmod(argpm, kTwoPi);
    xlm = std::fmod(xlm, kTwoPi);
    mm = std::fmod(xlm - argpm - nodem, kTwoPi);

    // Lunar-solar periodics.
    double ep = em, xincp = inclm, argpp = argpm, nodep = nodem, mp = mm;
    double sinip = m_sinio, cosip = m_cosio;
    double xlcof = m_xlcof, aycof = m_aycof;
    double x3thm1 = m_x3thm1, x1mth2 = m_x1mth2, x7thm1 = m_x7thm1;
    if (m_deep) {
        DeepPeriodic(t, ep, xincp, nodep, argpp, mp);
        // A negative inclination describes the same plane as a positive one with the node half a
        // turn away. Moving the perigee back by the same half turn leaves node plus perigee
        // unchanged.
        if (xincp < 0.0) {
            xincp = -xincp;
            nodep += kPi;
            argpp -= kPi;
        }
        if (!(ep >= 0.0 && ep < 1.0))
            return false;
        // The disturbed inclination replaces the epoch one, so the values derived from it are
        // rebuilt with the formulas of Init. A change to one place belongs in the other as well.
        sinip = std::sin(xincp);
        cosip = std::cos(xincp);
        aycof = 0.25 * kA3ovk2 * sinip;
        const double onePlusCos = std::fabs(1.0 + cosip) > 1.5e-12 ? 1.0 + cosip : 1.5e-12;
        xlcof = 0.125 * kA3ovk2 * sinip * (3.0 + 5.0 * cosip) / onePlusCos;
        const double cosisq = cosip * cosip;
        x3thm1 = 3.0 * cosisq - 1.0;
        x1mth2 = 1.0 - cosisq;
        x7thm1 = 7.0 * cosisq - 1.0;
    }

    // Long-period periodics.
    const double axnl = ep * std::cos(argpp);
    double temp = 1.0 / (am * (1.0 - ep * ep));
    const double aynl = ep * std::sin(argpp) + temp * aycof;
    const double xl = mp + argpp + nodep + temp * xlcof * axnl;

    // Kepler's equation in the equinoctial form; the step is bounded so that
    // very eccentric orbits converge.
    const double u = std::fmod(xl - nodep, kTwoPi);
    double eo1 = u;
    double sineo1 = 0, coseo1 = 0;
    for (int round = 0; round < 10; ++round) {
        sineo1 = std::sin(eo1);
        coseo1 = std::cos(eo1);
        // Newton step: what is left of Kepler's equation over its derivative. The ten rounds bound
        // the work even if the tolerance is not met.
        double step = (u - aynl * coseo1 + axnl * sineo1 - eo1) / (1.0 - coseo1 * axnl - sineo1 * aynl);
        if (std::fabs(step) >= 0.95)
            step = step > 0.0 ? 0.95 : -0.95;
        eo1 += step;
        if (std::fabs(step) <= 1.0e-6) {
            // The last small step turns sine and cosine to first order (the
            // rest is below 1e-12).
            const double s = sineo1;
            sineo1 += step * coseo1;
            coseo1 -= step * s;
            break;
        }
        // Reached only when the last round did not meet the tolerance: sine and cosine are
        // refreshed to match the final eo1.
        if (round == 9) {
            sineo1 = std::sin(eo1);
            coseo1 = std::cos(eo1);
        }
    }

    // Short-period periodics.
    const double ecose = axnl * coseo1 + aynl * sineo1;
    const double esine = axnl * sineo1 - aynl * coseo1;
    const double el2 = axnl * axnl + aynl * aynl;
    const double pl = am * (1.0 - el2);
    // The long-period term added to aynl can lift the eccentricity to 1 or more although ep passed
    // its test. Stopping here keeps the square roots below real and rl above zero.
    if (!(pl > 0.0))
        return false;
    const double rl = am * (1.0 - ecose);
    const double rdotl = m_xke * std::sqrt(am) * esine / rl;
    const double rvdotl = m_xke * std::sqrt(pl) / rl;
    const double betal = std::sqrt(1.0 - el2);
    temp = esine / (1.0 + betal);
    // Sine and cosine of the angle from the node to the satellite. Having both lets atan2 find the
    // right quadrant.
    const double sinu = am / rl * (sineo1 - aynl - axnl * temp);
    const double cosu = am / rl * (coseo1 - axnl + aynl * temp);
    double su = std::atan2(sinu, cosu);
    const double sin2u = (cosu + cosu) * sinu;
    const double cos2u = 1.0 - 2.0 * sinu * sinu;
    // temp is reused and now holds the inverse of the semi-latus rectum, so sinu and cosu must be
    // computed before this.
    temp = 1.0 / pl;
    const double temp1 = kCk2 * temp;
    const double temp2 = temp1 * temp;

    const double mrt = rl * (1.0 - 1.5 * temp2 * betal * x3thm1) + 0.5 * temp1 * x1mth2 * cos2u;
    if (mrt < 1.0)
        return false; // below the earth's surface: decayed
    // Oblateness corrections at twice the angle from the node. They use the uncorrected angle
    // throughout, since sin2u and cos2u were taken before su changes.
    su -= 0.25 * temp2 * x7thm1 * sin2u;
    const double xnode = nodep + 1.5 * temp2 * cosip * sin2u;
    const double xinc = xincp + 1.5 * temp2 * cosip * sinip * cos2u;
    // Speed along the radius; rvdot below is the speed across it, within the orbit plane.
    const double mvt = rdotl - nm * temp1 * x1mth2 * sin2u;
    const double rvdot = rvdotl + nm * temp1 * (x1mth2 * cos2u + 1.5 * x3thm1);

    // Orientation.
    const double sinsu = std::sin(su), cossu = std::cos(su);
    const double snod = std::sin(xnode), cnod = std::cos(xnode);
    const double sini = std::sin(xinc), cosi = std::cos(xinc);
    const double xmx = -snod * cosi;
    const double xmy = cnod * cosi;
    // Unit vector towards the satellite, and with vx to vz the one a quarter turn ahead in the
    // plane. With inclination and su both 90 degrees, u is (0, 0, 1), over the pole.
    const double ux = xmx * sinsu + cnod * cossu;
    const double uy = xmy * sinsu + snod * cossu;
    const double uz = sini * sinsu;
    const double vx = xmx * cossu - cnod * sinsu;
    const double vy = xmy * cossu - snod * sinsu;
    const double vz = sini * cossu;

    pos[0] = mrt * ux;
    pos[1] = mrt * uy;
    pos[2] = mrt * uz;
    // Velocity joins the radial speed along u with the transverse speed along v.
    vel[0] = mvt * ux + rvdot * vx;
    vel[1] = mvt * uy + rvdot * vy;
    vel[2] = mvt * uz + rvdot * vz;
    return true;
}
