#pragma once
// Coordinate and height texts of the user's formats, written and read back
// in the C locale whatever the user's locale is.
//
// Degrees, minutes and seconds: one word without a blank inside, so that
// lists split at blanks keep it whole: an optional '-', the degrees and "°",
// two digits of minutes and "'", seconds with two decimals and '"'
// (-116.5 -> -116°30'00.00"). A value between -1 and 0 keeps its sign
// (-0.5 -> -0°30'00.00").

#include "win/String.h"

// The degrees-minutes-seconds text of a value in degrees.
CString FloatToString_DFM(double value);

// Reads a degrees-minutes-seconds value from the start of text (leading
// blanks skipped): degrees with "°", then optionally minutes with "'" (or
// "′"), then optionally seconds with '"' (or "″"); minutes and seconds below
// 60. Also reads decimal degrees with "°" ("39.75°"). Returns the number of
// bytes read, 0 when the start is no such value (value then unchanged).
int StringDFM(const char* text, double& value);

// Splits a value in degrees into whole degrees, whole minutes and seconds of
// its magnitude: the split in double precision, only the seconds kept in
// single precision (a second that rounds up to 60 carries into the minute).
// 0 when the value is negative, non-zero otherwise; the caller gives the
// sign back (a degree number of 0 cannot carry it). A value that is not
// finite, or whose degrees an int cannot hold, splits as 0.
int DecimalToDFM(double value, int& degrees, int& minutes, float& seconds);

// The height text: metres with one decimal, no unit, so that it reads back
// as a number ("43.5", "-12.0").
CString FloatToString_Dem(float metres);
