#pragma once
// The bridge to the outside 3D-globe application and its browser plug-in.
//
// Neither exists on this system: there is no automation server to start and
// no browser that can load the plug-in. Connecting therefore fails at once
// with its reason, traced as the automation layer would report it, and every
// call on an unconnected bridge reports failure. Tests attach a fake in the
// place of the outside program (CGEAppCom::AttachApplication,
// CGEPluginCom::AttachPlugin).

#include "win/Rect.h"
#include "win/String.h"
#include "win/Types.h"

#include <cstdint>

namespace globelink {
using HRESULT = std::int32_t;
// The automation layer's "class not registered".
constexpr HRESULT GE_E_CLASSNOTREG = HRESULT(0x80040154u);
} // namespace globelink

// The automation failure: where it happened, its code, the system's text of
// the code and the server's description.
struct CGEComError {
    CString where;
    globelink::HRESULT hr = 0;
    CString message;
    CString description;
};

class CGE {
public:
    // Traces the failure in the form "%s [0x%08x], [%s], %s" and returns the
    // traced line.
    static CString TraceComError(const CGEComError& error);
    // Points of a client area in the outside program's own coordinates: the
    // origin at the bottom-left corner, y upwards. Nothing is converted for a
    // window that is not there.
    static BOOL ScreenCoord_GdiToGE(int clientHeight, CPoint* points, int count);
    // The failures of connecting on this system.
    static CGEComError ApplicationMissing();
    static CGEComError PluginMissing();
};
