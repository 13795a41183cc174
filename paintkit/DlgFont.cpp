/*
 * Edits a font value held by the sample control, with no copy kept for undo. DoModal first loads
 * the fields from the sample and only then runs the event loop. From there a change in a field
 * goes through its handler into the sample, while a new colour arrives as a window message in
 * event. OK reads the fields once more and rebuilds the font. Cancel leaves the edits made so far
 * in the sample, so a caller must go by the result of DoModal.
 */
#include "paintkit/DlgFont.h"

#include "basekit/CmbFont.h"
#include "win/WindowMessage.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// The size field: any positive size may be typed; the arrows stay within
// 1 to 10000.
class SizeSpinBox : public QSpinBox {
public:
    using QSpinBox::QSpinBox;
    void stepBy(int steps) override
    {
        // A typed size above the limit comes back into range at the first step: 20000 and one step
        // down gives 19999, which is clamped to 10000.
        const int next = std::clamp(value() + steps, CDlgFont::MIN_SIZE, CDlgFont::MAX_SIZE);
        setValue(next);
    }
};

} // namespace

// An id other than IDD_SHORT gives the full dialog. The arrangement starts at -1, which
// ApplyArrangement takes as no choice.
CDlgFont::CDlgFont(UINT templateId, QWidget* parent)
    : QDialog(parent),
      m_stcColor(this, IDC_COLOR),
      m_stcSample(this, IDC_SAMPLE),
      m_strFace("宋体"),
      m_nArrangement(-1),
      m_nTemplate(templateId == IDD_SHORT ? IDD_SHORT : IDD)
{
    setObjectName(QString::number(m_nTemplate));
    setWindowTitle(QString::fromUtf8("字体"));

    m_pFace = new CCmbFont(this);
    m_pFace->setObjectName(QString::number(IDC_FACE));
    m_pFace->setEditable(true);

    m_pSize = new SizeSpinBox(this);
    m_pSize->setObjectName(QString::number(IDC_SIZE));
    // A size of 0 or less would make no font and draw nothing.
    m_pSize->setRange(MIN_SIZE, std::numeric_limits<int>::max());

    m_stcColor.setMinimumSize(40, 20);
    m_stcSample.setMinimumSize(200, 80);

    auto* form = new QFormLayout;
    form->addRow(QString::fromUtf8("颜色"), &m_stcColor);
    form->addRow(QString::fromUtf8("字体名"), m_pFace);
    form->addRow(QString::fromUtf8("大小"), m_pSize);
    // In the short dialog both combo boxes stay null; later code tests the pointers, not the
    // template id.
    if (m_nTemplate == IDD) {
        m_pAlignment = new QComboBox(this);
        m_pAlignment->setObjectName(QString::number(IDC_ALIGNMENT));
        form->addRow(QString::fromUtf8("对齐方式"), m_pAlignment);
        m_pArrangement = new QComboBox(this);
        m_pArrangement->setObjectName(QString::number(IDC_ARRANGEMENT));
        form->addRow(QString::fromUtf8("排列方式"), m_pArrangement);
    }

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CDlgFont::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CDlgFont::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(&m_stcSample, 1);
    layout->addWidget(buttons);
}

// Changes the vertical bit alone: flags 4 with arrangement 1 become 6, and 6 with arrangement 0
// goes back to 4. Another index, such as the -1 of a combo box with no selection, returns the
// flags as they came.
int CDlgFont::ApplyArrangement(int formatFlags, int arrangement)
{
    const int vertical = Gdiplus::StringFormatFlagsDirectionVertical;
    if (arrangement == 1)
        return formatFlags | vertical;
    if (arrangement == 0)
        return formatFlags & ~vertical;
    return formatFlags;
}

// Runs once per DoModal, so perhaps again on the same object. By then the handlers are connected,
// and the signal blockers keep the loading of a field from writing back to the sample.
void CDlgFont::OnInitDialog()
{
    m_strFace = static_cast<const char*>(m_stcSample.m_strFace);
    m_stcColor.SetColor(m_stcSample.m_color);
    m_stcSample.CreateFontA();
    {
        const QSignalBlocker block(m_pFace);
        // The value's own face name, also a Windows face that maps to another
        // installed face: OK must not rename it.
        m_pFace->setEditText(QString::fromUtf8(m_strFace.GetString()));
    }
    {
        const QSignalBlocker block(m_pSize);
        // A stored size below 1 shows as 1, the low end of the range; the sample keeps its own
        // number until the field changes or OK is pressed.
        m_pSize->setValue(m_stcSample.m_nSize);
    }
    if (m_pAlignment) {
        const QSignalBlocker block(m_pAlignment);
        // Without this a second run would append the same entries again.
        m_pAlignment->clear();
        m_pAlignment->addItems({QString::fromUtf8("左对齐"), QString::fromUtf8("居中"), QString::fromUtf8("右对齐")});
        m_pAlignment->setCurrentIndex(m_stcSample.m_nAlignment);
    }
    if (m_pArrangement) {
        const QSignalBlocker block(m_pArrangement);
        m_pArrangement->clear();
        m_pArrangement->addItems({QString::fromUtf8("横向"), QString::fromUtf8("纵向")});
        m_nArrangement = (m_stcSample.m_nFormatFlags & Gdiplus::StringFormatFlagsDirectionVertical) ? 1 : 0;
        m_pArrangement->setCurrentIndex(m_nArrangement);
    }
    // The unique flag keeps repeated runs from connecting a handler twice.
    connect(m_pFace, &QComboBox::currentTextChanged, this, &CDlgFont::OnFaceChanged, Qt::UniqueConnection);
    connect(m_pSize, &QSpinBox::valueChanged, this, &CDlgFont::OnSizeChanged, Qt::UniqueConnection);
    if (m_pAlignment)
        connect(m_pAlignment, &QComboBox::currentIndexChanged, this, &CDlgFont::OnAlignmentChanged,
                Qt::UniqueConnection);
    if (m_pArrangement)
        connect(m_pArrangement, &QComboBox::currentIndexChanged, this, &CDlgFont::OnArrangementChanged,
                Qt::UniqueConnection);
}

int CDlgFont::DoModal()
{
    OnInitDialog();
    return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

void CDlgFont::RemakeSample()
{
    m_stcSample.CreateFontA();
    m_stcSample.update();
}

void CDlgFont::OnFaceChanged(const QString& face)
{
    m_strFace = CString(face.toUtf8().toStdString());
    m_stcSample.SetName(m_strFace);
}

void CDlgFont::OnSizeChanged()
{
    m_stcSample.m_nSize = m_pSize->value();
    RemakeSample();
}

void CDlgFont::OnAlignmentChanged()
{
    // An index of -1 means nothing is selected, and the old alignment stays.
    if (m_pAlignment->currentIndex() >= 0)
        m_stcSample.m_nAlignment = m_pAlignment->currentIndex();
    RemakeSample();
}

void CDlgFont::OnArrangementChanged()
{
    m_nArrangement = m_pArrangement->currentIndex();
    m_stcSample.m_nFormatFlags = ApplyArrangement(m_stcSample.m_nFormatFlags, m_nArrangement);
    RemakeSample();
}

bool CDlgFont::event(QEvent* event)
{
    if (const CWindowMessageEvent* msg = AsWindowMessage(event)) {
        if (msg->m_message == WM_PICKER_CHANGED && msg->m_wParam == IDC_COLOR) {
            m_stcSample.m_color = m_stcColor.m_color;
            RemakeSample();
        }
        // A window message counts as handled even when it is not the colour change; only other
        // events go on to QDialog.
        return true;
    }
    return QDialog::event(event);
}

void CDlgFont::accept()
{
    // The fields as they read now, also a size still being typed.
    m_pSize->interpretText();
    OnFaceChanged(m_pFace->currentText());
    m_stcSample.m_nSize = m_pSize->value();
    if (m_pAlignment && m_pAlignment->currentIndex() >= 0)
        m_stcSample.m_nAlignment = m_pAlignment->currentIndex();
    if (m_pArrangement) {
        m_nArrangement = m_pArrangement->currentIndex();
        m_stcSample.m_nFormatFlags = ApplyArrangement(m_stcSample.m_nFormatFlags, m_nArrangement);
    }
    // The fields were written straight to the sample above, so its font has to be rebuilt before
    // the caller uses it.
    m_stcSample.CreateFontA();
    QDialog::accept();
}
