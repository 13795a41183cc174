#pragma once
// The SGP4 propagation model of Spacetrack Report No. 3 with its deep-space
// part (SDP4: lunar-solar perturbations and the 12-hour and 24-hour
// resonances), in the corrected form of Vallado, Crawford, Hujsak and Kelso,
// "Revisiting Spacetrack Report #3" (AIAA 2006-6753), with its improved
// branches (the axis of the recovered mean motion, the signed node of the
// low-inclination periodics).
//
// Init does the work that depends only on the element set; Propagate then
// costs one evaluation per time. Units are those of the report: earth radii,
// minutes, radians.

struct SGP4Elements {
    double inclination = 0;   // radians
    double raan = 0;          // radians
    double eccentricity = 0;
    double argPerigee = 0;    // radians
    double meanAnomaly = 0;   // radians
    double meanMotion = 0;    // radians per minute (Kozai mean motion of the element set)
    double bstar = 0;         // per earth radius
    double epochJulian = 0;   // Julian date of the epoch

    bool operator==(const SGP4Elements&) const = default;
};

class CSGP4Model {
public:
    // Constants of the model (WGS-72). The earth radius is the report's own
    // 6378.135 km, the unit of length of the elements: the drag model measures
    // heights from it, and for sets with strong drag a radius a fraction of a
    // metre off moves the results by tens of metres within a day.
    static constexpr double kEarthRadiusKm = 6378.135;
    // J2 / 2 and -2 J3 / J2 of the same constants (J2 = 0.001082616,
    // J3 = -0.00000253881): the rounder 5.413079e-4 and the a3ovk2 made from
    // it move the eccentricity 0.995 set by metres and sets years after their
    // epoch by a metre.
    static constexpr double kCk2 = 5.41308e-4;
    static constexpr double kCk4 = 0.62098875e-6;
    static constexpr double kA3ovk2 = 0.004690139440023056;
    static constexpr double kDeepSpacePeriod = 225.0; // minutes

    // False when the set cannot be propagated (mean motion not positive,
    // eccentricity outside [0, 1), or no valid state at the epoch itself);
    // Propagate then fails too. Sets with a
    // period of 225 minutes or more get the deep-space terms unless
    // allowDeepSpace is false (the near-earth formulas alone, for comparison).
    bool Init(const SGP4Elements& elements, double xke, double qoms2t, bool allowDeepSpace = true);
    bool IsValid() const { return m_valid; }
    bool IsDeepSpace() const { return m_deep; }
    const SGP4Elements& Elements() const { return m_el; }
    double Xke() const { return m_xke; }
    double Qoms2t() const { return m_qoms2t; }

    // Position (earth radii) and velocity (earth radii per minute) in the
    // true-equator, mean-equinox frame, tsince minutes after the epoch.
    // False when the orbit has decayed or the elements left their range;
    // the outputs are then not written.
    bool Propagate(double tsince, double pos[3], double vel[3]) { return Propagate(tsince, pos, vel, &m_integrator); }
    // Without a resonance a propagation changes nothing in the model, so
    // that one model may serve many copies, and threads, at once.
    bool IsFixed() const { return m_resonance == 0; }
    // Propagate for a fixed model (false for any other).
    bool PropagateFixed(double tsince, double pos[3], double vel[3]) const
    {
        return IsFixed() && Propagate(tsince, pos, vel, nullptr);
    }

private:
    // The resonance terms are integrated from the epoch in fixed steps; the
    // last step is kept so that a run of calls moving away from the epoch
    // does not start again each time. The steps are always the same, so the
    // kept one changes only the time a result takes, never the result.
    struct Integrator {
        double atime = 0, xli = 0, xni = 0;
    };
    bool Propagate(double tsince, double pos[3], double vel[3], Integrator* integrator) const;
    void InitDeepSpace(double gsto);
    void DeepSecular(double t, double& em, double& argpm, double& inclm, double& mm, double& nodem, double& nm,
                     Integrator& integrator) const;
    void DeepPeriodic(double t, double& ep, double& inclp, double& nodep, double& argpp, double& mp) const;

    SGP4Elements m_el;
    bool m_valid = false;
    bool m_deep = false;
    bool m_simple = false;
    double m_xke = 0;
    double m_qoms2t = 0;

    // Near-earth terms.
    double m_aodp = 0, m_xnodp = 0, m_eta = 0;
    double m_c1 = 0, m_c4 = 0, m_c5 = 0, m_d2 = 0, m_d3 = 0, m_d4 = 0;
    double m_t2cof = 0, m_t3cof = 0, m_t4cof = 0, m_t5cof = 0;
    double m_xmdot = 0, m_omgdot = 0, m_xnodot = 0, m_xnodcf = 0;
    double m_omgcof = 0, m_xmcof = 0, m_delmo = 0, m_sinmo = 0;
    double m_cosio = 0, m_sinio = 0, m_x3thm1 = 0, m_x1mth2 = 0, m_x7thm1 = 0;
    double m_xlcof = 0, m_aycof = 0;

    // Deep-space terms.
    // Lunar-solar periodic coefficients (solar s.., lunar l..).
    double m_se2 = 0, m_se3 = 0, m_si2 = 0, m_si3 = 0, m_sl2 = 0, m_sl3 = 0, m_sl4 = 0;
    double m_sgh2 = 0, m_sgh3 = 0, m_sgh4 = 0, m_sh2 = 0, m_sh3 = 0;
    double m_ee2 = 0, m_e3 = 0, m_xi2 = 0, m_xi3 = 0, m_xl2 = 0, m_xl3 = 0, m_xl4 = 0;
    double m_xgh2 = 0, m_xgh3 = 0, m_xgh4 = 0, m_xh2 = 0, m_xh3 = 0;
    double m_zmos = 0, m_zmol = 0;
    // Lunar-solar secular rates.
    double m_dedt = 0, m_didt = 0, m_dmdt = 0, m_domdt = 0, m_dnodt = 0;
    // Resonance: 0 none, 1 one day (synchronous), 2 half a day.
    int m_resonance = 0;
    double m_gsto = 0, m_xlamo = 0, m_xfact = 0;
    double m_del1 = 0, m_del2 = 0, m_del3 = 0;
    double m_d2201 = 0, m_d2211 = 0, m_d3210 = 0, m_d3222 = 0, m_d4410 = 0, m_d4422 = 0;
    double m_d5220 = 0, m_d5232 = 0, m_d5421 = 0, m_d5433 = 0;
    Integrator m_integrator;
};
