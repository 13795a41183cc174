#pragma once
// "选项": the modal sheet of the option pages. OK means "restart to apply":
// the caller saves the options and restarts; Cancel puts every field the
// pages exchange back to its value when the sheet opened.

#include "OptionPage.h"

#include "basekit/DialogEx.h"

#include <QRect>

#include <vector>

class CPropPageEx;
class QPushButton;
class QTabWidget;

class CShOption : public CDialogEx {
    Q_OBJECT
public:
    CShOption(const QString& caption, QWidget* parent = nullptr, int selectPage = 0);
    ~CShOption() override;

    // The OK button widened by half, keeping its right edge.
    static QRect WidenedButton(const QRect& button);

    QTabWidget* GetTabs() const { return m_tabs; }
    const std::vector<CPropPageEx*>& GetPages() const { return m_pages; }
    QPushButton* GetOkButton() const { return m_ok; }

    // Saves the options as they were when the sheet opened with the new
    // imagery version, which theOption takes too: no page's unconfirmed
    // values reach the file.
    BOOL SaveImageryVersion(int version);

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

private:
    void OnPageChanging(int next);

    QTabWidget* m_tabs;
    std::vector<CPropPageEx*> m_pages;
    std::vector<COptionPage::VALUES> m_opened; // of the exchange pages, by page
    QPushButton* m_ok;
    int m_current = 0;
};

// Runs the sheet; 1 when it ended with OK, else 0.
int SetOption(QWidget* parent = nullptr);
