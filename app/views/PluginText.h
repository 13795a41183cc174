#pragma once
// The texts the plug-in view's page hands to the program: "a,b,c" of its
// view-change and mouse-coordinate callbacks.

#include "win/Types.h"

// The three numbers, read at the start and after the first and the second
// comma as atof reads them (in the C locale). FALSE with fewer than two
// commas or a number that is not finite.
BOOL ParsePluginTriple(const char* text, double out[3]);
