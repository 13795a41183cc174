/*
 * Delays a page's setup until its first show event, so pages never opened are not initialised, and
 * turns F1 into a help request for the page's topic.
 */
#include "PropPageEx.h"

#include "basekit/AppHelp.h"
#include "basekit/DialogEx.h"

#include <QKeyEvent>

CPropPageEx::CPropPageEx(UINT templateId, UINT helpId, const QString& caption, QWidget* parent)
    : QWidget(parent), m_nTemplateId(templateId), m_nHelpId(helpId)
{
    setObjectName(ControlName(templateId));
    setWindowTitle(caption);
}

CPropPageEx::HelpFunction CPropPageEx::SetHelpFunction(HelpFunction help)
{
    return SetAppHelp(std::move(help));
}

void CPropPageEx::showEvent(QShowEvent* event)
{
    // The flag is set before the call, so a show event arriving during OnInitDialog cannot start
    // it again.
    if (!m_initDone) {
        m_initDone = true;
        OnInitDialog();
    }
    QWidget::showEvent(event);
}

void CPropPageEx::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F1 && AppWinHelp(m_nHelpId, HELP_COMMAND)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
