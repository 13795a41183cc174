#pragma once
// CDlgDIBase: the base of the item property dialogs. The dialogs change their
// item in place and live: each change reaches the item at once, marks it
// modified and repaints the 2D map and the parent. Cancel gives the item back
// as it was when the dialog opened; OK keeps the changes. The window keeps
// its position per dialog.

#include "basekit/DialogEx.h"
#include "gdiplus/GdiplusTypes.h"
#include "win/Collections.h"
#include "win/Rect.h"

class CDI_Base;
class CStcColor;
class QCheckBox;
class QComboBox;
class QFormLayout;
class QLineEdit;
class QBoxLayout;

namespace geodex {
class CDataExchange;
}

class CDlgDIBase : public CDialogEx {
    Q_OBJECT
public:
    static constexpr const char* PROFILE_SECTION = "recent";
    static constexpr UINT IDC_NAME = 1339;
    static constexpr UINT IDC_ZOOM_FROM = 1362;
    static constexpr UINT IDC_ZOOM_TO = 1363;
    static constexpr UINT IDC_DEFAULTS = 3;

    CDlgDIBase(UINT id, CDI_Base* item, QWidget* parent);
    ~CDlgDIBase() override;

    // WM_USER+4 of the pickers (wParam their id) and of the geometric
    // construction (0). The base does nothing.
    virtual LRESULT OnPickerChanged(WPARAM id, LPARAM);
    // Modified flag set, the 2D map and the parent repainted.
    void Refresh();
    void SetIcon(int type);
    // A field changed: takes the fields and refreshes; the dialogs add
    // what a field needs beyond that.
    virtual void OnFieldChanged(UINT id);
    // Where a dialog of that size opens: the stored point when both
    // coordinates are above 0 and it fits the work area, else (-1, -1) for
    // the centre.
    static CPoint FitPosition(CPoint stored, QSize dialog, QSize workArea);

    CString m_strKey;
    QWidget* m_pParent;
    CDI_Base* m_pItem;

protected:
    BOOL OnInitDialog() override;
    // OK takes the fields first and stays open when one does not parse.
    void OnOK() override;
    void done(int result) override;
    bool event(QEvent* event) override;
    // Takes name, zoom range and then the dialog's own fields; false at the
    // first that does not parse (the user told).
    bool TakeAll();
    virtual bool TakeFields(geodex::CDataExchange&) { return true; }
    virtual void ShowFields() {}

    // Controls in the form; a change of each goes to OnFieldChanged.
    QLineEdit* AddEdit(UINT id, const char* label);
    QComboBox* AddWidthCombo(UINT id, const char* label);
    QCheckBox* AddCheck(UINT id, const char* text);
    CStcColor* AddColor(UINT id, const char* label, Gdiplus::Color color);
    QLineEdit* Edit(UINT id) const;
    QComboBox* Combo(UINT id) const;
    QCheckBox* Check(UINT id) const;
    // The OK and Cancel row; the dialogs call it last.
    void AddButtons();

    QBoxLayout* m_top;   // the form and what the dialogs put beside it
    QFormLayout* m_form;

private:
    // The item as it was when the dialog opened.
    CByteArray m_record;
    CString m_strWasName;
    float m_fWasZoom[2] = {0, 0};
    int m_bWasModified = 0;
    bool m_bInit = false;
};

// CDlgDICommon: a name and a zoom range outside an item.
class CDlgDICommon : public CDialogEx {
    Q_OBJECT
public:
    static constexpr UINT IDD = 209;
    explicit CDlgDICommon(QWidget* parent = nullptr);

    CString m_strName;
    float m_fZoomFrom = 0;
    float m_fZoomTo = 0;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
};
