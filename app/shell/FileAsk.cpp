/*
 * Asks for a path through the answerer, if one is set, and otherwise through a modal file dialog.
 */
#include "app/shell/FileAsk.h"

#include "transfile/FileDialogEx.h"

namespace {
FILE_ASK_ANSWERER& Answerer()
{
    static FILE_ASK_ANSWERER answerer;
    return answerer;
}
} // namespace

FILE_ASK_ANSWERER SetFileAskAnswerer(FILE_ASK_ANSWERER answerer)
{
    // The previous answerer is handed back so that a caller can put it back afterwards.
    FILE_ASK_ANSWERER previous = std::move(Answerer());
    Answerer() = std::move(answerer);
    return previous;
}

CString AskFileName(const FILE_ASK& ask, QWidget* parent)
{
    // With an answerer set, no dialog is made and parent is unused.
    if (Answerer())
        return Answerer()(ask);
    CFileDialogEx dialog(0u, ask.open, ask.defaultExt, ask.initialName, ask.open ? 4 : 6, ask.filter, parent);
    if (dialog.exec() != QDialog::Accepted)
        return CString();
    return dialog.GetPathName();
}
