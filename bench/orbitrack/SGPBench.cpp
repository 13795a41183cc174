// Propagates 1,000 element sets, near-earth and deep-space mixed, over 1,440
// one-minute steps on one thread and prints propagations per second. Each set
// is initialised once, by its first propagation.

#include "orbitrack/SGP.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Turns a few published element sets into many slightly shifted satellites and times how fast they
// step through a day from their own epochs. MakeSet builds each satellite, main sorts them into a
// mixed, a near-earth and a deep-space list, and Run drives a list through a step function whose
// return values feed a checksum. The lists are passed by reference, so satellites keep their state
// between runs: the mixed list is used twice, and its second run starts from satellites already
// propagated.
struct Template {
    const char* line1;
    const char* line2;
};

// Published element sets (Spacetrack Report No. 3 and its 2006 revision).
const Template kNearEarth[] = {
    {"1 88888U          80275.98708465  .00073094  13844-3  66816-4 0    87",
     "2 88888  72.8435 115.9689 0086731  52.6988 110.5714 16.05824518  1058"},
    {"1 06251U 62025E   06176.82412014  .00008885  00000-0  12808-3 0  3985",
     "2 06251  58.0579  54.0425 0030035 139.1568 221.1854 15.56387291  6774"},
    {"1 28057U 03049A   06177.78615833  .00000060  00000-0  35940-4 0  1836",
     "2 28057  98.4283 247.6961 0000884  88.1964 271.9322 14.35478080140550"},
    {"1 00005U 58002B   00179.78495062  .00000023  00000-0  28098-4 0  4753",
     "2 00005  34.2682 348.7242 1859667 331.7664  19.3264 10.82419157413667"},
};
// SGP4 treats periods of 225 minutes or more as deep space, about 6.4 revolutions a day or fewer.
// The mean motions here reach 2.29 at most, while those above start at 10.82.
const Template kDeepSpace[] = {
    {"1 28626U 05008A   06176.46683397 -.00000205  00000-0  10000-3 0  2190",
     "2 28626   0.0019 286.9433 0000335  13.7918  55.6504  1.00270176  4891"},
    {"1 24208U 96044A   06177.04061740 -.00000094  00000-0  10000-3 0  1600",
     "2 24208   3.8536  80.0121 0026640 311.0977  48.3000  1.00778054 36119"},
    {"1 28129U 03058A   06175.57071136 -.00000104  00000-0  10000-3 0   459",
     "2 28129  54.7298 324.8098 0048506 266.2640  93.1663  2.00562768 18443"},
    {"1 08195U 75081A   06176.33215444  .00000099  00000-0  11873-3 0   813",
     "2 08195  64.1586 279.0717 6877146 264.7651  20.2257  2.00491383225656"},
    {"1 09880U 77021A   06176.56157475  .00000421  00000-0  10000-3 0  9814",
     "2 09880  64.5968 349.3786 7069051 270.0229  16.3320  2.00813614112380"},
    {"1 11801U          80230.29629788  .01431103  00000-0  14311-1      13",
     "2 11801  46.7916 230.4354 7318036  47.4722  10.4117  2.28537848    13"},
};

CSGP MakeSet(const Template& t, int index)
{
    CSGP sat;
    sat.SetTleData((std::string("SAT\n") + t.line1 + "\n" + t.line2 + "\n").c_str());
    // Spread the copies over the orbit and around the equator.
    sat.m_dMeanAnomaly += index * 0.0137;
    // Both shifts must be made before the first propagation, which initialises the set from its
    // elements. They are not wrapped here: index 999 adds about 29.07 to this one.
    sat.m_dRaan += index * 0.0291;
    return sat;
}

// The checksum makes the results count, so the optimiser cannot drop the propagations, and it
// shows whether two builds compute the same values.
struct Result {
    long long propagations = 0;
    double seconds = 0;
    double checksum = 0;
};

// Taking the step as a template parameter lets the compiler inline the lambda, so no indirect call
// is added to each propagation.
template <typename Step>
Result Run(std::vector<CSGP>& sets, int steps, Step step)
{
    Result r;
    const auto start = std::chrono::steady_clock::now();
    for (CSGP& sat : sets) {
        for (int minute = 0; minute < steps; ++minute) {
            // Julian dates count days, so a minute is 1/1440; the floating divisor avoids integer
            // division, which would give 0 throughout. Minute 720 lies half a day after the epoch.
            r.checksum += step(sat, sat.m_dEpochJD + minute / 1440.0);
            ++r.propagations;
        }
    }
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return r;
}

void Print(const char* what, const Result& r)
{
    std::printf("%-44s %9lld propagations %8.3f s %12.0f per second  (checksum %.3f)\n", what, r.propagations,
                r.seconds, double(r.propagations) / r.seconds, r.checksum);
}

} // namespace

int main()
{
    constexpr int kSets = 1000;
    constexpr int kSteps = 1440;
    std::vector<CSGP> mixed, nearEarth, deepSpace;
    int deep = 0;
    for (int i = 0; i < kSets; ++i) {
        const bool isDeep = i % 2 == 1;
        // Dividing by 2 first steps through every template: i = 9 takes deep-space entry 4 and i =
        // 13 is back at entry 0. With i itself, odd values modulo 6 would reach only entries 1, 3
        // and 5.
        const Template& t = isDeep ? kDeepSpace[i / 2 % std::size(kDeepSpace)] : kNearEarth[i / 2 % std::size(kNearEarth)];
        // The same index goes into both calls, so the mixed and the split lists hold equal
        // elements in separate objects, and one run leaves the other list untouched.
        mixed.push_back(MakeSet(t, i));
        (isDeep ? deepSpace : nearEarth).push_back(MakeSet(t, i));
        // Counts what the parsed set reports, not what the index intended.
        deep += mixed.back().m_nDeepSpace;
    }
    std::printf("%d element sets (%d deep space) x %d one-minute steps, one thread\n", kSets, deep, kSteps);

    auto sgp4 = [](CSGP& sat, double jd) {
        sat.Calculate_Pos_SGP4(jd);
        sat.Convert_Sat_State();
        return sat.m_pos[0];
    };
    auto full = [](CSGP& sat, double jd) {
        sat.Calculate_Pos(jd);
        return sat.m_dSubLatitude;
    };
    // The mixed list makes 1,440,000 propagations, each split list 720,000, so compare the rates,
    // not the seconds.
    Print("SGP4/SDP4 state vectors, mixed", Run(mixed, kSteps, sgp4));
    Print("SGP4/SDP4 state vectors, near earth only", Run(nearEarth, kSteps, sgp4));
    Print("SGP4/SDP4 state vectors, deep space only", Run(deepSpace, kSteps, sgp4));
    Print("Calculate_Pos with sub-satellite point, mixed", Run(mixed, kSteps, full));
    return 0;
}
