#pragma once
// The replay of a DXF export's temporary file ("<drawing>.dxf.ktm"): the
// images an interrupted export still had to place, added to the drawing
// beside it through CDXFOle.

#include "numerix/Vec.h"
#include "win/String.h"
#include "win/Types.h"

#include <vector>

struct DXF_KTM_IMAGE {
    CString path;
    CVec3Temp<double> place; // x, y, scale
};

// The records of the file's bytes: int32 count, then per image its path
// (archive string) and x, y, scale. false when the count passes what the
// bytes can hold or a record is cut short.
bool ReadDxfKtm(const std::vector<BYTE>& bytes, std::vector<DXF_KTM_IMAGE>& out);

// Opens the drawing (the path without ".ktm") for adding, places every
// image, saves it and deletes the temporary file. A damaged file, or an
// image that cannot be placed, is reported and the temporary file kept.
// 1 when the file was replayed and deleted.
int ReplayDxfKtm(const char* path);
