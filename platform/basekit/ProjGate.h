#pragma once
// PROJ's caches have locks that its fork handler takes again in the child: a
// fork while another thread is inside PROJ (the web engine forks its helper
// processes at any time) left the child waiting for ever. The program's own
// PROJ calls, and its GDAL calls that work in PROJ (system texts, warps),
// hold this gate shared and a fork holds it whole. Calls under one gate
// never take another.

class ProjGate {
public:
    ProjGate();
    ~ProjGate();
    ProjGate(const ProjGate&) = delete;
    ProjGate& operator=(const ProjGate&) = delete;
};
