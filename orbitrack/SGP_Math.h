#pragma once
// Small maths helpers of the orbit code. The class holds nothing: callers make
// a local instance or call the members directly.

#include <cmath>

class CSGP_Math {
public:
    static constexpr double kPi = 3.14159265358979323846;
    static constexpr double kTwoPi = 6.28318530717958647692;

    static double Trunc(double x) { return std::floor(x); }
    static double Dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
    static double Tan(double x) { return std::tan(x); }
    static double Degrees(double radians) { return radians * 57.29577951308232; }
    static double Radians(double degrees) { return degrees * 0.017453292519943295; }

    // x - y * floor(x / y), lifted into [0, y) when rounding leaves it negative.
    static double Modulus(double x, double y)
    {
        double m = x - y * std::floor(x / y);
        if (m < 0.0)
            m += y;
        return m;
    }
    static double fmod2p(double x) { return Modulus(x, kTwoPi); }

    // Angle of (cos, sin) in [0, 2*pi).
    static double actan(double sinx, double cosx);
    static double ArcSin(double x);
    static int Sign(double x) { return x > 0.0 ? 1 : (x < 0.0 ? -1 : 0); }

    // Stores the length of the first three elements in the fourth.
    static void Magnitude(double v[4]) { v[3] = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

    // Number in the characters [start, start + length) of text (start counted
    // from 0); characters past the end of the text are not read, and text that
    // is no number gives 0.
    static double Real_Value(const char* text, int start, int length);
    static int Integer_Value(const char* text, int start, int length);
};
