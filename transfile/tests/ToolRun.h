#pragma once
// Other programs that make and check the files of the tests: run with an
// argument vector, their output captured.

#include <QProcess>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <string>

namespace tool_run {

// Debian's own interpreter, where the test packages (openpyxl, xlwt, xlrd) live.
inline QString Python()
{
    return std::filesystem::exists("/usr/bin/python3") ? QString("/usr/bin/python3") : QString("python3");
}

// True when the program ran and ended with 0; its standard output in *out.
inline bool Run(const QString& program, const QStringList& args, std::string* out = nullptr, std::string* err = nullptr)
{
    QProcess process;
    process.start(program, args);
    if (!process.waitForStarted(30000))
        return false;
    process.closeWriteChannel();
    const bool finished = process.waitForFinished(300000);
    if (out)
        *out = process.readAllStandardOutput().toStdString();
    if (err)
        *err = process.readAllStandardError().toStdString();
    return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

inline QString Q(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

} // namespace tool_run
