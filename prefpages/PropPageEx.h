#pragma once
// The base of the option pages: one tab of the options sheet, initialised
// when first shown; F1 asks the application's help for the page's topic.

#include "win/Types.h"

#include <QWidget>

#include <functional>

class CPropPageEx : public QWidget {
    Q_OBJECT
public:
    // The application's help function: (context id, command).
    using HelpFunction = std::function<void(UINT, UINT)>;
    static constexpr UINT HELP_COMMAND = 15;

    CPropPageEx(UINT templateId, UINT helpId, const QString& caption, QWidget* parent = nullptr);

    UINT GetTemplateId() const { return m_nTemplateId; }
    UINT GetHelpId() const { return m_nHelpId; }
    // TRUE once the page has been shown (and so initialised).
    BOOL IsInitialised() const { return m_initDone; }

    // FALSE refuses the OK: the sheet stays open on this page.
    virtual BOOL OnApply() { return TRUE; }

    // Installs the application's help function (basekit's, shared with the
    // file dialogs); returns the previous one.
    static HelpFunction SetHelpFunction(HelpFunction help);

protected:
    virtual BOOL OnInitDialog() { return TRUE; }

    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    UINT m_nTemplateId;
    UINT m_nHelpId;
    bool m_initDone = false;
};
