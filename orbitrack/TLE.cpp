/*
 * Copies one orbit record over another, ignoring null and itself.
 */
#include "orbitrack/TLE.h"

void CTLE::CloneTLE(const CTLE* other)
{
    if (other && other != this)
        *this = *other;
}
