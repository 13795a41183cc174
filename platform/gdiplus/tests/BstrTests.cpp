#include "gdiplus/Bstr.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(Bstr, WideFormAndLengthOfEachKindOfText)
{
    const struct {
        const char* utf8;
        std::wstring wide;
    } rows[] = {
        {"", L""},
        {"abc123", L"abc123"},
        {"地标 42", L"地标 42"},
        {"a\xff" "b", L"a\xfffd" L"b"}, // a byte UTF-8 never has: one replacement
        {"\xf0\x9f\x97\xba", L"\U0001F5FA"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.utf8);
        const _bstr_t text(row.utf8);
        EXPECT_EQ(text.Wide(), row.wide);
        EXPECT_EQ(text.length(), row.wide.size());
        EXPECT_STREQ(static_cast<const wchar_t*>(text), row.wide.c_str());
        EXPECT_STREQ(static_cast<const char*>(text), row.utf8);
    }
    EXPECT_EQ(_bstr_t().Wide(), L"");
    EXPECT_EQ(_bstr_t(static_cast<const char*>(nullptr)).str(), "");
}

// Copies share one text: the wide form asked of one is the other's, and a
// text changed afterwards leaves its copies as they were.
TEST(Bstr, CopiesShareTheirTextAndItsWideForm)
{
    _bstr_t a("共享 text");
    const _bstr_t b = a;
    EXPECT_EQ(a.Wide().data(), b.Wide().data());
    a += _bstr_t("!");
    EXPECT_EQ(a.Wide(), L"共享 text!");
    EXPECT_EQ(b.Wide(), L"共享 text");
    EXPECT_TRUE(_bstr_t("") == _bstr_t());
}

// Threads asking the wide form of one text at once all get it whole.
TEST(Bstr, ManyThreadsAskTheWideFormOfOneText)
{
    for (int round = 0; round < 20; ++round) {
        const _bstr_t text("多个线程 many threads");
        std::vector<std::wstring> seen(8);
        std::vector<std::thread> threads;
        for (size_t i = 0; i < seen.size(); ++i)
            threads.emplace_back([&text, &seen, i] { seen[i] = text.Wide(); });
        for (std::thread& t : threads)
            t.join();
        for (const std::wstring& w : seen)
            EXPECT_EQ(w, L"多个线程 many threads");
    }
}

} // namespace
