#pragma once
// CHtmlViewEx: a web view (Qt WebEngine) that shows HTML text held in memory
// and calls the functions of the page's script by name. Base of the hidden
// script browser window CHtmlWnd and of the web-page map views.
//
// Script calls block the calling (window) thread until the page answers or
// SCRIPT_CALL_TIMEOUT_MS pass; events keep being handled meanwhile. Posted
// calls (PostDispID) are issued and not waited for.

#include "opt/WebParts.h"
#include "win/String.h"
#include "win/Types.h"

#include <QPointer>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>
#include <vector>

class QWebEngineUrlRequestInterceptor;

// The script object of a loaded page: functions reached by their names.
class CPageScript {
public:
    virtual ~CPageScript() = default;
    // True when the page's script defines a function of that name.
    virtual bool HasFunction(const char* name) = 0;
    // Calls the function with the arguments (numbers and texts) and gives its
    // result (a text, a number, or null for none). False when the function is
    // missing or throws, or the page does not answer in time.
    virtual bool Call(const char* name, const QVariantList& args, QVariant& result) = 0;
    // Issues the call without waiting for it; false when it could not be
    // issued. (This base waits.)
    virtual bool Post(const char* name, const QVariantList& args)
    {
        QVariant ignored;
        return Call(name, args, ignored);
    }
};

// The script of a WebEngine page, called through runJavaScript.
class CWebPageScript : public CPageScript {
public:
    explicit CWebPageScript(QWebEnginePage* page, int timeoutMs);
    bool HasFunction(const char* name) override;
    bool Call(const char* name, const QVariantList& args, QVariant& result) override;
    // Sent to the page, which runs it in its turn; false only without a page
    // or for a name that is no script name.
    bool Post(const char* name, const QVariantList& args) override;

private:
    static constexpr int RESEND_MS = 250;
    // Runs the script and waits for its value; false on time-out or when the
    // page went away. resend: a script without side effects is sent again
    // every RESEND_MS until one answer comes.
    bool Evaluate(const QString& script, QVariant& value, bool resend);

    QPointer<QWebEnginePage> m_page;
    int m_timeoutMs;
};

// The page of our views: script dialogs are not shown (the silent mode of
// the system's browser), console errors go to the trace.
class CSilentPage : public QWebEnginePage {
    Q_OBJECT
public:
    explicit CSilentPage(QObject* parent = nullptr);

protected:
    void javaScriptAlert(const QUrl& origin, const QString& msg) override;
    bool javaScriptConfirm(const QUrl& origin, const QString& msg) override;
    bool javaScriptPrompt(const QUrl& origin, const QString& msg, const QString& def, QString* result) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                  const QString& source) override;
};

// The text SetHtmlData loads: the charset line in front when the text names
// none, every "$$ROOT_DATA$$" replaced by rootFolder with '/' separators.
CString PrepareHtmlData(const char* html, const char* rootFolder);

class CHtmlViewEx : public QWebEngineView, public CPageView {
    Q_OBJECT
public:
    static constexpr int SCRIPT_CALL_TIMEOUT_MS = 5000;
    static constexpr const char* ROOT_DATA = "$$ROOT_DATA$$";
    // Text in memory is UTF-8, so that is the charset the added line names.
    static constexpr const char* CHARSET_LINE = "<meta http-equiv=Content-Type content='text/html; charset=utf-8'>\n";
    // WebEngine takes in-memory pages up to this size.
    static constexpr size_t MAX_HTML_DATA = 2 * 1024 * 1024 - 64;

    explicit CHtmlViewEx(QWidget* parent = nullptr);
    ~CHtmlViewEx() override;

    // Shows the text as the current page, with the program folder as its
    // base; an empty text leaves the current page.
    void SetHtmlData(const char* html) override;
    QWidget* Widget() override { return this; }
    void LoadUrl(const QUrl& url) override { load(url); }

    // The loaded document and its script; null until a page completed.
    QWebEnginePage* m_pDocument = nullptr;
    std::unique_ptr<CPageScript> m_pScript;

protected:
    // A non-zero id for a function the page's script defines, 0 when there
    // is no script object or no such function.
    long GetDispID(const char* name);
    // Calls the function of that id; false when the id or the script is
    // missing or the call fails.
    bool InvokeDispID(long id, const QVariantList& args, QVariant& result);
    // Issues the call of that id without waiting for its end; false when the
    // id or the script is missing.
    bool PostDispID(long id, const QVariantList& args);
    // Drops the script object and the ids looked up in it.
    void ReleaseScript();
    // The script object of the current page (tests put a stand-in here).
    virtual std::unique_ptr<CPageScript> MakePageScript();
    // The folder pages are based in: the program folder, with '/'.
    static CString RootFolder();

private:
    std::vector<CString> m_dispNames; // id - 1 -> function name
};
