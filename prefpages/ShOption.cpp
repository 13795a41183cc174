/*
 * Runs the option pages as tabs of one modal dialog in which they all edit theOption directly.
 * Because of that, the constructor captures each exchange page's fields before anything is shown,
 * and OnCancel restores them. Leaving a tab stores its values or, if they are refused, returns to
 * it; OnOK then applies the pages that were shown. m_pages, m_opened and the tabs share one index,
 * and m_current names the page whose values are still to be read.
 */
#include "ShOption.h"

#include "PgOptAccel.h"
#include "PgOptAdvance.h"
#include "PgOptDem.h"
#include "PgOptAddress.h"
#include "PgOptDrawItem.h"
#include "PgOptExport.h"
#include "PgOptGoogle.h"
#include "PgOptNormal.h"

#include "opt/Option.h"
#include "win/MessageBox.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

CShOption::CShOption(const QString& caption, QWidget* parent, int selectPage) : CDialogEx(0, parent)
{
    setWindowTitle(caption);
    m_tabs = new QTabWidget(this);
    auto* normal = new CPgOptNormal;
    // Replaces the page's own way of saving, so that a version found while the sheet is open is
    // stored without the unconfirmed edits.
    normal->m_saveVersion = [this](int version) { return SaveImageryVersion(version); };
    // The three pages of the sheet first, then the ones that could not be
    // reached otherwise.
    m_pages = {normal, new CPgOptDem, new CPgOptGoogle, new CPgOptExport, new CPgOptAdvance,
               new CPgOptDrawItem, new CPgOptAddress, new CPgOptAccel};
    for (CPropPageEx* page : m_pages) {
        m_tabs->addTab(page, page->windowTitle());
        auto* exchange = qobject_cast<COptionPage*>(page);
        // A page that is no COptionPage gets an empty entry, which keeps m_opened in step with
        // m_pages.
        m_opened.push_back(exchange && theOption ? exchange->Capture(*theOption) : COptionPage::VALUES{});
    }
    // A page number out of range is pulled to the nearest one: with eight pages, 20 selects 7 and
    // -1 selects 0.
    m_current = std::clamp(selectPage, 0, int(m_pages.size()) - 1);
    m_tabs->setCurrentIndex(m_current);
    // Connected after the first page is selected, so that opening the sheet does not count as
    // leaving a page.
    connect(m_tabs, &QTabWidget::currentChanged, this, &CShOption::OnPageChanging);

    m_ok = new QPushButton("确定", this);
    m_ok->setObjectName(ControlName(IDOK));
    m_ok->setDefault(true);
    auto* cancel = new QPushButton("取消", this);
    cancel->setObjectName(ControlName(IDCANCEL));
    auto* help = new QPushButton("帮助", this);
    help->setObjectName(ControlName(9)); // IDHELP
    connect(m_ok, &QPushButton::clicked, this, &CShOption::accept);
    connect(cancel, &QPushButton::clicked, this, &CShOption::reject);
    connect(help, &QPushButton::clicked, this, [this] {
        // The help of the page shown, as F1 on it.
        QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
        QApplication::sendEvent(m_tabs->currentWidget(), &f1);
    });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(cancel);
    buttons->addWidget(help);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs, 1);
    layout->addLayout(buttons);
}

CShOption::~CShOption() = default; // the tabs own the pages

BOOL CShOption::SaveImageryVersion(int version)
{
    if (!theOption)
        return FALSE;
    // The pages' values of now step aside for the save and come back.
    std::vector<COptionPage::VALUES> now(m_pages.size());
    // For each page the current values are set aside and the opening ones put in their place, so
    // SaveOption writes only confirmed settings. The second loop must run even when saving fails,
    // or the user's edits would be lost.
    for (size_t i = 0; i < m_pages.size(); ++i)
        if (auto* exchange = qobject_cast<COptionPage*>(m_pages[i])) {
            now[i] = exchange->Capture(*theOption);
            exchange->Restore(*theOption, m_opened[i]);
        }
    theOption->m_GoogleEarth.m_nImageryVersion = version;
    const BOOL saved = theOption->SaveOption();
    for (size_t i = 0; i < m_pages.size(); ++i)
        if (auto* exchange = qobject_cast<COptionPage*>(m_pages[i]))
            exchange->Restore(*theOption, now[i]);
    return saved;
}

QRect CShOption::WidenedButton(const QRect& button)
{
    const int w = button.width();
    // Half the width is taken off the left and added to the width: left 100 and width 80 become 60
    // and 120, both ending at 180. Odd widths work as well, since 75 moves left by 37 and grows to
    // 112.
    return QRect(button.left() - w / 2, button.top(), w * 3 / 2, button.height());
}

BOOL CShOption::OnInitDialog()
{
    m_ok->setText("重启,设置生效");
    // Measured after the new text is set, because the size hint depends on it. Only the width is
    // used; the layout places the button.
    m_ok->setFixedWidth(WidenedButton(QRect(QPoint(0, 0), m_ok->sizeHint())).width());
    return TRUE;
}

void CShOption::OnPageChanging(int next)
{
    // The page left gives its values first; a refused one stays.
    auto* left = qobject_cast<COptionPage*>(m_pages[m_current]);
    // The tab has already changed when this signal arrives, so a refusal has to switch back.
    // Signals are blocked meanwhile, or the switch would call this method again.
    if (left && left->IsInitialised() && !left->UpdateData(TRUE)) {
        const QSignalBlocker block(m_tabs);
        m_tabs->setCurrentIndex(m_current);
        return;
    }
    m_current = next;
}

// The page in front is read first, because its values are not yet in theOption; the others were
// read when they were left.
void CShOption::OnOK()
{
    auto* shown = qobject_cast<COptionPage*>(m_pages[m_current]);
    if (shown && shown->IsInitialised() && !shown->UpdateData(TRUE))
        return;
    for (size_t i = 0; i < m_pages.size(); ++i) {
        // A page never shown has not loaded its controls, so applying it could replace stored
        // settings with blank ones.
        if (!m_pages[i]->IsInitialised())
            continue;
        if (!m_pages[i]->OnApply()) {
            // Brings the refusing page to the front and keeps the sheet open. m_current is set by
            // hand because the blocked signal cannot do it.
            const QSignalBlocker block(m_tabs);
            m_tabs->setCurrentIndex(int(i));
            m_current = int(i);
            return;
        }
    }
    CDialogEx::OnOK();
}

void CShOption::OnCancel()
{
    // Covers pages that were never shown too; for them the opening values are simply written
    // again.
    for (size_t i = 0; i < m_pages.size(); ++i)
        if (auto* exchange = qobject_cast<COptionPage*>(m_pages[i]); exchange && theOption)
            exchange->Restore(*theOption, m_opened[i]);
    CDialogEx::OnCancel();
}

int SetOption(QWidget* parent)
{
    CShOption sheet("选项", parent, 0);
    return sheet.DoModal() == IDOK ? 1 : 0;
}
