#pragma once
// WebEngine in tests starts as root only without its sandbox: turned off
// before the application object (no web engine type needed for it).

#include <cstdlib>
#include <string>

namespace testing_support {

// Call before the application object, as the program's main does.
inline bool TurnOffWebEngineSandbox()
{
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    std::string flags = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS") ? std::getenv("QTWEBENGINE_CHROMIUM_FLAGS") : "";
    if (flags.find("--no-sandbox") == std::string::npos)
        setenv("QTWEBENGINE_CHROMIUM_FLAGS", (flags + " --no-sandbox").c_str(), 1);
    return true;
}

} // namespace testing_support
