#pragma once
// Answering Qt's own (non-native) file dialog in tests as a user does: the
// name goes into the dialog's name field. selectFile is not enough: Qt
// ignores it while that field has the focus, and the dialog then takes
// whatever the field holds (a wrong name, or with an empty field the folder,
// which it opens again instead of closing).

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

namespace testing_support {

// The dialog's name field; null for a native dialog.
inline QLineEdit* FileNameField(QFileDialog& dialog)
{
    return dialog.findChild<QLineEdit*>("fileNameEdit");
}

// Goes to the path's folder and puts its last part into the name field (a
// path without a folder: a name in the dialog's folder). False, with a test
// failure, when the dialog has no name field.
inline bool TypeFileName(QFileDialog& dialog, const std::filesystem::path& path)
{
    QLineEdit* field = FileNameField(dialog);
    if (!field) {
        ADD_FAILURE() << "the file dialog has no name field";
        return false;
    }
    const std::filesystem::path typed = path.has_filename() ? path : path.parent_path(); // "folder/"
    if (typed.has_parent_path())
        dialog.setDirectory(QString::fromStdString(typed.parent_path().string()));
    // The name the dialog was opened with stays selected in its list, and a
    // typed name is added to that selection: Qt's own selectFile clears it.
    const QString name = QString::fromStdString(typed.filename().string());
    dialog.selectFile(name);
    field->setText(name);
    return true;
}

// Types the path and presses OK; true when the dialog took it and closed.
inline bool TypeAndAccept(QFileDialog& dialog, const std::filesystem::path& path)
{
    if (!TypeFileName(dialog, path))
        return false;
    static_cast<QDialog&>(dialog).accept(); // protected in QFileDialog; virtual all the same
    return !dialog.isVisible() && dialog.result() == QDialog::Accepted;
}

// TypeAndAccept for a dialog that must take the path at once: when it does
// not, the test fails with what the name field holds and the dialog is
// cancelled, so that its caller goes on.
inline bool ChooseFile(QFileDialog& dialog, const std::filesystem::path& path)
{
    if (TypeAndAccept(dialog, path))
        return true;
    const QLineEdit* field = FileNameField(dialog);
    ADD_FAILURE() << "the file dialog did not take " << path << "; its name field holds \""
                  << (field ? field->text().toStdString() : std::string("(none)")) << "\"";
    if (dialog.isVisible())
        dialog.reject();
    return false;
}

namespace detail {

struct FileDialogAnswer {
    QPointer<QFileDialog> dialog;
    bool claimed = false;
    bool done = false;
    int tries = 0;
};

// The answers waiting or working, in the order they were given: a dialog
// goes to the first answer still waiting for one.
inline std::vector<std::weak_ptr<FileDialogAnswer>>& FileDialogAnswers()
{
    static std::vector<std::weak_ptr<FileDialogAnswer>> answers;
    return answers;
}

// Whether the answer `me` may take the dialog: no other answer has it, and
// every answer given before has its own.
inline bool MayClaim(const FileDialogAnswer* me, const QFileDialog* dialog)
{
    auto& answers = FileDialogAnswers();
    std::erase_if(answers, [](const std::weak_ptr<FileDialogAnswer>& a) {
        const auto answer = a.lock();
        return !answer || answer->done;
    });
    bool earlier = true;
    for (const auto& a : answers) {
        const auto answer = a.lock();
        if (answer.get() == me) {
            earlier = false;
            continue;
        }
        if (answer->claimed && answer->dialog.data() == dialog)
            return false;
        if (earlier && !answer->claimed)
            return false;
    }
    return true;
}

} // namespace detail

// Answers, from the event loop, the next shown file dialog of the kind
// (the active modal one, else a visible top-level one): look sees it once,
// then path is typed and OK pressed (an empty path: Cancel), and taken runs
// once the dialog has closed on the path. A dialog still open at the next
// poll gets the answer again, `tries` times at most; then the test fails
// with what the name field holds and the dialog is cancelled. The poll ends
// with the dialog, or with owner, or (waitPolls >= 0) when no dialog came in
// that many polls.
template <class Dialog = QFileDialog>
void AnswerFileDialog(QObject* owner, const std::filesystem::path& path,
                      std::type_identity_t<std::function<void(Dialog*)>> look = {}, std::function<void()> taken = {},
                      int tries = 20, int waitPolls = -1)
{
    auto answer = std::make_shared<detail::FileDialogAnswer>();
    detail::FileDialogAnswers().push_back(answer);
    auto* poll = new QTimer(owner);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, answer, path, look, taken, tries, waitPolls, waited = 0]() mutable {
        auto finish = [&] {
            answer->done = true;
            poll->stop();
            poll->deleteLater();
        };
        if (answer->claimed) {
            QFileDialog* dialog = answer->dialog.data();
            if (!dialog || !dialog->isVisible()) {
                finish();
                return;
            }
            if (answer->tries >= tries) {
                const QLineEdit* field = FileNameField(*dialog);
                ADD_FAILURE() << "the file dialog did not take " << path << " in " << tries
                              << " tries; its name field holds \""
                              << (field ? field->text().toStdString() : std::string("(none)")) << "\"";
                dialog->reject();
                finish();
                return;
            }
        } else {
            Dialog* found = dynamic_cast<Dialog*>(QApplication::activeModalWidget());
            if (!found || !found->isVisible() || !detail::MayClaim(answer.get(), found)) {
                found = nullptr;
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* d = dynamic_cast<Dialog*>(w);
                        d && d->isVisible() && detail::MayClaim(answer.get(), d)) {
                        found = d;
                        break;
                    }
            }
            if (!found) {
                if (waitPolls >= 0 && ++waited > waitPolls)
                    finish();
                return;
            }
            answer->claimed = true;
            answer->dialog = found;
            if (look)
                look(found);
            if (!answer->dialog || !answer->dialog->isVisible()) {
                finish(); // look answered it itself
                return;
            }
        }
        QFileDialog* dialog = answer->dialog.data();
        ++answer->tries;
        // Done as soon as the dialog has closed: a dialog shown again later
        // (the same object) is another question.
        if (path.empty()) {
            dialog->reject();
            if (!dialog->isVisible())
                finish();
            return;
        }
        if (TypeAndAccept(*dialog, path)) {
            if (taken)
                taken();
            finish();
        }
    });
    poll->start(10);
}

} // namespace testing_support
