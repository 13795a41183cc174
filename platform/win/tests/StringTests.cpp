/*
 * Checks CString's editing and search rules and the conversions between UTF-8, code page 936,
 * UTF-16 and wide text. Substring calls return new strings, while Trim, Replace, Remove and the
 * case calls change the object in place, so those tests follow one string through a chain of
 * steps.
 */
#include "win/Codepage.h"
#include "win/String.h"

#include <gtest/gtest.h>

TEST(CStringTest, FormatGrowsPastTheSmallBuffer)
{
    CString s;
    s.Format("%s|%d", std::string(1000, 'a').c_str(), 42);
    EXPECT_EQ(s.GetLength(), 1003);
    EXPECT_EQ(s.Right(3), CString("|42"));
}

TEST(CStringTest, SubstringsClampLikeMfc)
{
    struct Case {
        const char* what;
        CString got;
        const char* want;
    };
    const CString s("abcdef");
    // A negative start moves to 0 and keeps the count, so Mid(-3, 2) is "ab"; a count past the end
    // is cut, and a start past the end gives an empty string.
    const Case cases[] = {
        {"Mid(2)", s.Mid(2), "cdef"},
        {"Mid(2,2)", s.Mid(2, 2), "cd"},
        {"Mid(4,10)", s.Mid(4, 10), "ef"},
        {"Mid(-3,2)", s.Mid(-3, 2), "ab"},
        {"Mid(9)", s.Mid(9), ""},
        {"Left(0)", s.Left(0), ""},
        {"Left(10)", s.Left(10), "abcdef"},
        {"Right(2)", s.Right(2), "ef"},
        {"Right(-1)", s.Right(-1), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, CString(c.want)) << c.what;
}

TEST(CStringTest, FindAndReplace)
{
    CString s("a.b.c");
    EXPECT_EQ(s.Find('.'), 1);
    EXPECT_EQ(s.Find('.', 2), 3);
    EXPECT_EQ(s.Find('.', 99), -1);
    EXPECT_EQ(s.ReverseFind('.'), 3);
    EXPECT_EQ(s.Find("b.c"), 2);
    EXPECT_EQ(s.FindOneOf("xc"), 4);
    // Replace returns how many matches it changed: two dots here, none for an empty search text,
    // then four colons from the two inserted pairs.
    EXPECT_EQ(s.Replace(".", "::"), 2);
    EXPECT_EQ(s, CString("a::b::c"));
    EXPECT_EQ(s.Replace("", "x"), 0);
    EXPECT_EQ(s.Replace(':', '/'), 4);
    EXPECT_EQ(s.Remove('/'), 4);
    EXPECT_EQ(s, CString("abc"));
}

TEST(CStringTest, TrimAndCase)
{
    CString s("  \t北京 Ab \r\n");
    s.Trim();
    EXPECT_EQ(s, CString("北京 Ab"));
    s.MakeLower();
    EXPECT_EQ(s, CString("北京 ab"));
    s.MakeUpper();
    EXPECT_EQ(s, CString("北京 AB"));
    EXPECT_EQ(CString("xxabxx").Trim('x'), CString("ab"));
    EXPECT_EQ(CString("Kelvar").CompareNoCase("KELVAR"), 0);
    EXPECT_LT(CString("a").Compare("b"), 0);
}

TEST(CStringTest, BufferAccess)
{
    CString s;
    char* p = s.GetBuffer(16);
    std::snprintf(p, 16, "%s", "hello");
    // This call sets the length at the first NUL, 5 here rather than 16, and must come before the
    // string is used again.
    s.ReleaseBuffer();
    EXPECT_EQ(s, CString("hello"));
    EXPECT_EQ(s.GetLength(), 5);
}

TEST(CodepageTest, RoundTripsAndOutsideGbk)
{
    // 黑体 in code page 936.
    EXPECT_EQ(win::Utf8ToCp936("黑体"), std::string("\xBA\xDA\xCC\xE5"));
    EXPECT_EQ(win::Cp936ToUtf8("\xBA\xDA\xCC\xE5"), std::string("黑体"));
    // Characters GBK cannot hold survive through GB18030's four-byte form.
    for (const char* text : {"𠀀", "😀", "€", "ＡＢ", "ǹ"}) {
        const std::string bytes = win::Utf8ToCp936(text);
        EXPECT_NE(bytes.find('?'), 0u) << text;
        EXPECT_EQ(win::Cp936ToUtf8(bytes), std::string(text)) << text;
    }
}

TEST(CodepageTest, BadBytesBecomeReplacementCharacters)
{
    // A lead byte with nothing after it, and an invalid UTF-8 byte.
    EXPECT_EQ(win::Cp936ToUtf8("ab\x81"), std::string("ab\xEF\xBF\xBD"));
    // The literal is split because the hex escape would otherwise take in the b as another digit.
    EXPECT_EQ(win::Cp936ToUtf8(win::Utf8ToCp936("a\xFF" "b")), std::string("a\xEF\xBF\xBD" "b"));
}

TEST(CodepageTest, WideAndUtf16)
{
    // The emoji needs a surrogate pair, so this text is four 16-bit units, not three.
    EXPECT_EQ(win::Utf8ToUtf16("地球😀"), std::u16string(u"地球😀"));
    EXPECT_EQ(win::Utf16ToUtf8(u"地球😀"), std::string("地球😀"));
    EXPECT_EQ(win::Utf8ToWide("月球"), std::wstring(L"月球"));
    EXPECT_EQ(CString(L"火星"), CString("火星"));
    EXPECT_EQ(CString("火星").ToWide(), std::wstring(L"火星"));
}
