/*
 * Keeps one splash window, paints its picture and status text, and appends dots to the text as
 * time passes. Showing, loading a picture and hiding run on the GUI thread while the caller waits;
 * PutSplashInfo writes the text in the caller's thread and asks for a redraw. InstanceLock guards
 * c_pSplashWnd and m_csInfo guards the text; where both are needed, InstanceLock is taken first.
 */
#include "paintkit/SplashWnd.h"

#include "basekit/Resource.h"
#include "gdiplus/Graphics.h"
#include "paintkit/Gdiplus.h"
#include "win/Codepage.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QThread>
#include <QTimerEvent>

#include <chrono>
#include <mutex>
#include <thread>

CSplashWnd* CSplashWnd::c_pSplashWnd = nullptr;

namespace {

// Guards c_pSplashWnd between the GUI thread, which makes and deletes the
// window, and the threads that write status texts.
CCriticalSection& InstanceLock()
{
    static CCriticalSection lock;
    return lock;
}

QString TitleOrAppName(const char* title)
{
    return title ? QString::fromUtf8(title) : QCoreApplication::applicationName();
}

// Black is keyed out: those pixels are transparent on the screen.
void KeyOutBlack(QImage& frame)
{
    // Exact opaque black alone matches; 0xFF000001 stays visible. Zero clears the alpha too, so
    // black inside the picture becomes a hole just like the unpainted background.
    for (int y = 0; y < frame.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(frame.scanLine(y));
        for (int x = 0; x < frame.width(); ++x)
            if (line[x] == 0xFF000000u)
                line[x] = 0;
    }
}

} // namespace

template <class F>
void CSplashWnd::OnGuiThread(F&& call)
{
    // With no application object the call is dropped. On the GUI thread it must run directly,
    // since a blocking queued call to the same thread would deadlock. Other threads wait, which
    // keeps references captured by the call valid; they must not hold InstanceLock, because
    // creating or deleting the window takes it on the GUI thread.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    if (QThread::currentThread() == app->thread())
        call();
    else
        QMetaObject::invokeMethod(app, std::forward<F>(call), Qt::BlockingQueuedConnection);
}

CSplashWnd::CSplashWnd()
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName("CSplashWnd");
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setCursor(Qt::ArrowCursor);
}

CSplashWnd::~CSplashWnd()
{
    // Taking the lock makes the destructor wait until PutSplashInfo or TimerThread on another
    // thread is done with the window, before its members go. Clearing the pointer then stops later
    // calls from finding it.
    std::lock_guard lock(InstanceLock());
    if (c_pSplashWnd == this)
        c_pSplashWnd = nullptr;
}

bool CSplashWnd::AddDot(CString& text)
{
    // The length as the status text's own 8-bit form (code page 936) has
    // it: a Chinese character counts two, not the three of UTF-8.
    if (text.IsEmpty() || win::Utf8ToCp936(text.str()).size() >= size_t(MAX_INFO_LENGTH))
        return false;
    // A text of 99 bytes gets one last dot, and at 100 the rule returns false. Ten Chinese
    // characters count 20, leaving room for 80 dots, about 1.2 seconds at one every 15 ms.
    text += '.';
    return true;
}

CString CSplashWnd::GetSplashInfo() const
{
    std::lock_guard lock(m_csInfo);
    return m_strInfo;
}

BOOL CSplashWnd::CreateWindowOfSize(QSize size, const char* title, QWidget* parent)
{
    if (parent) {
        // The owner keeps the splash window above it; it stays a top-level window.
        setParent(parent, windowFlags());
    }
    setWindowTitle(TitleOrAppName(title));
    resize(size);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect s = screen->geometry();
        // On a 1920 x 1080 screen at the origin, a 300 x 330 window goes to (810, 375). Adding
        // s.x() and s.y() covers a primary screen that does not start at zero.
        move(s.x() + (s.width() - size.width()) / 2, s.y() + (s.height() - size.height()) / 2);
    }
    show();
    OnCreate();
    return TRUE;
}

void CSplashWnd::OnCreate() { m_nTimer = startTimer(DOT_PERIOD_MS); }

BOOL CSplashWnd::Create(const QImage& bitmap, DWORD maskColor, const char* title, QWidget* parent)
{
    if (bitmap.isNull())
        return FALSE;
    m_imgList.Create(bitmap.width(), bitmap.height(), ILC_COLOR24 | ILC_MASK, 0, 0);
    m_imgList.Add(bitmap, maskColor);
    return CreateWindowOfSize(bitmap.size(), title, parent);
}

BOOL CSplashWnd::Create(UINT bitmapId, const char* title, QWidget* parent)
{
    const QString path = AfxFindResourcePath("bitmap", bitmapId);
    const QImage bitmap = path.isEmpty() ? QImage() : QImage(path);
    if (bitmap.isNull())
        return FALSE;
    return Create(bitmap, 0, title, parent);
}

BOOL CSplashWnd::Create(const HICON& icon, const char* title, QWidget* parent)
{
    const QList<QSize> sizes = icon.availableSizes();
    const QSize size = sizes.isEmpty() ? QSize(32, 32) : sizes.first();
    m_imgList.Create(size.width(), size.height(), ILC_COLOR24 | ILC_MASK, 0, 0);
    m_imgList.Add(icon);
    return CreateWindowOfSize(size, title, parent);
}

BOOL CSplashWnd::Create(const char* bitmapFile, const char* title, QWidget* parent)
{
    const QImage bitmap = bitmapFile ? QImage(QString::fromUtf8(bitmapFile)) : QImage();
    // Unlike the resource form, a missing or unreadable file still gives a window, at the default
    // size and with nothing to show but the keyed-out background.
    if (bitmap.isNull())
        return CreateWindowOfSize(QSize(DEFAULT_WIDTH, DEFAULT_HEIGHT), title, parent);
    return Create(bitmap, 0, title, parent);
}

BOOL CSplashWnd::CreateImage(const char* imageFile, const char* title)
{
    const QSize size = LoadPicture(imageFile) ? m_image.size() : QSize(DEFAULT_WIDTH, DEFAULT_HEIGHT);
    return CreateWindowOfSize(size, title, nullptr);
}

bool CSplashWnd::LoadPicture(const char* imageFile)
{
    m_image = imageFile ? QImage(QString::fromUtf8(imageFile)) : QImage();
    return !m_image.isNull();
}

void CSplashWnd::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_nTimer)
        OnTimerStep();
    else
        QWidget::timerEvent(event);
}

void CSplashWnd::OnTimerStep()
{
    // The text lock is released before repaint(), because painting takes m_csInfo again through
    // GetSplashInfo.
    bool grew;
    {
        std::lock_guard lock(m_csInfo);
        grew = AddDot(m_strInfo);
    }
    if (grew)
        repaint();
}

void CSplashWnd::paintEvent(QPaintEvent*)
{
    QPainter dc(this);
    Draw(&dc);
}

void CSplashWnd::DrawStatus(QPainter& painter, const CString& text)
{
    // Before the GDI+ service exists there is no shared font to write with.
    if (!theGdiplus || text.IsEmpty())
        return;
    Gdiplus::Graphics g(&painter);
    theGdiplus->SetDrawTextColor(Gdiplus::Color(STATUS_COLOR));
    // The status text is data, never a format.
    theGdiplus->DrawTextA(&g, 10, 10, "%s", text.GetString());
}

void CSplashWnd::Draw(QPainter* dc)
{
    // Everything is composed over opaque black, so that black can be keyed out in one pass
    // afterwards. A loaded picture takes precedence over the image list. The status text is drawn
    // into the picture's own bitmap, so it is clipped to the picture and does not appear with an
    // image list.
    QImage frame(size(), QImage::Format_ARGB32);
    frame.fill(0xFF000000u);
    {
        QPainter p(&frame);
        if (!m_image.isNull()) {
            QImage bitmap(m_image.size(), QImage::Format_ARGB32_Premultiplied);
            bitmap.fill(Qt::transparent);
            QPainter b(&bitmap);
            b.drawImage(QRect(QPoint(0, 0), m_image.size()), m_image);
            DrawStatus(b, GetSplashInfo());
            b.end();
            p.drawImage(QPoint(0, 0), bitmap);
        } else if (m_imgList.GetImageCount() > 0) {
            m_imgList.Draw(&p, 0, QPoint(0, 0), ILD_TRANSPARENT);
        }
    }
    KeyOutBlack(frame);
    // Source mode copies the zero pixels as they are; normal blending would leave whatever lay
    // beneath them.
    dc->setCompositionMode(QPainter::CompositionMode_Source);
    dc->drawImage(QPoint(0, 0), frame);
}

template <class Maker>
void CSplashWnd::ShowInstance(Maker&& create)
{
    OnGuiThread([&] {
        // A second splash window replaces the first instead of staying on the screen.
        delete c_pSplashWnd;
        auto* wnd = new CSplashWnd;
        {
            std::lock_guard lock(InstanceLock());
            // Published before create runs, so a status text that another thread writes meanwhile
            // already reaches the new window.
            c_pSplashWnd = wnd;
        }
        if (!create(wnd)) {
            delete wnd; // clears c_pSplashWnd
            return;
        }
        wnd->repaint();
    });
}

void CSplashWnd::SplashScreenShow(const char* imageFile)
{
    ShowInstance([imageFile](CSplashWnd* wnd) { return wnd->CreateImage(imageFile, nullptr); });
}

void CSplashWnd::ShowSplashScreen(UINT bitmapId, const char* title, QWidget* parent)
{
    ShowInstance([=](CSplashWnd* wnd) { return wnd->Create(bitmapId, title, parent); });
}

void CSplashWnd::ShowSplashScreen(const HICON& icon, const char* title, QWidget* parent)
{
    // Capturing icon by reference works because ShowInstance does not return before the lambda has
    // finished with it.
    ShowInstance([&icon, title, parent](CSplashWnd* wnd) { return wnd->Create(icon, title, parent); });
}

void CSplashWnd::ShowSplashScreen(const char* bitmapFile, const char* title, QWidget* parent)
{
    ShowInstance([=](CSplashWnd* wnd) { return wnd->Create(bitmapFile, title, parent); });
}

void CSplashWnd::LoadImageA(const char* imageFile)
{
    OnGuiThread([imageFile] {
        CSplashWnd* wnd = c_pSplashWnd;
        if (!wnd || !wnd->LoadPicture(imageFile))
            return;
        const QSize size = wnd->m_image.size();
        wnd->resize(size);
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect s = screen->geometry();
            wnd->move(s.x() + (s.width() - size.width()) / 2, s.y() + (s.height() - size.height()) / 2);
        }
        wnd->repaint();
    });
}

void CSplashWnd::PutSplashInfo(const char* text)
{
    // Held to the end of the function, so the window cannot be deleted between the lookup and the
    // redraw request. The text lock covers just the assignment, as painting needs it again.
    std::lock_guard lock(InstanceLock());
    CSplashWnd* wnd = c_pSplashWnd;
    if (!wnd)
        return;
    {
        std::lock_guard info(wnd->m_csInfo);
        wnd->m_strInfo = text;
    }
    // Redrawn at once on the GUI thread; from another thread the redraw is
    // queued to the window (and dropped if the window goes first).
    if (QThread::currentThread() == wnd->thread())
        wnd->repaint();
    else
        QMetaObject::invokeMethod(wnd, [wnd] { wnd->repaint(); }, Qt::QueuedConnection);
}

void CSplashWnd::HideSplashScreen()
{
    OnGuiThread([] {
        // Deleting the window ends the instance; what it covered repaints itself.
        delete c_pSplashWnd;
    });
}

unsigned CSplashWnd::TimerThread(void* splashWnd)
{
    for (;;) {
        {
            // The pointer is compared under the lock on each pass before it is used, so a window
            // already gone is not touched. The sleep lies outside this scope; otherwise the
            // destructor and PutSplashInfo would have to wait out each pause.
            std::lock_guard lock(InstanceLock());
            if (!splashWnd || c_pSplashWnd != splashWnd)
                break;
            auto* wnd = static_cast<CSplashWnd*>(splashWnd);
            bool grew;
            {
                std::lock_guard info(wnd->m_csInfo);
                grew = AddDot(wnd->m_strInfo);
            }
            if (grew)
                QMetaObject::invokeMethod(wnd, [wnd] { wnd->repaint(); }, Qt::QueuedConnection);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(DOT_PERIOD_MS));
    }
    return 1;
}
