#pragma once
// "center.dat" in the cache folder: the 2D map's last position and the two
// 3D-city cameras, in the class framework's archive form:
//   int32 version 2, int32 schema 38, view centre, camera A position,
//   int32 camera A row, camera B position, int32 camera B row
// (positions as numerix CVec3Temp<double>). Camera A serves the first 3D-city
// source (map index 54), camera B the second (55).

#include "numerix/Vec.h"
#include "win/Types.h"

struct CENTER_FILE {
    static constexpr int VERSION = 2;
    static constexpr int SCHEMA = 38;
    static constexpr const char* NAME = "center.dat";

    CVec3Temp<double> center{116.4, 39.8, 6.0};
    CVec3Temp<double> camera[2];
    int row[2] = {1, 1};

    // The defaults: Beijing at level 6, both cameras on row 1 of the 3D-city
    // table at that row's default centres.
    static CENTER_FILE Defaults();

    // Reads the file over the defaults. A missing, foreign or short file
    // keeps them all; a camera whose row lies outside the 3D-city table or
    // whose position is (0, 0, 0) keeps its default. FALSE when the file was
    // not taken.
    BOOL Read(const char* path);
    // Writes the whole file anew. FALSE when it cannot be written.
    BOOL Write(const char* path) const;
};
