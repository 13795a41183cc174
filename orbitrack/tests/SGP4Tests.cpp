// Propagation against published results.

#include "orbitrack/SGP.h"
#include "orbitrack/SGP4Model.h"

#include "testing/Testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct StateRow {
    double minutes;
    double pos[3]; // km
    double vel[3]; // km/s
};

struct VerificationSet {
    std::string header;
    std::string line1, line2;
    std::vector<StateRow> rows;
    bool refused = false;  // the published run stops with an error...
    double refusedAt = 0;  // ...at this time
};

std::vector<VerificationSet> ReadVerificationSets()
{
    std::ifstream in(testing_support::SourceFolder() / "tests/data/sgp4/vallado2006.txt");
    std::vector<VerificationSet> sets;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        if (line.rfind("set ", 0) == 0) {
            sets.push_back({line.substr(4), {}, {}, {}, false, 0});
        } else if (line.rfind("1 ", 0) == 0) {
            sets.back().line1 = line;
        } else if (line.rfind("2 ", 0) == 0) {
            sets.back().line2 = line;
        } else if (line.rfind("refused ", 0) == 0) {
            sets.back().refused = true;
            std::istringstream at(line.substr(8));
            at.imbue(std::locale::classic());
            at >> sets.back().refusedAt;
        } else {
            std::istringstream row(line);
            row.imbue(std::locale::classic());
            StateRow r{};
            row >> r.minutes >> r.pos[0] >> r.pos[1] >> r.pos[2] >> r.vel[0] >> r.vel[1] >> r.vel[2];
            if (row)
                sets.back().rows.push_back(r);
        }
    }
    return sets;
}

// State in km and km/s at minutes from the epoch, through the object's own steps.
bool StateAt(CSGP& sat, double minutes, double pos[3], double vel[3])
{
    if (!sat.Calculate_Pos_SGP4(sat.m_dEpochJD + minutes / 1440.0))
        return false;
    sat.Convert_Sat_State();
    for (int i = 0; i < 3; ++i) {
        pos[i] = sat.m_pos[i];
        vel[i] = sat.m_vel[i];
    }
    return true;
}

// Every row of the published verification output of every element set of
// the published set, near earth and deep space alike (geostationary,
// navigation, Molniya, very eccentric and low-inclination sets, before and
// after the epoch, decaying ones); where the published run stops with an
// error, the model refuses that time too. The worst offsets of each set are
// printed.
TEST(SGP4, EveryPublishedVerificationRow)
{
    // The eccentricity 0.995 set turns every rounding difference of the
    // published program into metres near perigee.
    auto positionLimitKm = [](const std::string& header) { return header.rfind("33333", 0) == 0 ? 0.015 : 0.0003; };
    auto velocityLimitKmPerSec = [](const std::string& header) { return header.rfind("33333", 0) == 0 ? 1e-6 : 3e-7; };
    const auto sets = ReadVerificationSets();
    ASSERT_EQ(sets.size(), 33u);
    size_t rows = 0;
    int deep = 0;
    for (const VerificationSet& set : sets) {
        SCOPED_TRACE(set.header);
        CSGP sat;
        ASSERT_EQ(sat.SetTleData(("SAT\n" + set.line1 + "\n" + set.line2 + "\n").c_str()), 1);
        deep += sat.m_nDeepSpace;
        ASSERT_TRUE(!set.rows.empty() || set.refused);
        double worstR = 0, worstV = 0;
        for (const StateRow& row : set.rows) {
            SCOPED_TRACE(row.minutes);
            double pos[3], vel[3];
            ASSERT_TRUE(StateAt(sat, row.minutes, pos, vel));
            const double dr = std::hypot(pos[0] - row.pos[0], pos[1] - row.pos[1], pos[2] - row.pos[2]);
            const double dv = std::hypot(vel[0] - row.vel[0], vel[1] - row.vel[1], vel[2] - row.vel[2]);
            EXPECT_LT(dr, positionLimitKm(set.header)) << "position off by " << dr * 1000.0 << " m";
            EXPECT_LT(dv, velocityLimitKmPerSec(set.header)) << "velocity off by " << dv * 1e6 << " mm/s";
            worstR = std::max(worstR, dr);
            worstV = std::max(worstV, dv);
            ++rows;
        }
        if (set.refused) {
            double pos[3], vel[3];
            EXPECT_FALSE(StateAt(sat, set.refusedAt, pos, vel)) << "accepted at " << set.refusedAt;
        }
        std::printf("%-60.60s %4zu rows, worst %8.4f m %8.4f mm/s%s\n", set.header.c_str(), set.rows.size(),
                    worstR * 1000.0, worstV * 1e6, set.refused ? ", refused as published" : "");
    }
    EXPECT_EQ(rows, 666u);
    EXPECT_GE(deep, 19);
}

// The same rows again in reverse order and from a fresh object each time: the
// resonance integrator's kept step must not change any result.
TEST(SGP4, ResultsDoNotDependOnCallOrder)
{
    for (const VerificationSet& set : ReadVerificationSets()) {
        SCOPED_TRACE(set.header);
        CSGP walker;
        ASSERT_EQ(walker.SetTleData(("SAT\n" + set.line1 + "\n" + set.line2 + "\n").c_str()), 1);
        for (auto row = set.rows.rbegin(); row != set.rows.rend(); ++row) {
            double a[3], av[3], b[3], bv[3];
            ASSERT_TRUE(StateAt(walker, row->minutes, a, av));
            CSGP other;
            other.CloneTLE(&walker);
            ASSERT_TRUE(StateAt(other, row->minutes, b, bv));
            for (int i = 0; i < 3; ++i) {
                EXPECT_NEAR(a[i], b[i], 1e-6);
                EXPECT_NEAR(av[i], bv[i], 1e-9);
            }
        }
    }
}

// The numbers printed in Spacetrack Report No. 3 itself come from a single
// precision program: they agree with the double precision model to some
// metres (88888) and some tens of metres (11801), no better.
TEST(SGP4, SpacetrackReport3PrintedResults)
{
    struct Case {
        const char* line1;
        const char* line2;
        double minutes;
        double pos[3];
        double toleranceKm;
    } cases[] = {
        {"1 88888U          80275.98708465  .00073094  13844-3  66816-4 0    87",
         "2 88888  72.8435 115.9689 0086731  52.6988 110.5714 16.05824518  1058", 0.0,
         {2328.97048951, -5995.22076416, 1719.97067261}, 0.010},
        {"1 88888U          80275.98708465  .00073094  13844-3  66816-4 0    87",
         "2 88888  72.8435 115.9689 0086731  52.6988 110.5714 16.05824518  1058", 1440.0,
         {2742.55133057, -6079.67144775, -326.38095856}, 0.010},
        {"1 11801U          80230.29629788  .01431103  00000-0  14311-1      13",
         "2 11801  46.7916 230.4354 7318036  47.4722  10.4117  2.28537848    13", 0.0,
         {7473.37066650, 428.95261765, 5828.74786377}, 0.030},
        {"1 11801U          80230.29629788  .01431103  00000-0  14311-1      13",
         "2 11801  46.7916 230.4354 7318036  47.4722  10.4117  2.28537848    13", 1440.0,
         {9787.86975097, 33753.34667969, -15030.81176758}, 0.030},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line1);
        SCOPED_TRACE(c.minutes);
        CSGP sat;
        ASSERT_EQ(sat.SetTleData((std::string("SAT\n") + c.line1 + "\n" + c.line2).c_str()), 1);
        double pos[3], vel[3];
        ASSERT_TRUE(StateAt(sat, c.minutes, pos, vel));
        EXPECT_LT(std::hypot(pos[0] - c.pos[0], pos[1] - c.pos[1], pos[2] - c.pos[2]), c.toleranceKm);
    }
}

// Without the deep-space part, geostationary and Molniya sets land tens of
// kilometres off within a day (and further as the set ages); with it they are
// on the published positions.
TEST(SGP4, DeepSpacePartMatters)
{
    struct Case {
        const char* line1;
        const char* line2;
        double minutes;
        double pos[3];
        double nearOnlyOffKm;
    } cases[] = {
        {"1 24208U 96044A   06177.04061740 -.00000094  00000-0  10000-3 0  1600",
         "2 24208   3.8536  80.0121 0026640 311.0977  48.3000  1.00778054 36119", 720.0,
         {-6874.77975542, -41530.38329422, -46.60245459}, 15.0},
        {"1 08195U 75081A   06176.33215444  .00000099  00000-0  11873-3 0   813",
         "2 08195  64.1586 279.0717 6877146 264.7651  20.2257  2.00491383225656", 1440.0,
         {2890.80638268, -15446.43952300, 948.77010176}, 50.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line1);
        CSGP sat;
        ASSERT_EQ(sat.SetTleData((std::string("SAT\n") + c.line1 + "\n" + c.line2).c_str()), 1);
        EXPECT_EQ(sat.m_nDeepSpace, 1);
        double pos[3], vel[3];
        ASSERT_TRUE(StateAt(sat, c.minutes, pos, vel));
        EXPECT_LT(std::hypot(pos[0] - c.pos[0], pos[1] - c.pos[1], pos[2] - c.pos[2]), 0.001);

        CSGP4Model nearOnly;
        const SGP4Elements el{sat.m_dInclination, sat.m_dRaan, sat.m_dEccentricity, sat.m_dArgPerigee,
                              sat.m_dMeanAnomaly, sat.m_dMeanMotion, sat.m_dBstar, sat.m_dEpochJD};
        ASSERT_TRUE(nearOnly.Init(el, sat.m_xke, sat.m_qoms2t, /*allowDeepSpace*/ false));
        EXPECT_FALSE(nearOnly.IsDeepSpace());
        double p[3], v[3];
        ASSERT_TRUE(nearOnly.Propagate(c.minutes, p, v));
        const double r = CSGP::kEarthRadiusKm;
        EXPECT_GT(std::hypot(p[0] * r - c.pos[0], p[1] * r - c.pos[1], p[2] * r - c.pos[2]), c.nearOnlyOffKm);
    }
}

TEST(SGP4, DecayedOrInvalidSetsAreRefused)
{
    CSGP sat;
    // Perigee 51 km below the surface: lost within the hour.
    ASSERT_EQ(sat.SetTleData("MINOTAUR\n1 28872U 05037B   05333.02012661  .25992681  00000-0  24476-3 0  1534\n"
                             "2 28872  96.4736 157.9986 0303955 244.0492 110.6523 16.46015938 10708\n"),
              1);
    EXPECT_EQ(sat.Calculate_Pos(sat.m_dEpochJD), 1);
    const double lat = sat.m_dSubLatitude;
    EXPECT_EQ(sat.Calculate_Pos(sat.m_dEpochJD + 60.0 / 1440.0), 0);
    EXPECT_EQ(sat.m_dSubLatitude, lat); // the last good state stays

    CSGP zero;
    ASSERT_EQ(zero.SetTleData("ZERO\n1 00001U 57001A   57277.50000000  .00000000  00000-0  10000-3 0  0001\n"
                              "2 00001  65.1000  10.0000 0500000  50.0000 100.0000  0.00000000000010\n"),
              1);
    EXPECT_EQ(zero.Calculate_Pos(zero.m_dEpochJD), 0);

    // A mean motion of 1e-5 revolutions a day: the lunar-solar terms throw the
    // eccentricity far out of range at the epoch already, so the set is
    // refused at initialisation, and every later time fails as well.
    CSGP slow;
    ASSERT_EQ(slow.SetTleData("SLOW\n1 33334U 78066F   06174.85818871  .00000620  00000-0  10000-3 0  6809\n"
                              "2 33334  68.4714 236.1303 5602877 123.7484 302.5767  0.00001000 67521\n"),
              1);
    CSGP4Model model;
    const SGP4Elements el{slow.m_dInclination, slow.m_dRaan, slow.m_dEccentricity, slow.m_dArgPerigee,
                          slow.m_dMeanAnomaly, slow.m_dMeanMotion, slow.m_dBstar, slow.m_dEpochJD};
    EXPECT_FALSE(model.Init(el, slow.m_xke, slow.m_qoms2t));
    EXPECT_FALSE(model.IsValid());
    for (double minutes : {0.0, 1.0, 1440.0})
        EXPECT_EQ(slow.Calculate_Pos(slow.m_dEpochJD + minutes / 1440.0), 0) << minutes;
}

TEST(SGP4, ChangedElementsAreTakenAtTheNextCall)
{
    const std::string l1 = "1 88888U          80275.98708465  .00073094  13844-3  66816-4 0    87";
    const std::string l2 = "2 88888  72.8435 115.9689 0086731  52.6988 110.5714 16.05824518  1058";
    CSGP sat;
    ASSERT_EQ(sat.SetTleData(("A\n" + l1 + "\n" + l2).c_str()), 1);
    double before[3], after[3], vel[3];
    ASSERT_TRUE(StateAt(sat, 100.0, before, vel));
    sat.m_dRaan += 0.1;
    ASSERT_TRUE(StateAt(sat, 100.0, after, vel));
    CSGP fresh;
    fresh.CloneTLE(&sat);
    double expected[3];
    ASSERT_TRUE(StateAt(fresh, 100.0, expected, vel));
    EXPECT_GT(std::hypot(after[0] - before[0], after[1] - before[1], after[2] - before[2]), 100.0);
    for (int i = 0; i < 3; ++i)
        EXPECT_DOUBLE_EQ(after[i], expected[i]);
}

} // namespace

// A copy that carries its record's shared terms gives, bit for bit, the
// states and refusals of one that makes its own, for every published set
// (resonant deep-space ones included, walking away from the epoch and back);
// terms made from other elements are not taken.
TEST(SGP4, SharedTermsGiveTheStatesOfOwnTerms)
{
    for (const VerificationSet& set : ReadVerificationSets()) {
        SCOPED_TRACE(set.header);
        CSGP parsed;
        ASSERT_EQ(parsed.SetTleData(("SAT\n" + set.line1 + "\n" + set.line2 + "\n").c_str()), 1);
        CTLE record = parsed;
        CSGP::MakeModel(record);
        ASSERT_NE(record.m_pModel, nullptr);
        const auto made = record.m_pModel;
        CSGP::MakeModel(record);
        EXPECT_EQ(record.m_pModel, made); // made once

        CSGP own, shared;
        static_cast<CTLE&>(own).CloneTLE(&record);
        own.m_pModel.reset();
        static_cast<CTLE&>(shared).CloneTLE(&record);
        for (double minutes : {0.0, 360.0, 1440.0, 4320.0, 720.0, -1440.0, 10.0}) {
            double a[3] = {}, av[3] = {}, b[3] = {}, bv[3] = {};
            const bool ownOk = StateAt(own, minutes, a, av);
            ASSERT_EQ(StateAt(shared, minutes, b, bv), ownOk) << minutes;
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(a[i], b[i]) << minutes;
                EXPECT_EQ(av[i], bv[i]) << minutes;
            }
        }

        // Changed elements: the record's terms no longer serve, nor are they changed.
        shared.m_dRaan += 0.1;
        own.m_dRaan += 0.1;
        double a[3] = {}, av[3] = {}, b[3] = {}, bv[3] = {};
        ASSERT_EQ(StateAt(shared, 100.0, b, bv), StateAt(own, 100.0, a, av));
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(a[i], b[i]);
        EXPECT_EQ(record.m_pModel->Elements().raan, record.m_dRaan);
        record.m_dRaan += 0.1;
        CSGP::MakeModel(record);
        EXPECT_NE(record.m_pModel, made);
        EXPECT_EQ(record.m_pModel->Elements().raan, record.m_dRaan);
    }
}

// An object that made its own terms (no shared ones; resonant sets keep their
// integration step in them) is copied with them: the copy, made by
// construction or by assignment, gives the original's states bit for bit and
// walks on without touching the original's terms.
TEST(SGP4, CopiesCarryTheirOwnTerms)
{
    for (const VerificationSet& set : ReadVerificationSets()) {
        SCOPED_TRACE(set.header);
        CSGP original;
        ASSERT_EQ(original.SetTleData(("SAT\n" + set.line1 + "\n" + set.line2 + "\n").c_str()), 1);
        double a[3] = {}, av[3] = {}, b[3] = {}, bv[3] = {};
        const bool started = StateAt(original, 1440.0, a, av);

        CSGP constructed(original);
        CSGP assigned;
        assigned = original;
        for (double minutes : {2880.0, 720.0, 4320.0}) {
            const bool ok = StateAt(original, minutes, a, av);
            for (CSGP* copy : {&constructed, &assigned}) {
                ASSERT_EQ(StateAt(*copy, minutes, b, bv), ok) << minutes << " started " << started;
                for (int i = 0; ok && i < 3; ++i) {
                    EXPECT_EQ(a[i], b[i]) << minutes;
                    EXPECT_EQ(av[i], bv[i]) << minutes;
                }
            }
        }
        // A walk of the copy far ahead leaves the original's next state as it was.
        StateAt(constructed, 20000.0, b, bv);
        CSGP fresh;
        fresh.CloneTLE(&original);
        const bool ok = StateAt(fresh, 100.0, b, bv);
        ASSERT_EQ(StateAt(original, 100.0, a, av), ok);
        for (int i = 0; ok && i < 3; ++i)
            EXPECT_EQ(a[i], b[i]);
    }
}
