#include "win/MessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

namespace {

std::mutex& AnswererLock()
{
    static std::mutex m;
    return m;
}

MessageBoxAnswerer& Answerer()
{
    static MessageBoxAnswerer a;
    return a;
}

int ShowQtBox(const MessageBoxRequest& r)
{
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (r.type & MB_ICONMASK) {
    case MB_ICONERROR: icon = QMessageBox::Critical; break;
    case MB_ICONQUESTION: icon = QMessageBox::Question; break;
    case MB_ICONWARNING: icon = QMessageBox::Warning; break;
    case MB_ICONINFORMATION: icon = QMessageBox::Information; break;
    default: break;
    }
    QMessageBox box(icon, QString::fromUtf8(r.caption.IsEmpty() ? "KelvarHomeEx" : r.caption.GetString()),
                    QString::fromUtf8(r.text.GetString()));
    struct Button {
        QMessageBox::StandardButton qt;
        int id;
    };
    std::vector<Button> buttons;
    switch (r.type & MB_TYPEMASK) {
    case MB_OKCANCEL: buttons = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}}; break;
    case MB_ABORTRETRYIGNORE:
        buttons = {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
        break;
    case MB_YESNOCANCEL:
        buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
        break;
    case MB_YESNO: buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}}; break;
    case MB_RETRYCANCEL: buttons = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}}; break;
    default: buttons = {{QMessageBox::Ok, IDOK}}; break;
    }
    QMessageBox::StandardButtons set;
    for (const auto& b : buttons)
        set |= b.qt;
    box.setStandardButtons(set);
    const size_t def = (r.type & MB_DEFBUTTON2) && buttons.size() > 1 ? 1 : 0;
    box.setDefaultButton(buttons[def].qt);
    if (r.type & MB_TOPMOST)
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
    const int result = box.exec();
    for (const auto& b : buttons)
        if (result == b.qt)
            return b.id;
    return DefaultMessageBoxAnswer(r.type);
}

int Ask(const MessageBoxRequest& r)
{
    MessageBoxAnswerer answerer;
    {
        std::lock_guard lock(AnswererLock());
        answerer = Answerer();
    }
    if (answerer)
        return answerer(r);
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app) {
        std::fprintf(stderr, "%s: %s\n", r.caption.IsEmpty() ? "KelvarHomeEx" : r.caption.GetString(),
                     r.text.GetString());
        return DefaultMessageBoxAnswer(r.type);
    }
    if (QThread::currentThread() == app->thread())
        return ShowQtBox(r);
    // A box asked for by a worker is shown by the GUI thread; the worker waits
    // for the answer as it would on Windows.
    int result = DefaultMessageBoxAnswer(r.type);
    QMetaObject::invokeMethod(app, [&] { result = ShowQtBox(r); }, Qt::BlockingQueuedConnection);
    return result;
}

} // namespace

MessageBoxAnswerer SetMessageBoxAnswerer(MessageBoxAnswerer answerer)
{
    std::lock_guard lock(AnswererLock());
    return std::exchange(Answerer(), std::move(answerer));
}

int DefaultMessageBoxAnswer(UINT type)
{
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
    case MB_YESNOCANCEL:
    case MB_RETRYCANCEL: return IDCANCEL;
    case MB_YESNO: return IDNO;
    case MB_ABORTRETRYIGNORE: return IDABORT;
    default: return IDOK;
    }
}

int AfxMessageBox(const char* text, UINT type, UINT /*helpId*/)
{
    return Ask({CString(text), CString(), type});
}

int MessageBoxA(void* /*owner*/, const char* text, const char* caption, UINT type)
{
    return Ask({CString(text), CString(caption), type});
}
