#pragma once
// Helpers of the exchange tests: outside programs run with argument vectors,
// text files, and the answering of the transfile dialogs a reader opens.

#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <string>

class QDialog;
class QTimer;
class QWidget;

namespace exchange_test {

struct RUN_RESULT {
    int code = -1;
    std::string out;
    std::string err;
};
// Runs a program (no shell) and waits for it.
RUN_RESULT RunProgram(const QString& program, const QStringList& args, const std::filesystem::path& folder = {});
// True when the program is on the PATH.
bool HasProgram(const char* name);
// Debian's Python, which carries ezdxf.
QString Python();

void WriteText(const std::filesystem::path& path, const std::string& text);
std::string ReadText(const std::filesystem::path& path);

// While it lives, every modal dialog whose object name is `name` that shows
// is handed to the action once (the action presses its buttons).
class ScopedDialogAnswer {
public:
    ScopedDialogAnswer(const char* name, std::function<void(QDialog*)> action);
    ~ScopedDialogAnswer();
    ScopedDialogAnswer(const ScopedDialogAnswer&) = delete;
    ScopedDialogAnswer& operator=(const ScopedDialogAnswer&) = delete;
    int Count() const { return m_count; }

private:
    QTimer* m_timer;
    int m_count = 0;
};

// Presses the push button of that object name in a dialog.
void Press(QWidget* dialog, const char* id);

} // namespace exchange_test
