/*
 * Shows HTML held in memory and lets C++ code call the functions of the page's script. SetHtmlData
 * prepares the text and hands it to the page; for a loaded page, a derived class keeps the object
 * from MakePageScript in m_pScript and looks functions up with GetDispID. InvokeDispID and
 * PostDispID turn such an id back into a name, from which CWebPageScript builds the script to run.
 * The ids hold only until ReleaseScript.
 */
#include "opt/HtmlViewEx.h"

#include "basekit/Trace.h"
#include "opt/Option.h"
#include "basekit/FileUtil.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace {

// Names are spliced unquoted into scripts, so only a plain identifier passes: "GetResult" does,
// while "map.draw", an empty text and null do not.
bool IsScriptName(const char* name)
{
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_$][A-Za-z0-9_$]*$"));
    return name && identifier.match(QString::fromUtf8(name)).hasMatch();
}

} // namespace

CWebPageScript::CWebPageScript(QWebEnginePage* page, int timeoutMs) : m_page(page), m_timeoutMs(timeoutMs) {}

bool CWebPageScript::Evaluate(const QString& script, QVariant& value, bool resend)
{
    // Each attempt waits in its own loop, which ends when an answer comes,
    // at the attempt's end, or when the page goes away; a late answer of an
    // earlier attempt still counts, and one after the call finds only its
    // own state.
    struct Answer {
        bool done = false;
        QVariant value;
    };
    // Shared with the callback, which may run after this call has returned.
    auto answer = std::make_shared<Answer>();
    QElapsedTimer elapsed;
    elapsed.start();
    // Right after a page completed in a new render process, the engine may
    // drop a script; a script without side effects is simply sent again.
    const int attemptMs = resend ? RESEND_MS : m_timeoutMs;
    // With a limit of 5000 ms and resending, about 20 attempts of 250 ms fit. m_page turns null
    // when the page is deleted, which ends the loop too.
    while (!answer->done && m_page && elapsed.elapsed() < m_timeoutMs) {
        QEventLoop loop;
        QPointer<QEventLoop> waiting(&loop);
        QTimer::singleShot(std::min<qint64>(attemptMs, m_timeoutMs - elapsed.elapsed()), &loop, &QEventLoop::quit);
        QObject::connect(m_page, &QObject::destroyed, &loop, &QEventLoop::quit);
        m_page->runJavaScript(script, [answer, waiting](const QVariant& v) {
            answer->done = true;
            answer->value = v;
            if (waiting)
                waiting->quit();
        });
        // quit has no effect on a loop that is not running yet, so an answer that is already here
        // must skip the wait. User input is held back meanwhile, but timers and queued calls still
        // run.
        if (!answer->done)
            loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (!answer->done)
        return false;
    value = answer->value;
    return true;
}

bool CWebPageScript::HasFunction(const char* name)
{
    if (!IsScriptName(name))
        return false;
    QVariant v;
    // typeof changes nothing in the page, so this script may be resent.
    return Evaluate(QStringLiteral("typeof %1 === 'function'").arg(QString::fromUtf8(name)), v, true) && v.toBool();
}

namespace {

// The script that calls the function with the arguments and gives [result],
// or null when the function is missing or throws. The arguments cross as a
// JSON literal, so no text can break out of it.
QString CallScript(const char* name, const QVariantList& args)
{
    const QString json = QString::fromUtf8(QJsonDocument(QJsonArray::fromVariantList(args)).toJson(QJsonDocument::Compact));
    // The array around the result tells a function that returned null ([null]) from a failed call
    // (null). Both texts are put in during one pass, so a "%1" inside the JSON stays as it is.
    return QStringLiteral("(function(){if(typeof %1!=='function')return null;"
                          "try{var r=%1.apply(null,%2);return [r===undefined?null:r];}catch(e){return null;}})()")
        .arg(QString::fromUtf8(name), json);
}

} // namespace

bool CWebPageScript::Post(const char* name, const QVariantList& args)
{
    if (!IsScriptName(name) || !m_page)
        return false;
    // The script's answer is dropped, so true does not tell whether the function exists or threw.
    m_page->runJavaScript(CallScript(name, args));
    return true;
}

bool CWebPageScript::Call(const char* name, const QVariantList& args, QVariant& result)
{
    if (!IsScriptName(name))
        return false;
    const QString script = CallScript(name, args);
    QVariant v;
    // Not resent, as the function may have side effects. After a time-out it may still run in the
    // page, so false does not prove that nothing happened.
    if (!Evaluate(script, v, false) || v.typeId() != QMetaType::QVariantList)
        return false;
    const QVariantList list = v.toList();
    if (list.size() != 1)
        return false;
    result = list.front();
    return true;
}

CSilentPage::CSilentPage(QObject* parent) : QWebEnginePage(parent) {}

void CSilentPage::javaScriptAlert(const QUrl&, const QString& msg)
{
    AfxTraceTime("page alert: %s", msg.toUtf8().constData());
}

bool CSilentPage::javaScriptConfirm(const QUrl&, const QString& msg)
{
    AfxTraceTime("page confirm: %s", msg.toUtf8().constData());
    // The page gets the same answer as from a pressed Cancel button.
    return false;
}

bool CSilentPage::javaScriptPrompt(const QUrl&, const QString& msg, const QString&, QString*)
{
    AfxTraceTime("page prompt: %s", msg.toUtf8().constData());
    // The page's prompt() yields null, as after Cancel, and the result text stays untouched.
    return false;
}

void CSilentPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                           const QString& source)
{
    if (level == ErrorMessageLevel)
        AfxTraceTime("page script error: %s (%s:%d)", message.toUtf8().constData(), source.toUtf8().constData(), line);
}

CString PrepareHtmlData(const char* html, const char* rootFolder)
{
    CString text(html);
    if (text.IsEmpty())
        return text;
    // A "charset=" anywhere in the text counts, not only one in a meta tag.
    if (text.Find("charset=") < 0)
        text = CString(CHtmlViewEx::CHARSET_LINE) + text;
    CString root(rootFolder);
    root.Replace('\\', '/');
    text.Replace(CHtmlViewEx::ROOT_DATA, root);
    return text;
}

CHtmlViewEx::CHtmlViewEx(QWidget* parent) : QWebEngineView(parent)
{
    // The view is the page's parent. Setting it here means that derived constructors already
    // connect to this page.
    setPage(new CSilentPage(this));
}

CHtmlViewEx::~CHtmlViewEx() { ReleaseScript(); }

CString CHtmlViewEx::RootFolder()
{
    CString root = theOption ? theOption->m_strExePath : GetProgramFolder();
    root.Replace('\\', '/');
    return root;
}

void CHtmlViewEx::SetHtmlData(const char* html)
{
    const CString text = PrepareHtmlData(html, RootFolder());
    if (text.IsEmpty())
        return;
    // Measured after the charset line and the root folder went in; the limit is 2097152 - 64 =
    // 2097088 bytes. A larger text starts no load, so no completion follows.
    if (size_t(text.GetLength()) > MAX_HTML_DATA) {
        AfxTraceTime("html data of %d bytes not shown: too large", text.GetLength());
        return;
    }
    page()->setContent(QByteArray(text.GetString(), text.GetLength()), QStringLiteral("text/html;charset=utf-8"),
                       QUrl::fromLocalFile(QString::fromUtf8(RootFolder().GetString())));
}

std::unique_ptr<CPageScript> CHtmlViewEx::MakePageScript()
{
    return std::make_unique<CWebPageScript>(page(), SCRIPT_CALL_TIMEOUT_MS);
}

long CHtmlViewEx::GetDispID(const char* name)
{
    // The page is asked even for a name that already has an id.
    if (!m_pScript || !m_pScript->HasFunction(name))
        return 0;
    // The first name gets id 1, the next 2, and a repeated name its old id; 0 stays free for "not
    // found".
    for (size_t i = 0; i < m_dispNames.size(); ++i)
        if (m_dispNames[i] == name)
            return long(i + 1);
    m_dispNames.push_back(name);
    return long(m_dispNames.size());
}

bool CHtmlViewEx::InvokeDispID(long id, const QVariantList& args, QVariant& result)
{
    // Id 3 stands for m_dispNames[2]; 0 and ids beyond the table are refused.
    if (!m_pScript || id <= 0 || size_t(id) > m_dispNames.size())
        return false;
    return m_pScript->Call(m_dispNames[size_t(id - 1)], args, result);
}

bool CHtmlViewEx::PostDispID(long id, const QVariantList& args)
{
    if (!m_pScript || id <= 0 || size_t(id) > m_dispNames.size())
        return false;
    return m_pScript->Post(m_dispNames[size_t(id - 1)], args);
}

void CHtmlViewEx::ReleaseScript()
{
    m_pScript.reset();
    // The pointer is only borrowed, so it is cleared and not deleted.
    m_pDocument = nullptr;
    m_dispNames.clear();
}
