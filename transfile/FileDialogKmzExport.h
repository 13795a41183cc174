#pragma once
// CFileDialogKmzExport: the KML/KMZ export's save dialog (template 217) with
// the item type to write (combo 1209 "导出类型"), offered for KML files.

#include "transfile/FileDialogEx.h"

#include <memory>

class QComboBox;

class CFileDialogKmzExport : public CFileDialogEx {
public:
    CFileDialogKmzExport(const char* defaultExt, const char* fileName, const char* filter, QWidget* parent = nullptr);

    // Runs the save dialog (flags 6) with the filter's rows for the file name
    // first; the confirmed dialog, or null when cancelled.
    static std::unique_ptr<CFileDialogKmzExport> Create(const char* defaultExt, const char* fileName,
                                                        const char* filter, QWidget* parent = nullptr);

    int m_nExportType = 0; // 0 "地标(点)", 1 "线条"; profile "option"/"kmzexport"

protected:
    bool OnFileNameOK() override;

private:
    void ApplyType();

    QComboBox* m_combo = nullptr;
};
