// Export projects (".kep") as read, the help topics of ids, and the help
// pages the install ships.

#include "app/shell/ExportProject.h"
#include "app/shell/HelpTopics.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

#include <string>

namespace {

EXPORT_PROJECT Parse(const std::string& text)
{
    // The length goes along with the pointer, so the text's end comes from its size, not from a
    // terminator; the empty row further down passes a size of 0.
    return ParseExportProject(text.data(), text.size());
}

} // namespace

TEST(ExportProject, KeysAsTheTableReadsThem)
{
    // One text holds twelve different keys, so a key that read its neighbour's line would show up
    // below. The NAME line has two blanks after the colon and ends in "\r\n"; the expected name
    // contains neither.
    const EXPORT_PROJECT p = Parse("LAYER: A,  B ,C\n"
                                   "NAME:  北京 拼图\r\n"
                                   "CENTER: 116.5,39.75,12\n"
                                   "DELAY: 300ms\n"
                                   "FULLSCREEN: 1\n"
                                   "COORD: 2\n"
                                   "BOUNDS: 116,39;117,39;117,40;116\n"
                                   "BOUND: 1.5,2.5;3.5,4.5;5,6,700.25;8,9\n"
                                   "ZOOM: 15\n"
                                   "TEST: 1\n"
                                   "SINGLE: 1\n"
                                   "PAGE: 3,4\n");
    // Fatal, unlike the checks around it, because the next lines index the vector up to 2.
    ASSERT_EQ(p.layers.size(), 3u);
    EXPECT_EQ(p.layers[0], "A");
    EXPECT_EQ(p.layers[1], "B ") << "names are trimmed on the left only";
    EXPECT_EQ(p.layers[2], "C");
    EXPECT_EQ(p.name, "北京 拼图");
    EXPECT_EQ(p.center, CVec3Temp<double>(116.5, 39.75, 12));
    EXPECT_EQ(p.delay, 300) << "leading digits";
    EXPECT_EQ(p.fullScreen, 1);
    EXPECT_EQ(p.coord, 2);
    // "116,39;117,39;117,40;116" holds three full pairs. The last 116 has no latitude, so it is
    // dropped and the pairs before it stay.
    ASSERT_EQ(p.bounds.size(), 3u) << "read until a pair is incomplete";
    EXPECT_EQ(p.bounds[2], CVec2Temp<double>(117, 40));
    // BOUND is a flat run of nine numbers, whichever of ',' and ';' parts them: 1 and 2 give
    // boundLt, 3 and 4 boundRb, 7 the altitude, 8 and 9 boundI and boundJ. The fifth and sixth,
    // here 5 and 6, are not looked at in this test.
    EXPECT_EQ(p.boundLt, CVec2Temp<double>(1.5, 2.5));
    EXPECT_EQ(p.boundRb, CVec2Temp<double>(3.5, 4.5));
    EXPECT_EQ(p.boundAltitude, 700.25);
    EXPECT_EQ(p.boundI, 8);
    EXPECT_EQ(p.boundJ, 9);
    EXPECT_EQ(p.zoom, 15);
    EXPECT_EQ(p.test, 1);
    EXPECT_EQ(p.single, 1);
    EXPECT_EQ(p.page, CPoint(3, 4));
    // The first layer here is "A"; the rows of the next test show that the position of "GE" in the
    // list decides.
    EXPECT_FALSE(p.IsGoogleEarth());
}

TEST(ExportProject, MalformedLinesAndValues)
{
    // A row is an input, the rule it stands for and a predicate on the result. BOUND is all or
    // nothing: "1,2;3,4;5,6,7;8" has eight values, so even its complete first pair is not kept,
    // whereas BOUNDS keeps the pairs it could read.
    struct Row {
        const char* text;
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing; a row that needs
        // a captured variable would not compile.
        bool (*check)(const EXPORT_PROJECT&);
    } const rows[] = {
        {"BOUNDS: 1,2;3,4\n", "BOUNDS is not read as BOUND",
         [](const EXPORT_PROJECT& p) { return p.bounds.size() == 2 && p.boundLt == CVec2Temp<double>(0, 0); }},
        {"BOUND: 1,2;3,4;5,6,7;8\n", "BOUND with fewer than nine values is all 0",
         [](const EXPORT_PROJECT& p) { return p.boundLt == CVec2Temp<double>(0, 0) && p.boundAltitude == 0 && p.bounds.empty(); }},
        {"  ZOOM: 7\n", "a key after leading blanks counts", [](const EXPORT_PROJECT& p) { return p.zoom == 7; }},
        {"X ZOOM: 7\n", "a key counts only at the start", [](const EXPORT_PROJECT& p) { return p.zoom == 0; }},
        {"ZOOM 7\n", "a key without ':' is ignored", [](const EXPORT_PROJECT& p) { return p.zoom == 0; }},
        {"PAGE: 5\n", "PAGE without ',' is 0, 0", [](const EXPORT_PROJECT& p) { return p.page == CPoint(0, 0); }},
        {"PAGE: 5,x\n", "PAGE's second value by the leading digits", [](const EXPORT_PROJECT& p) { return p.page == CPoint(5, 0); }},
        {"CENTER: 116,40\n", "CENTER without three numbers is 0, 0, 0",
         [](const EXPORT_PROJECT& p) { return p.center == CVec3Temp<double>(0, 0, 0); }},
        {"CENTER: 1,2,3\nCENTER: a,b,c\n", "a later bad CENTER gives 0, 0, 0",
         [](const EXPORT_PROJECT& p) { return p.center == CVec3Temp<double>(0, 0, 0); }},
        {"ZOOM: -3x\nTEST: abc\n", "integers by atol",
         [](const EXPORT_PROJECT& p) { return p.zoom == -3 && p.test == 0; }},
        {"layer: A\n", "keys are upper case", [](const EXPORT_PROJECT& p) { return p.layers.empty(); }},
        {"LAYER: GE, A\n", "GE first selects the Google Earth export", [](const EXPORT_PROJECT& p) { return p.IsGoogleEarth(); }},
        {"LAYER: A, GE\n", "GE elsewhere does not", [](const EXPORT_PROJECT& p) { return !p.IsGoogleEarth(); }},
        {"NAME: a:b\n", "the value starts after the first ':'", [](const EXPORT_PROJECT& p) { return p.name == "a:b"; }},
        {"", "an empty file", [](const EXPORT_PROJECT& p) { return p.layers.empty() && p.zoom == 0; }},
    };
    // Parse gives a fresh project for each row, so a 0 in a result was not left by an earlier row.
    // The non-fatal check lets the remaining rows run after a failure.
    for (const Row& row : rows)
        EXPECT_TRUE(row.check(Parse(row.text))) << row.what;
}

TEST(ExportProject, CodePage936NameIsRead)
{
    // "北京" in GBK.
    const std::string text = "NAME: \xB1\xB1\xBE\xA9\n";
    // The byte 0xB1 cannot begin a UTF-8 character, so the name matches only if the parser
    // converted the bytes instead of passing them through.
    EXPECT_EQ(Parse(text).name, "北京");
}

TEST(WinHelp, IdsToTopics)
{
    // The first seven rows probe the edges of two runs of ids: 40020 and 40099 give 10084, 40100
    // and 51496 give 10044, and the neighbours 40019 and 51497 give 0. Several ids may share a
    // topic, as 32746 to 32748 do with 10109.
    struct Row {
        UINT id;
        UINT topic;
    } const rows[] = {
        {40100, 10044}, {45000, 10044}, {51496, 10044}, {51497, 0},     {40099, 10084}, {40020, 10084}, {40019, 0},
        {123, 10000},   {32700, 10009}, {32714, 10053}, {32716, 10069}, {32721, 10025}, {32725, 10013}, {32727, 10094},
        {32743, 10046}, {32746, 10109}, {32747, 10109}, {32748, 10109}, {32756, 10084}, {32759, 10107}, {32760, 10121},
        {32769, 10053}, {32770, 10069}, {32779, 10055}, {32782, 10093}, {32787, 10023}, {32788, 10019}, {32789, 10020},
        {32791, 10066}, {32879, 10022}, {32881, 10116}, {32891, 10138}, {32910, 10021}, {32915, 10063}, {32935, 10111},
        {32946, 10112}, {32959, 10114}, {57664, 10137}, {59392, 10018}, {59393, 10024}, {32765, 0},     {1, 0},
    };
    // The id is added to the message because a failed comparison by itself would print just the
    // two topics.
    for (const Row& row : rows)
        EXPECT_EQ(GetHelpTopic(row.id), row.topic) << row.id;
}

TEST(WinHelp, EveryTopicHasAPageThatParses)
{
    const QDir help(QString(KELVAR_SHARE) + "/help");
    ASSERT_TRUE(help.exists());
    // The list is used in both directions: its names must exist in the folder, and the folder's
    // pages must be in the list. A new topic therefore needs its page, and a removed topic must
    // take its page along.
    std::vector<QString> pages;
    for (UINT topic : GetHelpTopics())
        pages.push_back(QString("%1.html").arg(topic));
    // Its name is not a number, so the topics cannot produce it; without this line the last loop
    // would report it as a page nobody opens.
    pages.push_back("tutorial.html");
    for (const QString& name : pages) {
        const QString path = help.filePath(name);
        ASSERT_TRUE(QFileInfo::exists(path)) << name.toStdString();
        QProcess lint;
        lint.start("xmllint", {"--html", "--noout", path});
        // This is also false when xmllint could not be started, so a machine without the tool
        // fails here and the exit code of a run that never happened is not read.
        ASSERT_TRUE(lint.waitForFinished(10000));
        EXPECT_EQ(lint.exitCode(), 0) << name.toStdString();
        // The HTML parser recovers from many errors and carries on, so output on the error channel
        // fails a page even when the exit code is 0.
        EXPECT_TRUE(lint.readAllStandardError().isEmpty()) << name.toStdString();
    }
    // Every page the install ships is one the program opens (or the tutorial).
    for (const QString& name : help.entryList({"*.html"}, QDir::Files))
        EXPECT_NE(std::find(pages.begin(), pages.end(), name), pages.end()) << name.toStdString();
}
