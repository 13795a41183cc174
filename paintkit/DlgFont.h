#pragma once
// The font dialog: dialog 220 "字体" (colour, face, size, alignment,
// arrangement, sample) or 221 (the same without alignment and arrangement).
// Every change shows at once in the sample; OK leaves the chosen value in
// m_stcSample.

#include "paintkit/StcColor.h"
#include "paintkit/StcFont.h"
#include "win/MessageBox.h"
#include "win/String.h"

#include <QDialog>

class CCmbFont;
class QComboBox;
class QSpinBox;

class CDlgFont : public QDialog {
    Q_OBJECT
public:
    static constexpr UINT IDD = 220;
    static constexpr UINT IDD_SHORT = 221;
    static constexpr UINT IDC_COLOR = 1507;
    static constexpr UINT IDC_FACE = 1211;
    static constexpr UINT IDC_SAMPLE = 1515;
    static constexpr UINT IDC_SIZE = 1352;
    static constexpr UINT IDC_ALIGNMENT = 1200;
    static constexpr UINT IDC_ARRANGEMENT = 1207;
    static constexpr int MIN_SIZE = 1;
    static constexpr int MAX_SIZE = 10000;

    explicit CDlgFont(UINT templateId = IDD, QWidget* parent = nullptr);

    // Loads the fields from the sample's value, then runs the dialog.
    int DoModal();
    UINT GetTemplateId() const { return m_nTemplate; }

    // The arrangement index applied to format flags: 1 sets the vertical flag 2, 0 clears it.
    static int ApplyArrangement(int formatFlags, int arrangement);

    CStcColor m_stcColor;
    CStcFont m_stcSample;
    CString m_strFace;
    int m_nArrangement;

protected:
    bool event(QEvent* event) override;
    void accept() override;

private:
    void OnInitDialog();
    void OnFaceChanged(const QString& face);
    void OnSizeChanged();
    void OnAlignmentChanged();
    void OnArrangementChanged();
    void RemakeSample();

    UINT m_nTemplate;
    CCmbFont* m_pFace;
    QSpinBox* m_pSize;
    QComboBox* m_pAlignment = nullptr;
    QComboBox* m_pArrangement = nullptr;
};
