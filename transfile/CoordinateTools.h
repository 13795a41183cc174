#pragma once
// The two coordinate tools as the main frame opens them: each constructs its
// dialog without a parent, runs it modally and destroys it.

// The coordinate format tool (dialog 305).
void CoordinateFormatConvert();
// The coordinate system tool (dialog 290).
void CoordinateConvert();
