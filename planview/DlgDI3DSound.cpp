/*
 * Lets the user choose a WAV file for a C3DSound item and accepts it only with one channel.
 * OnSound() does the whole job: it asks for a path, checks the format, stores the path in the item
 * and loads it. ShowFields() then puts the path on the button, and the base class marks the item
 * as modified and repaints.
 */
#include "planview/DlgDI3DSound.h"

#include "basekit/AppProfile.h"
#include "basekit/WaveFile.h"
#include "planview/3DSound.h"
#include "planview/DialogControls.h"

#include <QFileDialog>
#include <QFormLayout>
#include <QPushButton>

using namespace planview_dlg;

namespace {
CDlgDI3DSound::FileAsker& FileAskerSlot()
{
    static CDlgDI3DSound::FileAsker asker;
    return asker;
}
} // namespace

CDlgDI3DSound::FileAsker CDlgDI3DSound::SetFileAsker(FileAsker asker)
{
    FileAsker previous = std::move(FileAskerSlot());
    FileAskerSlot() = std::move(asker);
    return previous;
}

CDlgDI3DSound::CDlgDI3DSound(CDI_Base* item, QWidget* parent) : CDlgDIBase(IDD, item, parent)
{
    // The base class stores the window position under this key, so it must be set before the
    // dialog opens.
    m_strKey = "3dsound";
    setWindowTitle(Q("详细设置"));
    m_form->addRow(MakeButton(this, this, IDC_SOUND, "声音..."));
    AddButtons();
}

// An item of another kind, or one with no file yet, gives the neutral caption.
void CDlgDI3DSound::ShowFields()
{
    auto* sound = dynamic_cast<C3DSound*>(m_pItem);
    auto* button = findChild<QPushButton*>(ControlName(IDC_SOUND));
    button->setText(sound && !sound->m_strWave.IsEmpty() ? Q(sound->m_strWave) : Q("声音..."));
}

BOOL CDlgDI3DSound::OnCommand(UINT id)
{
    if (id == IDC_SOUND) {
        OnSound();
        return TRUE;
    }
    return CDlgDIBase::OnCommand(id);
}

void CDlgDI3DSound::OnSound()
{
    auto* sound = dynamic_cast<C3DSound*>(m_pItem);
    if (!sound)
        return;
    const auto profile = OpenAppProfile();
    // The file chosen last, in whichever sound item, is suggested first; the item's own file is
    // used if none is remembered.
    const CString start(profile->value(QStringLiteral("recent/sound"), Q(sound->m_strWave)).toString().toUtf8().constData());
    CString path;
    if (FileAskerSlot()) {
        path = FileAskerSlot()(start);
    } else {
        QFileDialog dlg(this);
        dlg.setOption(QFileDialog::DontUseNativeDialog);
        dlg.setFileMode(QFileDialog::ExistingFile);
        dlg.setDefaultSuffix(QStringLiteral("wav"));
        dlg.setNameFilter(Q("声音文件 (*.wav)"));
        if (!start.IsEmpty())
            dlg.selectFile(Q(start));
        if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty())
            path = dlg.selectedFiles().first().toUtf8().constData();
    }
    if (path.IsEmpty())
        return;
    CWaveFile wave;
    // GetFormat() is tested for null before its channel count is read. A refused file changes
    // neither the item nor the remembered path.
    if (!wave.Open(path) || !wave.GetFormat() || wave.GetFormat()->nChannels != 1) {
        AfxMessageBox("请选用单声道的声音!");
        return;
    }
    // The file was opened just to look at its format, and is closed before the item loads it.
    wave.Close();
    profile->setValue(QStringLiteral("recent/sound"), Q(path));
    sound->m_strWave = path;
    sound->LoadWave();
    ShowFields();
    Refresh();
}
