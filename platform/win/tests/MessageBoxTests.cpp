/*
 * Checks that message boxes are answered from a script, whichever function or thread opens them,
 * and are recorded with their text, caption and type. ScopedMessageBoxAnswers hands out its
 * answers in order.
 */
#include "testing/Testing.h"
#include "win/MessageBox.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <thread>

TEST(MessageBoxTest, AnswererSeesTextAndGivesTheAnswer)
{
    testing_support::ScopedMessageBoxAnswers answers({IDYES, IDNO});
    EXPECT_EQ(AfxMessageBox("系统初次运行", MB_YESNO | MB_ICONQUESTION), IDYES);
    // The scripted IDNO comes back although MB_OK offers no such button: answers are not matched
    // to the type.
    EXPECT_EQ(MessageBoxA(nullptr, "gdal lost", "KelvarHomeEx", MB_OK), IDNO);
    ASSERT_EQ(answers.Asked().size(), 2u);
    EXPECT_EQ(answers.Asked()[0].text, CString("系统初次运行"));
    EXPECT_EQ(answers.Asked()[0].type, MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(answers.Asked()[1].caption, CString("KelvarHomeEx"));
}

TEST(MessageBoxTest, WorkerThreadsAreAnsweredToo)
{
    testing_support::ScopedMessageBoxAnswers answers({IDOK});
    int result = 0;
    std::thread t([&] { result = AfxMessageBox("from a worker"); });
    // The join must come before result is read, as the int is not atomic.
    t.join();
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(answers.Asked().size(), 1u);
}

TEST(MessageBoxTest, DefaultAnswerChangesNothing)
{
    struct Case {
        UINT type;
        int answer;
    };
    const Case cases[] = {
        {MB_OK, IDOK}, {MB_OKCANCEL, IDCANCEL}, {MB_YESNO | MB_ICONQUESTION, IDNO},
        {MB_YESNOCANCEL, IDCANCEL}, {MB_RETRYCANCEL, IDCANCEL}, {MB_ABORTRETRYIGNORE, IDABORT},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DefaultMessageBoxAnswer(c.type), c.answer) << c.type;
}

TEST(MessageBoxTest, AnUnexpectedBoxFailsTheTestInsteadOfWaiting)
{
    // The macro passes only if the box raises a non-fatal failure containing this text.
    EXPECT_NONFATAL_FAILURE(AfxMessageBox("nobody answers this"), "unexpected message box: nobody answers this");
}
