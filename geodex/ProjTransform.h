#pragma once
// Private to geodex: PROJ handles, one context a thread, and transformations
// built once per thread from two PROJ texts, longitude first.

#include <proj.h>

#include <memory>
#include <pthread.h>

namespace geodex {

struct ProjDeleter {
    void operator()(PJ* p) const { proj_destroy(p); }
};
struct ProjContextDeleter {
    void operator()(PJ_CONTEXT* c) const { proj_context_destroy(c); }
};
using PJPtr = std::unique_ptr<PJ, ProjDeleter>;
using ProjContextPtr = std::unique_ptr<PJ_CONTEXT, ProjContextDeleter>;

// PROJ's caches have locks that its fork handler takes again in the child: a
// fork while another thread is inside PROJ (the web engine forks its helper
// processes at any time) left the child waiting for ever. Every call into
// PROJ holds this gate shared and a fork holds it whole. Calls under one
// gate never take another.
class ProjGate {
public:
    ProjGate();
    ~ProjGate();
    ProjGate(const ProjGate&) = delete;
    ProjGate& operator=(const ProjGate&) = delete;
};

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
