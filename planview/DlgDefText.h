/*
 * Declares the text label defaults dialog, including a working copy of the font.
 */
#pragma once
// The default name, text, pin and font of new text labels.

#include "paintkit/GdiFont.h"
#include "planview/DlgDefLines.h"

class CCmbThumbpinImages;
class CStcFont;

class CDlgDefText : public CDlgDefBase {
    Q_OBJECT
public:
    static constexpr UINT IDD = 293;
    explicit CDlgDefText(QWidget* parent = nullptr);

    CString m_strName;
    CString m_strText;
    int m_nThumbSize;
    int m_nThumbType;
    // Holds the loaded font until OK, when TakeFields replaces it with the one in m_stcFont;
    // WriteKeys stores this copy.
    CGdiFont m_font;
    CStcFont* m_stcFont;

protected:
    BOOL OnInitDialog() override;
    bool TakeFields() override;
    void WriteKeys() override;

private:
    QLineEdit* m_name;
    QLineEdit* m_text;
    QComboBox* m_size;
    CCmbThumbpinImages* m_thumb;
};
