/*
 * Reads pairs of longitude and latitude line by line in one notation and prints them in another,
 * with the marks, hemisphere words and separators the user sets. ConvertText hands a line to
 * ParseLine, which picks a reader by source format, and AppendValue prints the pair it gets. These
 * steps work from a SETTINGS value and text alone, so the worker that Convert starts can run them
 * without touching a control. The dialog part keeps m_set, the controls and the profile in step,
 * and UpdateData(TRUE) has to run before m_set is used after an edit.
 */
#include "transfile/DlgGeodexFmtCvt.h"

#include "basekit/CoordText.h"
#include "basekit/DlgProgress.h"
#include "basekit/EditEx.h"
#include "basekit/FileUtil.h"
#include "opt/RegFile.h"
#include "transfile/LeadingNumber.h"
#include "transfile/TrackText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <cmath>
#include <cstdio>
#include <string>

namespace {

// Exact factors and seconds in double: single-precision ones put noise in
// the eighth decimal, where a hundredth of a second is the sixth.
constexpr double MINUTE_FACTOR = 1.0 / 60;
constexpr double SECOND_FACTOR = 1.0 / 3600;
// A value summed from minutes and seconds has endless decimals: ten keep a
// ten-thousandth of a second and print none of the sum's rounding noise.
constexpr double SUM_DECIMALS = 1e10;

// Ties one mark or word to its control id, label, SETTINGS member and profile key, so the loops
// over kMarks can create, load, save and store it without naming it.
struct MARK_EDIT {
    UINT id;
    const char* label;
    CString CDlgGeodexFmtCvt::SETTINGS::*member;
    const char* key;
};

using S = CDlgGeodexFmtCvt::SETTINGS;
// The marks and words with their controls and profile keys, in screen order.
const MARK_EDIT kMarks[14] = {
    {1323, "度", &S::srcDegree, "CCFSD1"}, {1324, "分", &S::srcMinute, "CCFSF1"},
    {1328, "秒", &S::srcSecond, "CCFSM1"}, {1331, "西经", &S::srcWest, "CCFG10"},
    {1330, "东经", &S::srcEast, "CCFG11"}, {1333, "南纬", &S::srcSouth, "CCFT10"},
    {1332, "北纬", &S::srcNorth, "CCFT11"}, {1326, "度", &S::dstDegree, "CCFSD2"},
    {1327, "分", &S::dstMinute, "CCFSF2"}, {1329, "秒", &S::dstSecond, "CCFSM2"},
    {1335, "西经", &S::dstWest, "CCFG20"}, {1334, "东经", &S::dstEast, "CCFG21"},
    {1337, "南纬", &S::dstSouth, "CCFT20"}, {1336, "北纬", &S::dstNorth, "CCFT21"},
};
// The first 7 entries of kMarks belong to the source row, the other 7 to the result row. m_marks
// shares their index, and the loops use the literal 14, so a new entry means changing that number
// here and in the header too.
constexpr int SOURCE_MARKS = 7;

constexpr const char* DEFAULT_SOURCE = "120°23′45.56″, 36°12′34.56″";

// The text's own sign: a '-' first (blanks skipped).
bool StartsNegative(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    return i < text.size() && text[i] == '-';
}

// An empty mark or separator counts as not found. string_view::find would match it at once with
// length 0, and the skip loop in ParseLine would then count columns that are not there.
size_t Find(std::string_view line, const CString& what, size_t from)
{
    if (what.IsEmpty() || from > line.size())
        return std::string_view::npos;
    return line.find(what.str(), from);
}

// What a reader got from one value. complete tells that its required parts were found; ReadDms
// fills value even without it, while ReadDffmm then leaves 0.
struct VALUE {
    double value = 0;
    bool complete = false;
    size_t end = 0; // where the separator search for the next value starts
};

// Reads whole degrees, then minutes behind the degree mark, then seconds behind the minute mark.
// "120°23′45.56″" gives 120 + 23/60 + 45.56/3600 = 120.3959888889. The second mark is not needed:
// the seconds are the number behind the minute mark. Without a minute mark the degrees and minutes
// still count, but complete stays false.
VALUE ReadDms(const S& s, std::string_view line, size_t pos)
{
    VALUE v;
    v.end = pos;
    long degrees = 0, minutes = 0;
    const size_t n = ReadLeadingInteger(line.substr(pos), degrees);
    // The sign comes from the text, because the integer 0 cannot carry it: "-0°30′0″" reads
    // degrees 0, sums to 0.5 and becomes -0.5 at the end. The parts are therefore added as
    // magnitudes.
    const bool negative = StartsNegative(line.substr(pos));
    double value = std::fabs(double(degrees));
    v.end = pos + n;
    const size_t d = Find(line, s.srcDegree, pos);
    if (d != std::string_view::npos) {
        const size_t afterDegree = d + s.srcDegree.str().size();
        ReadLeadingInteger(line.substr(afterDegree), minutes);
        const size_t m = Find(line, s.srcMinute, afterDegree);
        if (m != std::string_view::npos) {
            const size_t afterMinute = m + s.srcMinute.str().size();
            const double seconds = LeadingNumberOr0(line.substr(afterMinute));
            value += double(std::labs(minutes)) * MINUTE_FACTOR + seconds * SECOND_FACTOR;
            v.complete = true;
            v.end = afterMinute;
        } else {
            value += double(std::labs(minutes)) * MINUTE_FACTOR;
            v.end = afterDegree;
        }
    }
    v.value = negative ? -value : value;
    return v;
}

// Up to max digits at i; their count.
size_t Digits(std::string_view t, size_t i, size_t max, long& out)
{
    size_t n = 0;
    out = 0;
    while (i + n < t.size() && n < max && t[i + n] >= '0' && t[i + n] <= '9')
        out = out * 10 + (t[i + n++] - '0');
    return n;
}

// Reads degrees, a point, two digits of minutes, then seconds whose further digits are their
// fraction. "120.234556" is 120 degrees, 23 minutes and 45.56 seconds, so 120.3959888889 and not
// the decimal number it looks like. A value without the point or without digits for the seconds
// returns early with value 0 and end still at pos.
VALUE ReadDffmm(std::string_view line, size_t pos)
{
    VALUE v;
    v.end = pos;
    size_t i = pos;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    const bool negative = i < line.size() && line[i] == '-';
    if (i < line.size() && (line[i] == '-' || line[i] == '+'))
        ++i;
    long degrees = 0, minutes = 0, seconds = 0;
    // Nine digits at most fit a 32-bit long. With a tenth digit the next character is no point,
    // and the value is refused instead of overflowing.
    size_t n = Digits(line, i, 9, degrees);
    if (!n || i + n >= line.size() || line[i + n] != '.')
        return v;
    i += n + 1;
    if (!(n = Digits(line, i, 2, minutes)))
        return v;
    i += n;
    if (!(n = Digits(line, i, 2, seconds)))
        return v;
    i += n;
    v.end = i;
    // The digits behind the four are the decimal fraction of the second.
    double fraction = 0, scale = 0.1;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9') {
        fraction += (line[i] - '0') * scale;
        scale /= 10;
        ++i;
    }
    const double value =
        double(degrees) + (double(seconds) + fraction) * SECOND_FACTOR + double(minutes) * MINUTE_FACTOR;
    v.value = negative ? -value : value;
    v.complete = true;
    return v;
}

// Appends one result line, in the order dstLatFirst asks for. Rounding to ten decimals applies to
// degrees that were summed from minutes and seconds; the degrees-minutes-seconds output gets the
// unrounded value, as FormatDfm splits it again itself.
void AppendValue(std::string& out, const S& s, double lon, double lat)
{
    auto one = [&](double value, bool latitude) {
        if (s.dstFormat == 1)
            return CDlgGeodexFmtCvt::FormatDfm(s, value, latitude).str();
        // Decimal input prints back as it was read.
        if (s.srcFormat != 0)
            value = std::round(value * SUM_DECIMALS) / SUM_DECIMALS;
        return FloatToString(value).str();
    };
    if (s.dstLatFirst)
        out += one(lat, true) + s.dstSplit.str() + one(lon, false);
    else
        out += one(lon, false) + s.dstSplit.str() + one(lat, true);
    out += "\r\n";
}

} // namespace

CDlgGeodexFmtCvt::CDlgGeodexFmtCvt(QWidget* parent) : CDlgGeodexCvtBase(IDD, HELP_ID, parent)
{
    setWindowTitle(QString::fromUtf8("坐标格式转换工具"));
    ReadProfile();
    m_strSource = DEFAULT_SOURCE;
    LoadSourceText();

    QGridLayout* grid = SettingsGrid();
    auto label = [this](const char* text) { return new QLabel(QString::fromUtf8(text), this); };
    m_cmbSrc = new QComboBox(this);
    m_cmbSrc->setObjectName(ControlName(IDC_SRC_FORMAT));
    for (const char* name : {"度", "度分秒", "D.FFMM"})
        m_cmbSrc->addItem(QString::fromUtf8(name));
    m_cmbDst = new QComboBox(this);
    m_cmbDst->setObjectName(ControlName(IDC_DST_FORMAT));
    for (const char* name : {"度", "度分秒"})
        m_cmbDst->addItem(QString::fromUtf8(name));
    m_chkSrcLatFirst = new QCheckBox(QString::fromUtf8("纬度在前"), this);
    m_chkSrcLatFirst->setObjectName(ControlName(IDC_SRC_LATFIRST));
    m_chkDstLatFirst = new QCheckBox(QString::fromUtf8("纬度在前"), this);
    m_chkDstLatFirst->setObjectName(ControlName(IDC_DST_LATFIRST));
    m_spinSkip = new QSpinBox(this);
    m_spinSkip->setObjectName(ControlName(IDC_SKIP));
    m_spinSkip->setRange(0, 1000);
    m_editSplitDst = AddFixedEdit(IDC_SPLIT_DST);
    for (int i = 0; i < 14; ++i)
        m_marks[i] = AddFixedEdit(kMarks[i].id);

    // Source row, then result row.
    grid->addWidget(label("源格式"), 0, 0);
    grid->addWidget(m_cmbSrc, 0, 1);
    int column = 2;
    for (int i = 0; i < SOURCE_MARKS; ++i) {
        grid->addWidget(label(kMarks[i].label), 0, column++);
        grid->addWidget(m_marks[i], 0, column++);
    }
    grid->addWidget(m_chkSrcLatFirst, 0, column++);
    grid->addWidget(label("忽略列数"), 0, column++);
    grid->addWidget(m_spinSkip, 0, column++);
    m_btnInsert = AddButton(IDC_INSERT_SPLIT, "插入分隔符");
    grid->addWidget(m_btnInsert, 0, column++);

    grid->addWidget(label("目标格式"), 1, 0);
    grid->addWidget(m_cmbDst, 1, 1);
    column = 2;
    for (int i = SOURCE_MARKS; i < 14; ++i) {
        grid->addWidget(label(kMarks[i].label), 1, column++);
        grid->addWidget(m_marks[i], 1, column++);
    }
    grid->addWidget(m_chkDstLatFirst, 1, column++);
    grid->addWidget(label("分隔符"), 1, column++);
    grid->addWidget(m_editSplitDst, 1, column++);

    UpdateData(FALSE);
    // Connected last on purpose. Adding the first item to an empty combo box already changes its
    // index, and the handler reads every control into m_set: any earlier it would meet pointers
    // not yet set, or replace the profile's settings with those of blank controls.
    connect(m_cmbDst, &QComboBox::currentIndexChanged, this, [this] { UpdateData(TRUE); });
    connect(m_cmbSrc, &QComboBox::currentIndexChanged, this, [this] {
        UpdateData(TRUE);
        ShowInsertButton();
    });
    ShowInsertButton();
}

CDlgGeodexFmtCvt::~CDlgGeodexFmtCvt() = default;

// Loads the controls again, so that changes made to the public m_set after construction show up
// too.
BOOL CDlgGeodexFmtCvt::OnInitDialog()
{
    UpdateData(FALSE);
    ShowInsertButton();
    return TRUE;
}

// Without a profile the defaults of SETTINGS stay. The marks fall back to those same defaults key
// by key, so they are written down in one place.
void CDlgGeodexFmtCvt::ReadProfile()
{
    if (!theRegFile)
        return;
    const S defaults;
    for (const MARK_EDIT& mark : kMarks)
        m_set.*mark.member = theRegFile->GetString(mark.key, defaults.*mark.member);
    m_set.srcLatFirst = theRegFile->GetBool("CCFLF1", 0);
    m_set.dstLatFirst = theRegFile->GetBool("CCFLF2", 0);
    m_set.dstFormat = int(theRegFile->GetLong("CCFD", 0));
    m_set.srcFormat = int(theRegFile->GetLong("CCFS", 1));
    m_set.srcSplit = theRegFile->GetString("CCFS1", ",");
    m_set.dstSplit = theRegFile->GetString("CCFS2", ",");
}

// Called from Convert's worker, so settings changed without a conversion after them are not
// stored. The keys have to match those in ReadProfile.
void CDlgGeodexFmtCvt::WriteProfile() const
{
    if (!theRegFile)
        return;
    theRegFile->SetLong("CCFS", m_set.srcFormat);
    theRegFile->SetLong("CCFD", m_set.dstFormat);
    theRegFile->SetBool("CCFLF1", m_set.srcLatFirst);
    theRegFile->SetString("CCFS1", m_set.srcSplit);
    theRegFile->SetBool("CCFLF2", m_set.dstLatFirst);
    theRegFile->SetString("CCFS2", m_set.dstSplit);
    for (const MARK_EDIT& mark : kMarks)
        theRegFile->SetString(mark.key, m_set.*mark.member);
}

// The two separators pass through the base class members, which fixes the order: on saving, the
// base must fetch them from the controls before they are copied to m_set; on loading, they must be
// set before the base shows them.
BOOL CDlgGeodexFmtCvt::UpdateData(BOOL save)
{
    if (save) {
        for (int i = 0; i < 14; ++i)
            m_set.*kMarks[i].member = CString(m_marks[i]->text().toUtf8().toStdString());
        m_set.srcFormat = std::max(0, m_cmbSrc->currentIndex());
        m_set.dstFormat = std::max(0, m_cmbDst->currentIndex());
        m_set.srcLatFirst = m_chkSrcLatFirst->isChecked();
        m_set.dstLatFirst = m_chkDstLatFirst->isChecked();
        m_set.skip = m_spinSkip->value();
        CDlgGeodexCvtBase::UpdateData(TRUE);
        m_set.srcSplit = m_strSplitSrc;
        m_set.dstSplit = m_strSplitDst;
    } else {
        m_strSplitSrc = m_set.srcSplit;
        m_strSplitDst = m_set.dstSplit;
        CDlgGeodexCvtBase::UpdateData(FALSE);
        for (int i = 0; i < 14; ++i)
            m_marks[i]->setText(QString::fromUtf8((m_set.*kMarks[i].member).GetString()));
        // Without the blockers a new index would run the handlers in the middle of the load. Their
        // UpdateData(TRUE) would read the check boxes and the skip count, still holding old
        // values, over the ones in m_set about to be shown.
        const QSignalBlocker a(m_cmbSrc), b(m_cmbDst);
        // The clamp keeps a stored number outside the list from clearing the selection. m_set gets
        // the corrected value with the next UpdateData(TRUE), which Convert does first.
        m_cmbSrc->setCurrentIndex(std::clamp(m_set.srcFormat, 0, 2));
        m_cmbDst->setCurrentIndex(std::clamp(m_set.dstFormat, 0, 1));
        m_chkSrcLatFirst->setChecked(m_set.srcLatFirst);
        m_chkDstLatFirst->setChecked(m_set.dstLatFirst);
        m_spinSkip->setValue(m_set.skip);
    }
    return TRUE;
}

void CDlgGeodexFmtCvt::ShowInsertButton()
{
    m_btnInsert->setVisible(m_set.srcFormat == 1);
}

// Puts a line of bare marks on top of the source, "°′″,°′″" with the defaults, for the user to
// fill with numbers. The first UpdateData keeps what was typed so far, which the second would
// otherwise overwrite.
void CDlgGeodexFmtCvt::OnInsertSplit()
{
    UpdateData(TRUE);
    const CString line = m_set.srcDegree + m_set.srcMinute + m_set.srcSecond + m_set.srcSplit + m_set.srcDegree +
                         m_set.srcMinute + m_set.srcSecond + "\r\n";
    m_strSource = line + m_strSource;
    UpdateData(FALSE);
}

BOOL CDlgGeodexFmtCvt::OnCommand(UINT id)
{
    if (id == IDC_INSERT_SPLIT) {
        OnInsertSplit();
        return TRUE;
    }
    return CDlgGeodexCvtBase::OnCommand(id);
}

void CDlgGeodexFmtCvt::Convert()
{
    UpdateData(TRUE);
    if (m_strSource.IsEmpty())
        return;
    CDlgProgress progress("转换中, 请稍后...", this);
    progress.SetAutoStep();
    // The lambda holds references to this dialog and to the local progress, so both must outlive
    // the worker. It posts IDOK as its last step to end DoModal below.
    if (!progress.m_thread.StartThread("CoordFmtConvert", [this, &progress]() -> UINT {
            progress.m_thread.ReportReady();
            SaveSourceText();
            WriteProfile();
            m_strResult = ConvertText(m_set, m_strSource);
            progress.m_thread.OnThreadExit();
            progress.PostCommand(IDOK);
            return 0;
        }))
        return;
    progress.DoModal();
    // Has to stay before UpdateData(FALSE) and before progress goes out of scope: the worker
    // writes m_strResult and still uses progress until it ends.
    progress.m_thread.CloseThread(INFINITE);
    UpdateData(FALSE);
}

// Skips the leading columns, reads two values and assigns them by srcLatFirst. A missing second
// value counts as 0 and the line still gives a point; the skip loop is the one place that refuses
// a line.
bool CDlgGeodexFmtCvt::ParseLine(const SETTINGS& s, std::string_view line, double& lon, double& lat)
{
    size_t pos = 0;
    for (int k = 0; k < s.skip; ++k) {
        const size_t found = Find(line, s.srcSplit, pos);
        if (found == std::string_view::npos)
            return false;
        pos = found + s.srcSplit.str().size();
    }
    double first = 0, second = 0;
    const size_t split = s.srcSplit.str().size();
    if (s.srcFormat == 1) {
        const VALUE a = ReadDms(s, line, pos);
        first = a.value;
        VALUE b;
        // Searching from a.end, behind the minute mark, keeps a separator inside the degrees or
        // minutes from cutting the value in two.
        const size_t sep = Find(line, s.srcSplit, a.end);
        if (sep != std::string_view::npos) {
            b = ReadDms(s, line, sep + split);
            second = b.value;
        }
        // Hemisphere words are looked up from pos, so an S in a skipped name column does not turn
        // the latitude south. The sign is set through fabs, so "-33°30′0″S" stays at -33.5 instead
        // of flipping back; without a south or west word the value keeps its own sign.
        if (a.complete && b.complete) {
            lat = s.srcLatFirst ? first : second;
            lon = s.srcLatFirst ? second : first;
            // The marks count from the first value on, also right behind it.
            if (Find(line, s.srcSouth, pos) != std::string_view::npos)
                lat = -std::fabs(lat);
            if (Find(line, s.srcWest, pos) != std::string_view::npos)
                lon = -std::fabs(lon);
            return true;
        }
    } else if (s.srcFormat == 2) {
        const VALUE a = ReadDffmm(line, pos);
        first = a.value;
        const size_t sep = Find(line, s.srcSplit, a.end);
        if (sep != std::string_view::npos)
            second = ReadDffmm(line, sep + split).value;
    } else {
        first = LeadingNumberOr0(line.substr(pos));
        const size_t sep = Find(line, s.srcSplit, pos);
        if (sep != std::string_view::npos)
            second = LeadingNumberOr0(line.substr(sep + split));
    }
    // Reached by the other two formats, and by degrees-minutes-seconds lines where a value lacks a
    // mark; those pass on what was read.
    lat = s.srcLatFirst ? first : second;
    lon = s.srcLatFirst ? second : first;
    return true;
}

// Builds number and mark three times, then the word, so 120.3959888889 as a longitude becomes
// "120°23′45.56″东经" with the default marks. %g prints six significant digits, which hides the
// noise of the float seconds and drops trailing zeros.
CString CDlgGeodexFmtCvt::FormatDfm(const SETTINGS& s, double value, bool latitude)
{
    int degrees = 0, minutes = 0;
    float seconds = 0;
    DecimalToDFM(value, degrees, minutes, seconds);
    // The magnitude: the word gives the side.
    CString text;
    text.Format("%d%s%d%s%g%s", degrees, s.dstDegree.GetString(), minutes, s.dstMinute.GetString(), double(seconds),
                s.dstSecond.GetString());
    if (latitude)
        text += value > 0 ? s.dstNorth : s.dstSouth;
    else
        text += value > 0 ? s.dstEast : s.dstWest;
    return text;
}

// Empty lines and lines ParseLine refuses leave no trace in the result, so its line numbers can
// differ from those of the source.
CString CDlgGeodexFmtCvt::ConvertText(const SETTINGS& s, const CString& source)
{
    std::string out;
    ForEachLine(source.str(), [&](std::string_view line, int) {
        double lon = 0, lat = 0;
        if (!line.empty() && ParseLine(s, line, lon, lat))
            AppendValue(out, s, lon, lat);
        return true;
    });
    return CString(out);
}
