#pragma once
// Web pages in tests: WebEngine without its sandbox (it starts as root only
// so), and waiting for a page's script answers.

#include "testing/WaitFor.h"
#include "testing/WebEngineSandbox.h"

#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace testing_support {

// Runs the event loop until condition() holds; false after boundMs.
inline bool SpinUntil(const std::function<bool()>& condition, int boundMs = 30000)
{
    return WaitForMs(condition, boundMs);
}

// A script's answer, waiting for it at most boundMs (none after that). The
// answer goes to shared state: one that comes after the wait gave up must not
// write into a stack frame that is gone (it smashed the event loop's frame).
inline std::optional<QVariant> PageAnswer(QWebEnginePage* page, const QString& script, int boundMs = 10000,
                                          quint32 world = QWebEngineScript::MainWorld)
{
    struct Answer {
        bool done = false;
        QVariant value;
    };
    auto answer = std::make_shared<Answer>();
    page->runJavaScript(script, world, [answer](const QVariant& v) {
        answer->value = v;
        answer->done = true;
    });
    if (!SpinUntil([answer] { return answer->done; }, boundMs))
        return std::nullopt;
    return answer->value;
}

// The value of a script in the page as JSON text, waiting for its answer.
inline QString PageValue(QWebEnginePage* page, const QString& script)
{
    return PageAnswer(page, QStringLiteral("JSON.stringify(%1)").arg(script)).value_or(QVariant()).toString();
}

} // namespace testing_support
