#pragma once
// Private to geodex: PROJ handles, one context a thread, and transformations
// built once per thread from two PROJ texts, longitude first.

#include "basekit/ProjGate.h"

#include <proj.h>

#include <memory>

namespace geodex {

struct ProjDeleter {
    void operator()(PJ* p) const { proj_destroy(p); }
};
struct ProjContextDeleter {
    void operator()(PJ_CONTEXT* c) const { proj_context_destroy(c); }
};
using PJPtr = std::unique_ptr<PJ, ProjDeleter>;
using ProjContextPtr = std::unique_ptr<PJ_CONTEXT, ProjContextDeleter>;

// Every call into PROJ holds the fork gate.
using ::ProjGate;

// This thread's context.
PJ_CONTEXT* ProjContext();

// A transformation of this thread from the system of one text to another, or
// null when either text makes no coordinate system. Geographic sides take and
// give degrees, longitude first. The cache owns it.
PJ* ProjTransform(const char* source, const char* target);

// Whether the text makes a geographic coordinate system.
bool IsGeographicText(const char* text);

// Transforms count points in place: x and y with their strides, z (may be
// null) likewise. Points that fail hold HUGE_VAL. Returns the number that
// failed.
long TransformPoints(PJ* transform, long count, double* x, size_t xStride, double* y, size_t yStride, double* z,
                     size_t zStride);

} // namespace geodex
