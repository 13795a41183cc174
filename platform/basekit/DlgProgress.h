#pragma once
// CDlgProgress: the modal dialog the user-interface thread shows while one
// worker does a long job. The worker owns nothing of the dialog: it writes the
// fraction and the text under m_cs (SetProgress, SetProgressText do that) and
// ends the dialog with PostCommand(IDOK). The dialog shows what was written
// every 100 ms. Cancel (or closing the window) requests the quit of m_thread,
// the thread object the job runs on; the dialog then waits for the worker's IDOK.
// Deleting the dialog asks the worker to quit and waits for its end.

#include "basekit/DialogEx.h"
#include "basekit/StcProgress.h"
#include "basekit/ThreadEx.h"
#include "win/CriticalSection.h"
#include "win/String.h"

#include <QTimer>

class QLabel;
class QPushButton;

class CDlgProgress : public CDialogEx {
    Q_OBJECT
public:
    explicit CDlgProgress(const char* title, QWidget* parent = nullptr);
    ~CDlgProgress() override;

    // From any thread.
    void SetProgressText(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void SetProgress(float fraction);
    // The bar runs by itself until a fraction is set.
    void SetAutoStep();

    CString GetProgressText();
    CStcProgress* GetProgressCtrl() { return m_progress; }

    CThreadEx m_thread;    // the job's worker
    CCriticalSection m_cs; // guards m_fProgress and the text
    float m_fProgress = 0; // written by the worker under m_cs

protected:
    void OnCancel() override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Refresh();

    QLabel* m_label;
    CStcProgress* m_progress;
    QPushButton* m_cancel;
    QTimer m_refresh;
    CString m_strText;
    bool m_bAutoStep = false;
    float m_fShown = -1;
};
