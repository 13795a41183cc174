/*
 * Runs outside programs, moves text to and from disk, and answers modal dialogs for the tests.
 * Dialogs are answered by polling: a timer ticks inside the dialog's own event loop while the code
 * that opened it is blocked, so the ScopedDialogAnswer must exist before the dialog opens.
 */
#include "ExchangeTestUtil.h"

#include <QApplication>
#include <QDialog>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>

#include <fstream>
#include <sstream>

namespace exchange_test {

RUN_RESULT RunProgram(const QString& program, const QStringList& args, const std::filesystem::path& folder)
{
    QProcess process;
    if (!folder.empty())
        process.setWorkingDirectory(QString::fromStdString(folder.string()));
    process.start(program, args);
    RUN_RESULT result;
    // A program that fails to start returns the defaults: code -1 and empty output.
    if (!process.waitForStarted(30000))
        return result;
    process.waitForFinished(600000);
    result.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput().toStdString();
    result.err = process.readAllStandardError().toStdString();
    return result;
}

bool HasProgram(const char* name)
{
    return !QStandardPaths::findExecutable(name).isEmpty();
}

QString Python()
{
    return "/usr/bin/python3";
}

void WriteText(const std::filesystem::path& path, const std::string& text)
{
    // Binary mode keeps line endings byte for byte.
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

ScopedDialogAnswer::ScopedDialogAnswer(const char* name, std::function<void(QDialog*)> action)
    : m_timer(new QTimer)
{
    const QString wanted = QString::fromUtf8(name);
    QObject::connect(m_timer, &QTimer::timeout, [this, wanted, action] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || dialog->objectName() != wanted || dialog->property("answered").toBool())
            return;
        // Marked before the action runs, since the action may close or destroy the dialog; later
        // ticks then skip it.
        dialog->setProperty("answered", true);
        ++m_count;
        action(dialog);
    });
    m_timer->start(5);
}

ScopedDialogAnswer::~ScopedDialogAnswer()
{
    // Deleting the timer also drops the connection whose lambda captures this.
    delete m_timer;
}

void Press(QWidget* dialog, const char* id)
{
    // A missing button is silently ignored.
    if (auto* button = dialog->findChild<QPushButton*>(QString::fromUtf8(id)))
        button->click();
}

} // namespace exchange_test
