#pragma once
// CFileDialogEx: the program's file dialog: Qt's own (non-native) file dialog
// with the controls of a child template added below its own, each named
// after its control id. Filters are given in the Windows form
// ("text|*.a;*.b|text|*.c||").

#include "win/String.h"

#include <QFileDialog>

#include <vector>

class QCheckBox;
class QKeyEvent;
class QShowEvent;

class CFileDialogEx : public QFileDialog {
public:
    // templateId 0: no child controls. fileName is shown without its
    // extension; flags are kept for the callers (6: overwrite prompt, hide
    // read-only).
    CFileDialogEx(unsigned templateId, int open, const char* defaultExt, const char* fileName, unsigned long flags,
                  const char* filter, QWidget* parent = nullptr);
    CFileDialogEx(const char* templateName, int open, const char* defaultExt, const char* fileName, unsigned long flags,
                  const char* filter, QWidget* parent = nullptr);
    ~CFileDialogEx() override;

    // The pattern of the selected filter without its leading "*."
    // ("kml;*.kmz" for "*.kml;*.kmz").
    CString GetCurrentExt() const;
    CString GetPathName() const;
    // The name the dialog starts with.
    CString InitialName() const { return m_strInitialName; }

    // The choice to open the written file afterwards, per template ("FDO%d").
    int m_bAutoOpen = 0;

    // OK: through OnFileNameOK.
    void accept() override;

    // The help topic of the dialog (0: none); button 999 and F1 ask the
    // program's help for it.
    UINT m_nHelpId = 0;
    static constexpr UINT ID_HELP_BUTTON = 999;

protected:
    // OK: the controls' values are taken and stored; false keeps the dialog open.
    virtual bool OnFileNameOK();

    // A row below the dialog's own controls.
    void AddRow(QWidget* label, QWidget* field);
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Runs once, when the dialog first shows (after the caller set its fields).
    virtual void OnInitDialog() {}
    // Shows the dialog's help topic; false when there is none to show.
    bool ShowHelp() const;

    // The filter whose Qt text is shown, as the Windows pattern.
    CString PatternOf(const QString& qtFilter) const;

    unsigned m_nTemplate = 0;
    int m_bOpen = 1;
    CString m_strInitialName;
    QCheckBox* m_checkAutoOpen = nullptr; // 1224, where the template has it
    class QPushButton* m_help = nullptr;  // 999, where there is a template

private:
    void Init(unsigned templateId, int open, const char* defaultExt, const char* fileName, const char* filter);
    std::vector<std::pair<QString, CString>> m_filters; // Qt text, pattern
    bool m_initDone = false;
};
