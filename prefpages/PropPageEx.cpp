#include "PropPageEx.h"

#include "basekit/DialogEx.h"

#include <QKeyEvent>

namespace {
CPropPageEx::HelpFunction& Help()
{
    static CPropPageEx::HelpFunction help;
    return help;
}
} // namespace

CPropPageEx::CPropPageEx(UINT templateId, UINT helpId, const QString& caption, QWidget* parent)
    : QWidget(parent), m_nTemplateId(templateId), m_nHelpId(helpId)
{
    setObjectName(ControlName(templateId));
    setWindowTitle(caption);
}

CPropPageEx::HelpFunction CPropPageEx::SetHelpFunction(HelpFunction help)
{
    HelpFunction previous = std::move(Help());
    Help() = std::move(help);
    return previous;
}

void CPropPageEx::showEvent(QShowEvent* event)
{
    if (!m_initDone) {
        m_initDone = true;
        OnInitDialog();
    }
    QWidget::showEvent(event);
}

void CPropPageEx::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F1 && m_nHelpId != 0 && Help()) {
        Help()(m_nHelpId, HELP_COMMAND);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
