#pragma once
// CFileDialogKmzImport: the import dialog's file dialog (template 268) with
// the import-type choice (combo 1216 under "打开方式") and the option button
// 1332 that opens the settings of the selected kind.

#include "transfile/FileDialogEx.h"

#include "planview/ChildView.h"

class QComboBox;
class QPushButton;

class CFileDialogKmzImport : public CFileDialogEx {
public:
    CFileDialogKmzImport(int open, const char* defaultExt, const char* fileName, unsigned long flags, const char* filter,
                         QWidget* parent = nullptr);

    // The choices for the selected filter pattern (as GetCurrentExt gives it)
    // in a view of that type; the stored type is kept when it is one of them,
    // else 0.
    struct TYPE_RULE {
        QStringList entries;
        bool comboEnabled = false;
        bool optionEnabled = false;
        int type = 0;
    };
    static TYPE_RULE TypeRule(const CString& pattern, int viewType, int storedType);
    // The path to open: a name typed without an extension takes the
    // remembered one; any other keeps its own.
    static CString ChosenPath(const CString& path, const CString& rememberedExt);

    int m_nImportType = 0; // profile "option"/"kmzim_type"
    CString m_strRememberedExt;

protected:
    bool OnFileNameOK() override;

private:
    void ApplyRules();
    void OnOption();

    QComboBox* m_combo = nullptr;
    QPushButton* m_option = nullptr;
};
