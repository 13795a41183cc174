/*
 * Builds the two fixed "class not registered" failures the bridge reports when it cannot connect,
 * writes failures to the trace, and flips client points to a bottom-left origin.
 */
#include "globelink/GE.h"

#include "basekit/Trace.h"

CString CGE::TraceComError(const CGEComError& error)
{
    CString line;
    line.Format("%s [0x%08x], [%s], %s", (const char*)error.where, unsigned(error.hr), (const char*)error.message,
                (const char*)error.description);
    AfxTraceTime("%s", (const char*)line);
    return line;
}

BOOL CGE::ScreenCoord_GdiToGE(int clientHeight, CPoint* points, int count)
{
    if (clientHeight <= 0 || !points || count <= 0)
        return FALSE;
    // With a height of 600, y 0 becomes 599 and y 599 becomes 0; flipping twice restores the
    // point.
    for (int i = 0; i < count; ++i)
        points[i].y = clientHeight - 1 - points[i].y;
    return TRUE;
}

CGEComError CGE::ApplicationMissing()
{
    return {"CoCreateInstance ApplicationGE", globelink::GE_E_CLASSNOTREG, "没有注册类",
            "本系统上没有安装 Google Earth 桌面程序"};
}

CGEComError CGE::PluginMissing()
{
    return {"google.earth.createInstance", globelink::GE_E_CLASSNOTREG, "没有注册类",
            "本系统的浏览器不能加载 Google Earth 插件"};
}
