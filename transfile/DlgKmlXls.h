#pragma once
// CDlgKmlXls (dialog 312, "KML、XLS转换编辑"): a table of places read from a
// workbook or a CSV file, saved as KML landmarks, a line or a polygon.

#include "basekit/DialogEx.h"
#include "win/String.h"

class CLCKmlXls;
class QComboBox;
class QPushButton;

// Runs the editor modally.
void KmlXlsCvt();

class CDlgKmlXls : public CDialogEx {
public:
    static constexpr UINT IDD = 312;
    static constexpr UINT HELP_ID = 10114;

    explicit CDlgKmlXls(QWidget* parent = nullptr);
    ~CDlgKmlXls() override;

    BOOL OnCommand(UINT id) override;

    CLCKmlXls* List() const { return m_list; }
    // Reads a file by its extension (.xls, .xlsx or .csv); the save button
    // follows whether rows came in.
    void ReadFile(const char* path);
    // Writes the KML of the chosen type to path (the part of 保存 after its
    // file dialog).
    void SaveTo(const char* path);
    // The remembered path: the file's path without its extension.
    static CString PathWithoutExtension(const char* path);

protected:
    void done(int result) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    CLCKmlXls* m_list = nullptr;
    QComboBox* m_type = nullptr;
    QPushButton* m_save = nullptr;
};
