#pragma once
// Web pages in tests: WebEngine without its sandbox (it starts as root only
// so), and waiting for a page's script answers.

#include "testing/WaitFor.h"
#include "testing/WebEngineSandbox.h"

#include <QVariant>
#include <QWebEnginePage>

#include <cstdlib>
#include <functional>
#include <string>

namespace testing_support {

// Runs the event loop until condition() holds; false after boundMs.
inline bool SpinUntil(const std::function<bool()>& condition, int boundMs = 30000)
{
    return WaitForMs(condition, boundMs);
}

// The value of a script in the page as JSON text, waiting for its answer.
inline QString PageValue(QWebEnginePage* page, const QString& script)
{
    bool done = false;
    QVariant value;
    page->runJavaScript(QStringLiteral("JSON.stringify(%1)").arg(script), [&](const QVariant& v) {
        value = v;
        done = true;
    });
    SpinUntil([&] { return done; }, 10000);
    return value.toString();
}

} // namespace testing_support
