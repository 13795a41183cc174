// The flight list as the map views read it: the box rule of GetFlights and
// the global that lives as long as the list.

#include "sidepane/LCFlight.h"

#include "testing/Testing.h"

#include <gtest/gtest.h>

using P = CVec3Temp<double>;
using V = CVec2Temp<double>;

TEST(LCFlight, GetFlightsTakesTheBoxAndTurnsTheThirdNumberIntoAHeading)
{
    CLCFlight list;
    list.SetFlights({{P(10, 10, 270)}, {P(20, 5, 180)}, {P(-170, 60, 0)}});
    EXPECT_EQ(list.m_bReady, 1);
    struct Case {
        V lt, br;
        std::vector<P> expected;
    } cases[] = {
        {{0, 20}, {30, 0}, {P(10, 10, 90), P(20, 5, 0)}},
        {{15, 20}, {30, 0}, {P(20, 5, 0)}},
        {{10, 20}, {30, 0}, {P(10, 10, 90), P(20, 5, 0)}},               // the edges are inside
        {{-180, 20}, {180, 0}, {P(10, 10, 90), P(20, 5, 0)}},            // all longitudes
        {{0, 90}, {30, -90}, {P(10, 10, 90), P(20, 5, 0)}},              // all latitudes
        {{-180, 90}, {180, -90}, {P(10, 10, 90), P(20, 5, 0), P(-170, 60, -180)}},
    };
    for (Case& c : cases) {
        std::vector<P> out;
        list.GetFlights(out, c.lt, c.br);
        EXPECT_EQ(out, c.expected) << c.lt.x << "," << c.lt.y;
    }
}

TEST(LCFlight, TheGlobalLivesWithTheList)
{
    EXPECT_EQ(theFlight, nullptr);
    {
        CLCFlight list;
        CSingleLock lock(&FlightListLock(), TRUE);
        EXPECT_EQ(theFlight, &list);
    }
    EXPECT_EQ(theFlight, nullptr);
}
