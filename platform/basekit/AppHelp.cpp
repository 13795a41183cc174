/*
 * Holds one help function for the whole program, which AppWinHelp calls, and keeps context ids as
 * a dynamic property on the windows themselves, to be found again by walking up the parents.
 */
#include "basekit/AppHelp.h"

#include <QVariant>
#include <QWidget>

namespace {
constexpr const char* CONTEXT_HELP_PROPERTY = "contextHelpId";

// User-interface thread only, as the dialogs that ask.
APP_HELP_FUNCTION& Help()
{
    static APP_HELP_FUNCTION help;
    return help;
}
} // namespace

APP_HELP_FUNCTION SetAppHelp(APP_HELP_FUNCTION help)
{
    APP_HELP_FUNCTION previous = std::move(Help());
    Help() = std::move(help);
    return previous;
}

bool HasAppHelp()
{
    return bool(Help());
}

bool AppWinHelp(UINT id, UINT command)
{
    if (id == 0 || !Help())
        return false;
    // A copy: the topic shown may install another function.
    const APP_HELP_FUNCTION help = Help();
    help(id, command);
    return true;
}

void SetContextHelpId(QObject* window, UINT id)
{
    if (window)
        window->setProperty(CONTEXT_HELP_PROPERTY, id);
}

UINT GetContextHelpId(const QWidget* window)
{
    for (const QWidget* w = window; w; w = w->parentWidget()) {
        bool ok = false;
        const UINT id = w->property(CONTEXT_HELP_PROPERTY).toUInt(&ok);
        // A window without the property gives an invalid QVariant, so ok is false; a stored 0
        // counts as none too, and the search goes on.
        if (ok && id != 0)
            return id;
    }
    return 0;
}
