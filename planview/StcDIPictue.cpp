/*
 * A picture box that shows a still or animated picture, and asks for another file when clicked.
 * The chosen file is tried on a separate object first, then loaded, remembered in the registry
 * file and announced to the parent. A timer drives animated pictures, and painting composes
 * background, frame and mark in an off-screen bitmap.
 */
#include "planview/StcDIPictue.h"

#include "opt/RegFile.h"
#include "paintkit/StcColor.h"
#include "win/WindowMessage.h"

#include <QFileDialog>
#include <QMouseEvent>
#include <QPainter>

namespace {

// A function-local static, so the asker is constructed at its first use.
CStcDIPictue::FileAsker& Asker()
{
    static CStcDIPictue::FileAsker asker;
    return asker;
}

// "name|patterns|…||" as Qt's "name (p1 p2)".
QString QtFilter()
{
    const QStringList parts = QString::fromUtf8(CStcDIPictue::kFilter).split('|');
    QStringList filters;
    // Takes name and patterns in pairs and stops at the empty part left by the closing bars.
    // "Images (*.jpg;*.png)|*.jpg;*.png||" becomes "Images (*.jpg *.png)".
    for (int i = 0; i + 1 < parts.size() && !parts[i].isEmpty(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(';', ' ');
        filters << parts[i].section(" (", 0, 0) + " (" + patterns + ")";
    }
    return filters.join(";;");
}

CString AskFile(const CString& start)
{
    // An installed asker replaces the dialog entirely.
    if (Asker())
        return Asker()(start);
    QFileDialog dlg(nullptr);
    dlg.setObjectName("StcDIPictueDialog");
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setDefaultSuffix("jpg");
    dlg.setNameFilter(QtFilter());
    if (!start.IsEmpty())
        dlg.selectFile(QString::fromUtf8(start.GetString()));
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return CString();
    return CString(dlg.selectedFiles().first().toUtf8().toStdString());
}

} // namespace

// Returns the previous asker so that the caller can put it back.
CStcDIPictue::FileAsker CStcDIPictue::SetFileAsker(FileAsker asker)
{
    FileAsker previous = Asker();
    Asker() = std::move(asker);
    return previous;
}

CStcDIPictue::CStcDIPictue(QWidget* parent, UINT id) : QWidget(parent), m_nID(id)
{
    setObjectName(QString::number(id));
    setAttribute(Qt::WA_OpaquePaintEvent); // the whole area is painted: nothing to erase
    // The timer ticks every millisecond at most; Run tells whether a repaint is needed.
    m_timer.setInterval(1);
    connect(&m_timer, &QTimer::timeout, this, [this]() { OnTimer(kAnimationTimer); });
}

CStcDIPictue::~CStcDIPictue() = default;

void CStcDIPictue::PreSubclassWindow()
{
    Load(m_strPath);
    if (IsDynamic())
        m_timer.start();
}

void CStcDIPictue::OnClicked()
{
    const CString start = theRegFile ? theRegFile->GetString("picture", "") : CString();
    const CString path = AskFile(start);
    if (path.IsEmpty())
        return;
    // A file that gives no frame leaves the picture as it was.
    CDIPicture trial;
    // The trial gets the same size so that it loads under the same conditions as the real picture.
    trial.m_vSize = m_vSize;
    if (!trial.Load(path)) {
        return;
    }
    if (!Load(path))
        return;
    if (theRegFile)
        theRegFile->SetString("picture", path);
    // Stopped first, because the new picture may be a still one after an animation.
    m_timer.stop();
    if (IsDynamic())
        m_timer.start();
    update();
    if (parentWidget())
        PostMessage(parentWidget(), WM_PICKER_CHANGED, WPARAM(m_nID), 0);
}

void CStcDIPictue::OnTimer(int id)
{
    if (id == kAnimationTimer && Run())
        update();
}

void CStcDIPictue::paintEvent(QPaintEvent*)
{
    const QSize client = size();
    if (client.isEmpty())
        return;
    Gdiplus::Bitmap buffer(client.width(), client.height(), Gdiplus::PixelFormat32bppARGB);
    {
        Gdiplus::Graphics g(&buffer);
        g.Clear(Gdiplus::Color(0xffffffff));
        const Gdiplus::HatchBrush hatch(Gdiplus::HatchStyle(PICKER_HATCH_STYLE), Gdiplus::Color(0x1effffff),
                                        Gdiplus::Color(0x1e000000));
        g.FillRectangle(&hatch, 0, 0, client.width(), client.height());
        {
            // Held through the drawing and not just the fetch, since the frame pointer belongs to
            // the picture. Without a frame the hatch stays visible.
            std::lock_guard<CCriticalSection> hold(m_lock);
            if (Gdiplus::Image* frame = GetImage())
                g.DrawImage(frame, 0, 0, client.width(), client.height());
        }
        const Gdiplus::Pen red(Gdiplus::Color(0xffff0000), 1);
        // Drawn after the frame so that the mark lies on top; a mark at (10, 10) gives a rectangle
        // from (9, 9), 3 wide and high.
        g.DrawRectangle(&red, m_ptMark.x - 1, m_ptMark.y - 1, 3, 3);
    }
    QPainter painter(this);
    painter.drawImage(0, 0, buffer.ToQImage());
}

void CStcDIPictue::mouseReleaseEvent(QMouseEvent* event)
{
    // Letting go of the button outside the picture cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        OnClicked();
    QWidget::mouseReleaseEvent(event);
}
