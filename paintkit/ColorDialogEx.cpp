/*
 * Lets the user pick a colour with an alpha value, by combining an embedded QColorDialog with four
 * number fields and a preview. The four byte members hold the current choice, and GetColor packs
 * them. Both ways of editing meet in OnFieldChanged: a palette change is first written into the
 * fields, which are then read back into the bytes, the preview and the palette. m_bSyncing stops
 * the two sides from triggering each other without end.
 */
#include "paintkit/ColorDialogEx.h"

#include "paintkit/StcColor.h"

#include <QColorDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

// The top byte of the initial colour is taken as alpha. A plain RGB() value has 0 there and so
// opens as fully transparent.
CColorDialogEx::CColorDialogEx(COLORREF initial, DWORD flags, QWidget* parent)
    : QDialog(parent),
      m_nAlpha(BYTE(initial >> 24)),
      m_nRed(GetRValue(initial)),
      m_nGreen(GetGValue(initial)),
      m_nBlue(GetBValue(initial)),
      m_dwFlags(flags | CC_FULLOPEN)
{
    setObjectName("CColorDialogEx");
    setWindowTitle(QString::fromUtf8("颜色"));

    // The full form: basic and custom colours and the colour field.
    m_pPalette = new QColorDialog(this);
    // A QColorDialog is a window by default; as a plain widget it can sit in this dialog's layout.
    // A native dialog could not be embedded, and the buttons below replace its own.
    m_pPalette->setWindowFlags(Qt::Widget);
    m_pPalette->setOptions(QColorDialog::NoButtons | QColorDialog::DontUseNativeDialog);
    m_pPalette->setCurrentColor(QColor(m_nRed, m_nGreen, m_nBlue));

    auto* fields = new QGridLayout;
    fields->addWidget(new QLabel(QString::fromUtf8("红(&R):"), this), 0, 0);
    m_pRed = AddField(IDC_RED, m_nRed);
    fields->addWidget(m_pRed, 0, 1);
    fields->addWidget(new QLabel(QString::fromUtf8("绿(&G):"), this), 1, 0);
    m_pGreen = AddField(IDC_GREEN, m_nGreen);
    fields->addWidget(m_pGreen, 1, 1);
    fields->addWidget(new QLabel(QString::fromUtf8("蓝(&U):"), this), 2, 0);
    m_pBlue = AddField(IDC_BLUE, m_nBlue);
    fields->addWidget(m_pBlue, 2, 1);
    fields->addWidget(new QLabel(QString::fromUtf8("透明度"), this), 3, 0);
    m_pAlpha = AddField(IDC_ALPHA, m_nAlpha);
    fields->addWidget(m_pAlpha, 3, 1);

    auto* previewLabel = new QLabel(QString::fromUtf8("透明效果"), this);
    previewLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    fields->addWidget(previewLabel, 0, 2, 4, 1);
    m_pPreview = new CStcColor(this);
    m_pPreview->setObjectName("preview");
    m_pPreview->SetClickable(false);
    m_pPreview->setMinimumSize(60, 60);
    m_pPreview->SetColor(Gdiplus::Color(m_nAlpha, m_nRed, m_nGreen, m_nBlue));
    fields->addWidget(m_pPreview, 0, 3, 4, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CColorDialogEx::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CColorDialogEx::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pPalette);
    layout->addLayout(fields);
    layout->addWidget(buttons);

    // Connected last, because the handler uses all four fields and the preview, which must exist
    // by then.
    connect(m_pPalette, &QColorDialog::currentColorChanged, this, &CColorDialogEx::OnPaletteChanged);
}

QSpinBox* CColorDialogEx::AddField(UINT id, BYTE value)
{
    auto* field = new QSpinBox(this);
    field->setObjectName(QString::number(id));
    // This range keeps the casts to BYTE free of loss. The value is set before the signal is
    // connected, so building one field does not run OnFieldChanged while others are still missing.
    field->setRange(0, 255);
    field->setValue(value);
    connect(field, &QSpinBox::valueChanged, this, &CColorDialogEx::OnFieldChanged);
    return field;
}

int CColorDialogEx::DoModal() { return exec() == QDialog::Accepted ? IDOK : IDCANCEL; }

DWORD CColorDialogEx::GetColor() const
{
    // Alpha 0x80, red 0x10, green 0x20 and blue 0x30 give 0x80302010: RGB() puts red in the low
    // byte. The ARGB form of the same colour is 0x80102030, so the two must be converted, not
    // cast.
    return (DWORD(m_nAlpha) << 24) | RGB(m_nRed, m_nGreen, m_nBlue);
}

DWORD CColorDialogEx::FromArgb(ARGB argb)
{
    const Gdiplus::Color c(argb);
    return (DWORD(c.GetA()) << 24) | RGB(c.GetR(), c.GetG(), c.GetB());
}

ARGB CColorDialogEx::ToArgb(DWORD color)
{
    return Gdiplus::Color(BYTE(color >> 24), GetRValue(color), GetGValue(color), GetBValue(color)).GetValue();
}

void CColorDialogEx::OnFieldChanged()
{
    if (m_bSyncing)
        return;
    m_nRed = BYTE(m_pRed->value());
    m_nGreen = BYTE(m_pGreen->value());
    m_nBlue = BYTE(m_pBlue->value());
    m_nAlpha = BYTE(m_pAlpha->value());
    m_pPreview->SetColor(Gdiplus::Color(m_nAlpha, m_nRed, m_nGreen, m_nBlue));
    m_bSyncing = true;
    m_pPalette->setCurrentColor(QColor(m_nRed, m_nGreen, m_nBlue));
    m_bSyncing = false;
}

void CColorDialogEx::OnPaletteChanged(const QColor& color)
{
    if (m_bSyncing)
        return;
    // Each setValue signals at once. Without the flag, the first would mix the new red with the
    // old green and blue and push that back to the palette.
    m_bSyncing = true;
    m_pRed->setValue(color.red());
    m_pGreen->setValue(color.green());
    m_pBlue->setValue(color.blue());
    m_bSyncing = false;
    // Must follow the clearing of the flag, or it would return at once. Alpha comes from its own
    // field and is unchanged.
    OnFieldChanged();
}

void CColorDialogEx::accept()
{
    // A value still being typed counts as it reads.
    m_pRed->interpretText();
    m_pGreen->interpretText();
    m_pBlue->interpretText();
    m_pAlpha->interpretText();
    OnFieldChanged();
    QDialog::accept();
}
