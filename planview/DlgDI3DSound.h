#pragma once
// The sound point property dialog: its mono WAV file.

#include "planview/DlgDIBase.h"

#include <functional>

class CDlgDI3DSound : public CDlgDIBase {
    Q_OBJECT
public:
    static constexpr UINT IDD = 253;
    static constexpr UINT IDC_SOUND = 1033;
    CDlgDI3DSound(CDI_Base* item, QWidget* parent);
    BOOL OnCommand(UINT id) override;
    void OnSound();

    // Asks for the sound file (start: the last one); empty for Cancel. Tests
    // put an answerer here; an empty one restores the dialog.
    using FileAsker = std::function<CString(const CString& start)>;
    static FileAsker SetFileAsker(FileAsker asker);

protected:
    void ShowFields() override;
};
