/*
 * Routes each message box request to whoever can answer it and turns the outcome into an ID
 * constant. Both public entry points build a request for Ask, which tries the installed answerer,
 * then falls back to standard error and the default answer if there is no QApplication, and
 * otherwise shows a Qt box. On the GUI thread the box is run directly; from another thread it is
 * queued to the GUI thread, and the two sides meet in a shared PENDING_BOX. The answerer is shared
 * by all threads under a mutex, while the quit check belongs to one thread.
 */
#include "win/MessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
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

std::function<bool()>& ThreadQuitCheck()
{
    // One per thread, so a worker sets and reads its own check without a lock.
    thread_local std::function<bool()> check;
    return check;
}

int ShowQtBox(const MessageBoxRequest& r);

// A worker's question on its way to the GUI thread and back.
struct PENDING_BOX {
    // Guards the three fields below, which both threads use.
    std::mutex lock;
    std::condition_variable answered;
    bool done = false;
    // Set by the worker when it stops waiting, so that a box still in the queue is not shown for
    // nobody.
    bool givenUp = false;
    int result = IDOK;
};

// A box asked for by a worker is shown by the GUI thread. A plain message
// has one answer, so the worker goes on at once; a question is waited for
// until it is answered or the worker is asked to end.
int AskFromWorker(QApplication* app, const MessageBoxRequest& r)
{
    // Only the button bits count: an error icon with a lone OK button is 0x0010, and masked with
    // 0x000F that is 0, which is MB_OK.
    if ((r.type & MB_TYPEMASK) == MB_OK) {
        // The request is captured by value, since the caller has gone on, and its own copy may be
        // gone, by the time the box is shown.
        QMetaObject::invokeMethod(app, [r] { ShowQtBox(r); }, Qt::QueuedConnection);
        return IDOK;
    }
    // Shared ownership, because a worker that gives up returns while the queued call may still
    // need the object.
    auto pending = std::make_shared<PENDING_BOX>();
    QMetaObject::invokeMethod(
        app,
        [pending, r] {
            {
                std::lock_guard guard(pending->lock);
                if (pending->givenUp)
                    return;
            }
            // Run without the lock held: the box stays open as long as the user likes, and the
            // worker needs the lock each time it wakes to test for quitting.
            const int result = ShowQtBox(r);
            std::lock_guard guard(pending->lock);
            pending->result = result;
            pending->done = true;
            pending->answered.notify_all();
        },
        Qt::QueuedConnection);
    const std::function<bool()>& quit = ThreadQuitCheck();
    std::unique_lock guard(pending->lock);
    // Wakes every 50 milliseconds to call the quit check. The predicate also covers an answer that
    // arrived before the wait began. A thread with no check waits until the box is answered.
    while (!pending->answered.wait_for(guard, std::chrono::milliseconds(50), [&] { return pending->done; }))
        if (quit && quit()) {
            // A box already on the screen stays there; its answer is stored and nobody reads it.
            pending->givenUp = true;
            return DefaultMessageBoxAnswer(r.type);
        }
    return pending->result;
}

int ShowQtBox(const MessageBoxRequest& r)
{
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // The icon is a number in its field, not a set of flags: the warning value 0x30 contains the
    // bits of both 0x10 and 0x20, so the whole masked field is compared.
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
    // Keeps each Qt button beside the ID it stands for; the same list builds the box and
    // translates the result.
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
    // MB_YESNO with MB_DEFBUTTON2 is 0x0104: the list is Yes, No, so index 1 makes No the default.
    // A box with one button keeps index 0.
    const size_t def = (r.type & MB_DEFBUTTON2) && buttons.size() > 1 ? 1 : 0;
    box.setDefaultButton(buttons[def].qt);
    if (r.type & MB_TOPMOST)
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
    const int result = box.exec();
    for (const auto& b : buttons)
        if (result == b.qt)
            return b.id;
    // Reached when the box ends with a result that matches none of its buttons.
    return DefaultMessageBoxAnswer(r.type);
}

int Ask(const MessageBoxRequest& r)
{
    MessageBoxAnswerer answerer;
    {
        std::lock_guard lock(AnswererLock());
        // Copied under the lock but called after its release, so an answerer may install another
        // one or ask something itself without deadlock.
        answerer = Answerer();
    }
    if (answerer)
        return answerer(r);
    // The cast also gives null for an application object without widgets, which cannot show a box.
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app) {
        std::fprintf(stderr, "%s: %s\n", r.caption.IsEmpty() ? "KelvarHomeEx" : r.caption.GetString(),
                     r.text.GetString());
        return DefaultMessageBoxAnswer(r.type);
    }
    // Must be shown directly: queueing to this same thread and then waiting would block the event
    // loop that has to deliver the call.
    if (QThread::currentThread() == app->thread())
        return ShowQtBox(r);
    return AskFromWorker(app, r);
}

} // namespace

void SetThreadQuitCheck(std::function<bool()> check) { ThreadQuitCheck() = std::move(check); }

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
    // Abort, Retry, Ignore has neither Cancel nor No, so it gets Abort.
    case MB_ABORTRETRYIGNORE: return IDABORT;
    default: return IDOK;
    }
}

int AfxMessageBox(const char* text, UINT type, UINT /*helpId*/)
{
    // The empty caption makes a built-in title appear.
    return Ask({CString(text), CString(), type});
}

int MessageBoxA(void* /*owner*/, const char* text, const char* caption, UINT type)
{
    return Ask({CString(text), CString(caption), type});
}
