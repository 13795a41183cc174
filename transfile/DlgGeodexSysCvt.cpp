/*
 * Converts lines of x, y and an optional z from one coordinate system to another. Convert checks
 * that both systems are set, then a worker runs ConvertText, which collects the points through
 * ReadPoints and ParseLine, converts them in one call and prints them. Results and errors come
 * back through strings that the window's thread reads after the worker has been closed. As in the
 * other tool, m_set mirrors the controls through UpdateData and is stored in the profile with a
 * conversion.
 */
#include "transfile/DlgGeodexSysCvt.h"

#include "basekit/DlgProgress.h"
#include "basekit/FileUtil.h"
#include "geodex/CmbProj.h"
#include "geodex/Coordinate.h"
#include "opt/RegFile.h"
#include "transfile/LeadingNumber.h"
#include "win/MessageBox.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QSpinBox>

#include <cmath>
#include <string>

namespace {

constexpr const char* DEFAULT_SOURCE = "120,36,123\r\n121,37,234";

// The separator splits values only when it is one character.
size_t FindSplit(std::string_view line, const CString& split, size_t from)
{
    // ParseLine finds no second value when this gives npos, so with an empty or longer separator
    // no line yields a point.
    if (split.str().size() != 1 || from > line.size())
        return std::string_view::npos;
    return line.find(split.str()[0], from);
}

} // namespace

CDlgGeodexSysCvt::CDlgGeodexSysCvt(QWidget* parent) : CDlgGeodexCvtBase(IDD, HELP_ID, parent)
{
    setWindowTitle(QString::fromUtf8("坐标系转换工具"));
    ReadProfile();
    m_strSource = DEFAULT_SOURCE;
    LoadSourceText();

    QGridLayout* grid = SettingsGrid();
    auto label = [this](const char* text) { return new QLabel(QString::fromUtf8(text), this); };
    m_cmbSrc = new CCmbProj(this);
    // The slots 0 for the source and 1 for the result are the same numbers Convert passes to
    // GetProjPlus; they have to agree.
    m_cmbSrc->m_nSlot = 0;
    m_cmbSrc->setObjectName(ControlName(IDC_SRC_SYSTEM));
    m_cmbDst = new CCmbProj(this);
    m_cmbDst->m_nSlot = 1;
    m_cmbDst->setObjectName(ControlName(IDC_DST_SYSTEM));
    m_spinSkip = new QSpinBox(this);
    m_spinSkip->setObjectName(ControlName(IDC_SKIP));
    m_spinSkip->setRange(0, 1000);
    m_chkLatFirst = new QCheckBox(QString::fromUtf8("前纬后经"), this);
    m_chkLatFirst->setObjectName(ControlName(IDC_LATFIRST));
    grid->addWidget(label("源坐标系"), 0, 0);
    grid->addWidget(m_cmbSrc, 0, 1);
    grid->addWidget(label("目标坐标"), 0, 2);
    grid->addWidget(m_cmbDst, 0, 3);
    grid->addWidget(label("忽略列数"), 0, 4);
    grid->addWidget(m_spinSkip, 0, 5);
    grid->addWidget(m_chkLatFirst, 0, 6);
    // The empty column behind the controls takes the spare width and keeps them together on the
    // left.
    grid->setColumnStretch(7, 1);
    UpdateData(FALSE);
}

CDlgGeodexSysCvt::~CDlgGeodexSysCvt() = default;

void CDlgGeodexSysCvt::ReadProfile()
{
    if (!theRegFile)
        return;
    // The fallbacks 1 and 0 differ because Convert does nothing when both systems are the same.
    m_set.dst = int(theRegFile->GetLong("CoordCvtDst", 1));
    m_set.src = int(theRegFile->GetLong("CoordCvtSrc", 0));
    m_set.skip = int(theRegFile->GetLong("GeodexCvtSkip", 0));
    m_set.latFirst = theRegFile->GetBool("GeodexCvtlatF", 0);
    m_set.split = theRegFile->GetString("CoordCvtSplit", ",");
}

void CDlgGeodexSysCvt::WriteProfile() const
{
    if (!theRegFile)
        return;
    theRegFile->SetLong("CoordCvtSrc", m_set.src);
    theRegFile->SetLong("CoordCvtDst", m_set.dst);
    theRegFile->SetString("CoordCvtSplit", m_set.split);
    theRegFile->SetBool("GeodexCvtlatF", m_set.latFirst);
    theRegFile->SetLong("GeodexCvtSkip", m_set.skip);
}

BOOL CDlgGeodexSysCvt::UpdateData(BOOL save)
{
    if (save) {
        m_set.src = m_cmbSrc->currentIndex();
        m_set.dst = m_cmbDst->currentIndex();
        m_set.skip = m_spinSkip->value();
        m_set.latFirst = m_chkLatFirst->isChecked();
        CDlgGeodexCvtBase::UpdateData(TRUE);
        m_set.split = m_strSplitSrc;
    } else {
        m_strSplitSrc = m_set.split;
        CDlgGeodexCvtBase::UpdateData(FALSE);
        // A stored index past the end of the list falls back to the first system. m_set keeps the
        // stored number until the next UpdateData(TRUE).
        m_cmbSrc->setCurrentIndex(m_set.src < m_cmbSrc->count() ? m_set.src : 0);
        m_cmbDst->setCurrentIndex(m_set.dst < m_cmbDst->count() ? m_set.dst : 0);
        m_spinSkip->setValue(m_set.skip);
        m_chkLatFirst->setChecked(m_set.latFirst);
    }
    return TRUE;
}

void CDlgGeodexSysCvt::Convert()
{
    UpdateData(TRUE);
    // Cleared after UpdateData, which can bring the old text back from the pane. Every way out
    // below then shows either a new result or an empty pane, never the previous one.
    m_strResult.Empty();
    if (!m_strSource.IsEmpty() && m_set.src != m_set.dst) {
        // A custom system asks for its file here, on the window's thread.
        if (CCoordinate::GetProjPlus(m_set.src, 0).IsEmpty() || CCoordinate::GetProjPlus(m_set.dst, 1).IsEmpty()) {
            AfxMessageBox("坐标系未设置，未转换", MB_ICONWARNING);
            m_bToldUser = true;
            UpdateData(FALSE);
            return;
        }
        // Declared outside the worker, which fills it by reference: a message box belongs on this
        // thread, so the text is shown once the worker is closed.
        CString error;
        CDlgProgress progress("转换中, 请稍后...", this);
        if (progress.m_thread.StartThread("CoordConvert", [this, &progress, &error]() -> UINT {
                progress.m_thread.ReportReady();
                WriteProfile();
                SaveSourceText();
                ConvertText(
                    m_set, m_strSource, m_strResult, error, [&progress] { return progress.m_thread.IsRequestQuited() != 0; },
                    [&progress](float f) { progress.SetProgress(f); });
                progress.m_thread.OnThreadExit();
                progress.PostCommand(IDOK);
                return 0;
            })) {
            progress.DoModal();
            progress.m_thread.CloseThread(INFINITE);
        }
        if (!error.IsEmpty()) {
            AfxMessageBox(error, MB_ICONWARNING);
            m_bToldUser = true;
        }
    }
    UpdateData(FALSE);
}

// With skip 1, "P1,120,36,5" moves pos to 3 and reads x = 120, y = 36 and z = 5. The separator
// behind x is required, while a missing z becomes 0. latFirst swaps the first two, so x comes out
// as the longitude in both orders.
bool CDlgGeodexSysCvt::ParseLine(const SETTINGS& s, std::string_view line, CVec3Temp<double>& point)
{
    size_t pos = 0;
    // Bounded by the line: a short line never takes columns of the next.
    for (int k = 0; k < s.skip; ++k) {
        if (s.split.IsEmpty())
            return false;
        const size_t found = line.find(s.split.str(), pos);
        if (found == std::string_view::npos)
            return false;
        pos = found + s.split.str().size();
    }
    double x = LeadingNumberOr0(line.substr(pos));
    const size_t first = FindSplit(line, s.split, pos);
    if (first == std::string_view::npos)
        return false;
    double y = LeadingNumberOr0(line.substr(first + 1));
    if (s.latFirst)
        std::swap(x, y);
    const size_t second = FindSplit(line, s.split, first + 1);
    const double z = second == std::string_view::npos ? 0 : LeadingNumberOr0(line.substr(second + 1));
    point = CVec3Temp<double>(x, y, z);
    return true;
}

// CR, LF and CR LF each end one line. Blank and refused lines are counted too, so the number kept
// with a point is the one the user sees: in "a", an empty line, then "120,36" the point has number
// 3. Empty stop and progress functions are allowed.
template <class STOP, class PROGRESS>
std::vector<CDlgGeodexSysCvt::SOURCE_POINT> CDlgGeodexSysCvt::ReadPoints(const SETTINGS& s, const CString& source,
                                                                         STOP&& stop, PROGRESS&& progress)
{
    std::vector<SOURCE_POINT> points;
    const std::string_view text = source.str();
    size_t start = 0;
    int number = 0;
    while (start < text.size()) {
        if (stop && stop())
            break;
        if (progress)
            progress(float(double(start) / double(text.size())));
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos)
            end = text.size();
        ++number;
        CVec3Temp<double> p;
        if (end > start && ParseLine(s, text.substr(start, end - start), p))
            points.push_back({p, number});
        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n')
            ++end;
        start = end + 1;
    }
    return points;
}

// All or nothing: on failure result stays empty and error holds the message. A source without any
// point is no failure and returns TRUE with both strings empty. progress covers the reading, not
// the conversion after it.
BOOL CDlgGeodexSysCvt::ConvertText(const SETTINGS& s, const CString& source, CString& result, CString& error,
                                   const std::function<bool()>& stop, const std::function<void(float)>& progress)
{
    result.Empty();
    error.Empty();
    std::vector<SOURCE_POINT> read = ReadPoints(s, source, stop, progress);
    if (read.empty())
        return TRUE;
    // The conversion works in place on a plain array of points, so they are copied out of read in
    // the same order; points[i] and read[i].line belong together in the error search below.
    std::vector<CVec3Temp<double>> points;
    points.reserve(read.size());
    for (const SOURCE_POINT& p : read)
        points.push_back(p.point);
    if (!CCoordinate::ConvertCoordnite(points.data(), int(points.size()), s.src, s.dst, 1)) {
        // Looks for the first point left without a finite x or y, to name its source line; when
        // there is none, the general message is used.
        for (size_t i = 0; i < points.size(); ++i)
            if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y) || std::fabs(points[i].x) == HUGE_VAL) {
                error.Format("第 %d 行的坐标无法转换，未输出结果", read[i].line);
                return FALSE;
            }
        error = "坐标转换失败，未输出结果";
        return FALSE;
    }
    std::string out;
    out.reserve(points.size() * 48);
    // The comma is fixed and does not follow s.split, as SaveResult takes "x,y,z" lines for its
    // archive. The order is x first even when the source had the latitude first.
    for (const CVec3Temp<double>& p : points) {
        out += FloatToString(p.x).str();
        out += ',';
        out += FloatToString(p.y).str();
        out += ',';
        out += FloatToString(p.z).str();
        out += "\r\n";
    }
    result = CString(out);
    return TRUE;
}
