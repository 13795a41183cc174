#pragma once
// CFileDialogDem: the file dialog of the coordinate and elevation exports and
// imports (template 267). The projection choice is remembered per direction
// ("FDEMPRJE" saving, "FDEMPRJI" opening) and handed back unchanged.

#include "transfile/FileDialogEx.h"

#include <memory>

class CFileDialogDem : public CFileDialogEx {
public:
    CFileDialogDem(int open, const char* defaultExt, const char* fileName, unsigned long flags, const char* filter,
                   QWidget* parent = nullptr);

    // Runs the dialog (flags 6); the confirmed dialog for the caller to
    // read, or null when cancelled.
    static std::unique_ptr<CFileDialogDem> Create(int open, const char* defaultExt, const char* fileName,
                                                  const char* filter, QWidget* parent = nullptr);

    int m_nProjection = 0;

protected:
    bool OnFileNameOK() override;

private:
    const char* ProjectionKey() const { return m_bOpen ? "FDEMPRJI" : "FDEMPRJE"; }
};
