#pragma once
// CDlgGeodexCvtBase: the base of the two coordinate tools: the source pane
// (1317, menu "导入"), the result pane (1318, menu "另存为"), the separators,
// the conversion (1314) and the batch conversion of a whole file (1316).
// The source text is kept between runs in "cvt<template id>.in" in the cache
// folder: an archive holding the text as one archive string.
//
// The texts live in the members; UpdateData moves them between the members
// and the controls. Line breaks in the members are CR LF.

#include "basekit/DialogEx.h"
#include "win/String.h"

#include <string_view>

class CEditEx;
class QGridLayout;
class QLineEdit;
class QPushButton;

class CDlgGeodexCvtBase : public CDialogEx {
    Q_OBJECT
public:
    enum : UINT {
        IDC_RESULT = 1318,
        IDC_SOURCE = 1317,
        IDC_SPLIT_SRC = 1322,
        IDC_SPLIT_DST = 1325,
        IDC_CONVERT = 1314,
        IDC_FILE_CONVERT = 1316,
        IDC_HELP = 999,
        ID_IMPORT = 57601,
        ID_SAVE_AS = 57603,
    };

    CDlgGeodexCvtBase(UINT templateId, UINT helpId, QWidget* parent);
    ~CDlgGeodexCvtBase() override;

    // Runs the conversion of the source text into the result text.
    virtual void Convert() = 0;

    // TRUE: the controls into the members; FALSE: the members into the controls.
    virtual BOOL UpdateData(BOOL save = TRUE);
    BOOL OnCommand(UINT id) override;

    // The source-text file of a tool, and its two halves: FALSE (text
    // unchanged) when the file is missing or damaged.
    static CString SourceFilePath(UINT templateId);
    static BOOL ReadSourceFile(const char* path, CString& text);
    static BOOL WriteSourceFile(const char* path, const CString& text);
    // The text of an archive holding one archive string (code page 936).
    static BOOL ReadSourceBytes(std::string_view bytes, CString& text);

    // "导入", "另存为" and the batch conversion (button 1316).
    void OnImport();
    void OnSaveAs();
    void OnFileConvert();
    // Writes the result text as the extension asks: txt and csv the text,
    // kcd the points of its "x,y,z" lines. FALSE, after telling the user,
    // when nothing was written.
    BOOL SaveResult(const char* path);

    CString m_strResult;
    CString m_strSource;
    CString m_strSplitSrc;
    CString m_strSplitDst;

protected:
    // The tool's settings go into this grid, above the panes.
    QGridLayout* SettingsGrid() const { return m_settings; }
    // A line edit in the system fixed font, named after its id.
    QLineEdit* AddFixedEdit(UINT id);
    QPushButton* AddButton(UINT id, const char* text);
    // Whether the save-as filter offers the coordinate archive.
    virtual bool OffersKcd() const { return false; }
    // The "cvt%d.in" text replaces the default when it reads.
    void LoadSourceText();
    void SaveSourceText() const;
    // Tells the user; shared by the tools.
    static void Tell(const char* fmt, const char* path);

    // Set by a Convert that has told the user why its result is empty.
    bool m_bToldUser = false;

    CEditEx* m_editResult;
    CEditEx* m_editSource;
    QLineEdit* m_editSplitSrc;
    QLineEdit* m_editSplitDst = nullptr; // only the format tool has one
    UINT m_nHelpId;

private:
    QGridLayout* m_settings;
};
