/*
 * Runs CAdo against real database files in temporary folders. One way in is the recordset: Select
 * stands on the first row, the getters read the current row, MoveNext goes on until it returns
 * FALSE, and AddNew, SetField and Update write back. The other is the prepared statement: Prepare,
 * bind, then Execute or Step. Further tests cover the translation of Jet SQL, the GBK sort order
 * and files that cannot be opened. Several tests that provoke errors switch LogToStderr off and
 * must switch it on again at their end.
 */
#include "basekit/Ado.h"
#include "basekit/Trace.h"

#include "testing/Testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The item table in SQLite's words.
constexpr const char* kCreateData =
    "CREATE TABLE data(name text,type long DEFAULT 0,ltx float DEFAULT 0,lty float DEFAULT 0,brx float DEFAULT 0,"
    "bry float DEFAULT 0,zmin float DEFAULT 0,zmax float DEFAULT 0,data image,id INTEGER PRIMARY KEY AUTOINCREMENT)";

// googletest makes a new fixture for each test, so every one starts with an empty item table whose
// ids begin at 1.
class AdoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Kept as a member because a test closes the connection and opens the same file again.
        m_path = (testing_support::MakeTempFolder("ado") / "planview.kwp").string();
        // TRUE lets OpenAdo create the file; without it a missing file is an error.
        ASSERT_TRUE(m_db.OpenAdo(m_path.c_str(), TRUE));
        // ExecuteSQL takes a printf-style format, so the statement goes in as an argument and is
        // not read as a format itself.
        ASSERT_TRUE(m_db.ExecuteSQL("%s", kCreateData));
    }

    std::string m_path;
    CAdo m_db;
};

} // namespace

TEST_F(AdoTest, InsertsAndSelectsBackEveryType)
{
    // The zero bytes, one of them at the front, show that a blob is carried by its length and not
    // ended at the first zero.
    const std::vector<BYTE> record = {0x00, 0x01, 0xFF, 0x00, 0x7F};
    // The id is left out, so SQLite assigns it: 1 in an empty table. The numbers are exact in
    // binary, which lets the checks below compare without a tolerance.
    ASSERT_TRUE(m_db.ExecuteSQLParams(
        "INSERT INTO data(name,type,ltx,lty,brx,bry,zmin,zmax,data) VALUES(?,?,?,?,?,?,?,?,?)",
        {"线段一", 40020, 116.25, 40.5, 117.75, 39.125, 3.5f, 18.0f, CAdoValue(record)}));
    EXPECT_EQ(m_db.GetLastInsertId(), 1);

    ASSERT_TRUE(m_db.Select("SELECT * FROM data WHERE id = %d", 1));
    EXPECT_FALSE(m_db.IsEOF());
    EXPECT_STREQ(m_db.GetString("name"), "线段一");
    EXPECT_EQ(m_db.GetLong("TYPE"), 40020) << "field names are case-insensitive";
    EXPECT_DOUBLE_EQ(m_db.GetDouble("ltx"), 116.25);
    EXPECT_DOUBLE_EQ(m_db.GetDouble("bry"), 39.125);
    EXPECT_FLOAT_EQ(float(m_db.GetDouble("zmin")), 3.5f);
    EXPECT_EQ(m_db.GetBlob("data"), record);
    EXPECT_EQ(m_db.GetActualSize("data"), 5);
    // An unknown field reads as a null value.
    EXPECT_TRUE(m_db.GetField("nosuch").IsNull());
    // There is one row, so the first step already passes the end.
    EXPECT_FALSE(m_db.MoveNext());
    EXPECT_TRUE(m_db.IsEOF());
    m_db.CloseRecordset();
    EXPECT_FALSE(m_db.HasRecordset());

    // FALSE here means no row, not a failed statement: the recordset is open but empty, the state
    // in which AddNew is used below.
    EXPECT_FALSE(m_db.Select("SELECT * FROM data WHERE id = %d", 2));
    EXPECT_TRUE(m_db.IsEOF());
    EXPECT_TRUE(m_db.HasRecordset());
}

// Covers both uses of Update: after AddNew it inserts a row, after a plain Select it changes the
// row found.
TEST_F(AdoTest, AddNewAndUpdateWriteRowsAndReadTheKeyBack)
{
    // The save path of the item database: select by id, add when missing.
    ASSERT_FALSE(m_db.Select("SELECT * from data where id = %d", 0));
    ASSERT_TRUE(m_db.AddNew());
    // Longer than SQLite's largest page of 65,536 bytes, so the blob cannot fit in a single page.
    const std::vector<BYTE> blob(70000, 0xAB);
    m_db.SetField("name", "标注");
    m_db.SetField("type", 40024);
    m_db.SetField("data", CAdoValue(blob));
    ASSERT_TRUE(m_db.Update());
    // The key SQLite assigned is readable straight after Update, with no new Select.
    const long id = m_db.GetLong("id");
    EXPECT_GT(id, 0);
    EXPECT_EQ(m_db.GetBlob("data"), blob);

    // The format says %d, which takes an int, hence the cast from long.
    ASSERT_TRUE(m_db.Select("SELECT * from data where id = %d", int(id)));
    // A field the table does not have is refused, and the record can still be edited and saved
    // afterwards.
    EXPECT_FALSE(m_db.SetField("nosuch", 1));
    ASSERT_TRUE(m_db.SetField("name", "标注二"));
    // No AddNew came before, so this changes the selected row. The count of 1 below shows that no
    // second row was added.
    ASSERT_TRUE(m_db.Update());
    EXPECT_STREQ(m_db.GetString("name"), "标注二");
    ASSERT_TRUE(m_db.Select("select id from data"));
    EXPECT_EQ(m_db.GetRecordCount(), 1);
    // Selects again so that the name comes from the table and not from the record just edited.
    ASSERT_TRUE(m_db.Select("SELECT name FROM data WHERE id = %d", int(id)));
    EXPECT_STREQ(m_db.GetString("name"), "标注二");
}

TEST_F(AdoTest, RecordsetsOfJoinsOrAggregatesAreNotUpdatable)
{
    LogToStderr(false);
    // An aggregate returns one row even over an empty table, so Select succeeds and n is 0.
    ASSERT_TRUE(m_db.Select("SELECT count(*) AS n FROM data"));
    EXPECT_EQ(m_db.GetLong("n"), 0);
    // The column n is computed and belongs to no stored row, so there is nothing to add a record
    // to.
    EXPECT_FALSE(m_db.AddNew());
    LogToStderr(true);
}

TEST_F(AdoTest, ANameWithAQuoteGoesThroughTheBoundForm)
{
    // Pasted into the SQL text, the first quote would end the string and the rest would be read as
    // SQL. As a bound value it is only data.
    const char* name = "O'Brien\"s; DROP TABLE data; --";
    ASSERT_TRUE(m_db.ExecuteSQLParams("INSERT INTO data(name,type) VALUES(?,?)", {name, 1}));
    ASSERT_TRUE(m_db.SelectParams("SELECT * FROM data WHERE name = ?", {name}));
    EXPECT_STREQ(m_db.GetString("name"), name);
    // The wildcards are joined on in SQL, so the bound value is just the part to look for.
    ASSERT_TRUE(m_db.SelectParams("SELECT * FROM data WHERE name LIKE '%' || ? || '%'", {"Brien\"s"}));
    EXPECT_EQ(m_db.GetRecordCount(), 1);
    // The table is still there.
    ASSERT_TRUE(m_db.Select("SELECT count(*) AS n FROM data"));
    EXPECT_EQ(m_db.GetLong("n"), 1);
}

TEST_F(AdoTest, ChineseNamesSortInGbkPinyinOrder)
{
    // Sorted by reading: an, bei, cheng, da, guang, shang, tian, wu, xi, zheng.
    const std::vector<std::string> pinyinOrder = {"安徽", "北京", "成都", "大连", "广州",
                                                  "上海", "天津", "武汉", "西安", "郑州"};
    std::vector<std::string> shuffled = pinyinOrder;
    std::reverse(shuffled.begin(), shuffled.end());
    // After the reversal this swaps two names, so the rows go in neither sorted nor exactly
    // backwards.
    std::swap(shuffled[2], shuffled[7]);
    for (const std::string& n : shuffled)
        ASSERT_TRUE(m_db.ExecuteSQLParams("INSERT INTO data(name) VALUES(?)", {n.c_str()}));

    std::vector<std::string> got;
    // The usual loop over a recordset: Select gives the first row, MoveNext each further one, and
    // an empty result skips the body.
    for (BOOL more = m_db.Select("SELECT name FROM data ORDER BY name COLLATE GBK"); more; more = m_db.MoveNext())
        got.push_back(m_db.GetString("name").str());
    EXPECT_EQ(got, pinyinOrder);

    // Text columns sort that way by themselves, as Jet sorted them.
    std::vector<std::string> byColumn;
    // No collation is named here. It comes from the column, to which the translation of CREATE
    // TABLE adds COLLATE GBK.
    for (BOOL more = m_db.Select("SELECT name FROM data ORDER BY name"); more; more = m_db.MoveNext())
        byColumn.push_back(m_db.GetString("name").str());
    EXPECT_EQ(byColumn, pinyinOrder);

    // Code point order differs, so the collation is what sorts.
    std::vector<std::string> plain;
    // Bytewise, 上 (U+4E0A) comes before 北 (U+5317), while by reading bei comes before shang.
    for (BOOL more = m_db.Select("SELECT name FROM data ORDER BY name COLLATE BINARY"); more; more = m_db.MoveNext())
        plain.push_back(m_db.GetString("name").str());
    EXPECT_NE(plain, pinyinOrder);
    EXPECT_LT(CompareGBK("北京", "上海"), 0);
    EXPECT_GT(CompareGBK("郑州", "安徽"), 0);
    EXPECT_EQ(CompareGBK("西安", "西安"), 0);
}

TEST_F(AdoTest, BadStatementsFailAndSayWhy)
{
    LogToStderr(false);
    EXPECT_FALSE(m_db.ExecuteSQL("INSERT INTO nosuch VALUES(1)"));
    EXPECT_NE(m_db.GetLastError().Find("nosuch"), -1);
    // This one does not even parse, and the recordset then reports its end, so a loop over it
    // would not run.
    EXPECT_FALSE(m_db.Select("SELEC oops"));
    EXPECT_TRUE(m_db.IsEOF());
    LogToStderr(true);
}

// Pairs of a Jet statement and the text expected for SQLite. The star after DELETE goes, text
// columns get COLLATE GBK, and a separate PRIMARY KEY(id) moves into the AUTOINCREMENT column,
// since SQLite allows that word only after INTEGER PRIMARY KEY. A key of several columns and
// anything inside quotes stay as they are.
TEST(AdoJetTest, JetStatementsAreTranslated)
{
    const struct {
        const char* jet;
        const char* sqlite;
    } rows[] = {
        {"DELETE * from data WHERE id = 5", "DELETE from data WHERE id = 5"},
        {"CREATE TABLE ap(name text,dat image,parent long,id AUTOINCREMENT,PRIMARY KEY(id))",
         "CREATE TABLE ap(name text COLLATE GBK,dat image,parent long,id INTEGER PRIMARY KEY AUTOINCREMENT)"},
        {"CREATE TABLE tiles (x int, y int, z int, image blob, PRIMARY KEY (x,y,z))",
         "CREATE TABLE tiles (x int, y int, z int, image blob, PRIMARY KEY (x,y,z))"},
        {kCreateData, "CREATE TABLE data(name text COLLATE GBK,type long DEFAULT 0,ltx float DEFAULT 0,lty float DEFAULT 0,"
                      "brx float DEFAULT 0,bry float DEFAULT 0,zmin float DEFAULT 0,zmax float DEFAULT 0,data image,"
                      "id INTEGER PRIMARY KEY AUTOINCREMENT)"},
        {"SELECT * FROM data WHERE name = 'DELETE * FROM x'", "SELECT * FROM data WHERE name = 'DELETE * FROM x'"},
    };
    for (const auto& r : rows)
        EXPECT_STREQ(CAdo::TranslateSQL(r.jet), r.sqlite);
}

TEST(AdoJetTest, TheItemTableOfJetWorksAndSortsNamesInPinyin)
{
    const std::string path = (testing_support::MakeTempFolder("ado-jet") / "wap0.dat").string();
    CAdo db;
    ASSERT_TRUE(db.OpenAdo(path.c_str(), TRUE));
    // Passed in Jet's own form, so ExecuteSQL has to translate it before SQLite sees it.
    ASSERT_TRUE(db.ExecuteSQL("%s", "CREATE TABLE ap(name text,dat image,parent long,id AUTOINCREMENT,PRIMARY KEY(id))"));
    for (const char* name : {"上海", "北京", "郑州", "安徽"}) {
        // Ids start at 1, so this finds no row and leaves an empty recordset for AddNew.
        ASSERT_FALSE(db.Select("SELECT * FROM ap WHERE id=%d", 0));
        ASSERT_TRUE(db.AddNew());
        db.SetField("name", name);
        db.SetField("parent", 0);
        ASSERT_TRUE(db.Update());
    }
    std::vector<std::string> names;
    std::vector<long> ids;
    for (BOOL more = db.Select("SELECT * FROM ap WHERE parent=%d ORDER BY name ", 0); more; more = db.MoveNext()) {
        names.push_back(db.GetString("name").str());
        ids.push_back(db.GetLong("id"));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"安徽", "北京", "上海", "郑州"}));
    // The names went in as 上海 1, 北京 2, 郑州 3, 安徽 4; sorted by reading, their ids come out as 4, 2,
    // 1, 3.
    EXPECT_EQ(ids, (std::vector<long>{4, 2, 1, 3}));
    ASSERT_TRUE(db.ExecuteSQL("DELETE * from ap WHERE id = %d", 2));
    ASSERT_TRUE(db.Select("SELECT * FROM ap"));
    EXPECT_EQ(db.GetRecordCount(), 3);
    // An equal name still finds its row through the collation.
    ASSERT_TRUE(db.SelectParams("SELECT id FROM ap WHERE name = ?", {"郑州"}));
    // Deleting row 2 does not renumber the rest: 郑州 still has id 3.
    EXPECT_EQ(db.GetLong("id"), 3);
}

TEST(AdoOpenTest, AMissingDatabaseFileIsReported)
{
    LogToStderr(false);
    const std::string path = (testing_support::MakeTempFolder("ado-missing") / "wap0.dat").string();
    CAdo db;
    // Without the create flag a missing file must fail, although SQLite by default makes an empty
    // database in its place.
    EXPECT_FALSE(db.OpenAdo(path.c_str()));
    EXPECT_FALSE(db.IsOpen());
    EXPECT_NE(db.GetLastError().Find("missing"), -1);
    EXPECT_FALSE(fs::exists(path)) << "no empty file left behind";
    // On a connection that never opened, statements return FALSE.
    EXPECT_FALSE(db.Select("SELECT 1"));
    EXPECT_FALSE(db.ExecuteSQL("SELECT 1"));
    LogToStderr(true);
}

TEST(AdoOpenTest, AFileThatIsNoDatabaseIsReported)
{
    LogToStderr(false);
    const fs::path path = testing_support::MakeTempFolder("ado-garbage") / "8_adr.kw";
    testing_support::WriteFileBytes(path, std::vector<unsigned char>(4096, 0x5A));
    CAdo db;
    // SQLite reads a file only when it first needs it, so OpenAdo has to look at the content
    // before it can report this failure.
    EXPECT_FALSE(db.OpenAdo(path.string().c_str()));
    EXPECT_FALSE(db.IsOpen());
    LogToStderr(true);
}

TEST(AdoOpenTest, DecryptIsANoOpThatSucceedsAndDataSurvivesReopen)
{
    const std::string path = (testing_support::MakeTempFolder("ado-reopen") / "adn.adr").string();
    {
        CAdo db;
        ASSERT_TRUE(db.OpenAdo(path.c_str(), TRUE));
        ASSERT_TRUE(db.ExecuteSQL("CREATE TABLE a(name text)"));
        ASSERT_TRUE(db.ExecuteSQLParams("INSERT INTO a VALUES(?)", {"青岛"}));
        db.CloseAdo();
        EXPECT_FALSE(db.IsOpen());
    }
    // Taken after CloseAdo and before the call, so the comparison shows that MDB_Decrypt leaves
    // each byte alone.
    const auto before = testing_support::ReadFileBytes(path);
    EXPECT_TRUE(CAdo::MDB_Decrypt(path.c_str()));
    EXPECT_EQ(testing_support::ReadFileBytes(path), before);
    CAdo db;
    ASSERT_TRUE(db.OpenAdo(path.c_str()));
    ASSERT_TRUE(db.Select("SELECT name FROM a"));
    EXPECT_STREQ(db.GetString("name"), "青岛");
}

// A prepared statement is made once per connection and run again with new
// values; its rows are read in place, every type, a NULL and an empty blob
// included.
TEST_F(AdoTest, PreparedStatementsAreKeptAndRunAgain)
{
    // Parameters count from 1, while the columns of a result, read further down, count from 0.
    const char* insert = "INSERT INTO data(name, type, ltx, data) VALUES (?1, ?2, ?3, ?4)";
    CAdoStatement* s = m_db.Prepare(insert);
    ASSERT_NE(s, nullptr);
    const BYTE bytes[] = {0, 1, 2, 0xff};
    ASSERT_TRUE(s->BindText(1, "北京") && s->Bind(2, 7) && s->Bind(3, 1.5) && s->BindBlob(4, bytes, sizeof bytes));
    ASSERT_TRUE(s->Execute());
    EXPECT_EQ(m_db.GetChangeCount(), 1);
    // Kept now, because the second insert changes the last id.
    const long long first = m_db.GetLastInsertId();

    CAdoStatement* again = m_db.Prepare(insert);
    // The same SQL text on the same connection gives back the same statement object.
    EXPECT_EQ(again, s);
    // Bindings were cleared: the unbound columns are NULL, not the last values.
    ASSERT_TRUE(again->BindText(1, "second") && again->BindBlob(4, nullptr, 0));
    ASSERT_TRUE(again->Execute());

    CAdoStatement* select = m_db.Prepare("SELECT name, type, ltx, data FROM data WHERE id >= ?1 ORDER BY id");
    ASSERT_NE(select, nullptr);
    ASSERT_TRUE(select->Bind(1, first));
    ASSERT_TRUE(select->Step());
    EXPECT_EQ(select->GetString(0), CString("北京"));
    EXPECT_EQ(select->GetInt(1), 7);
    EXPECT_EQ(select->GetDouble(2), 1.5);
    size_t size = 0;
    const BYTE* blob = select->GetBlob(3, size);
    // Must hold before the comparison, which reads as many bytes as the array has.
    ASSERT_EQ(size, sizeof bytes);
    EXPECT_TRUE(std::equal(bytes, bytes + sizeof bytes, blob));
    ASSERT_TRUE(select->Step());
    EXPECT_EQ(select->GetString(0), CString("second"));
    EXPECT_TRUE(select->IsNull(1));
    EXPECT_FALSE(select->IsNull(3));
    select->GetBlob(3, size);
    EXPECT_EQ(size, 0u);
    EXPECT_FALSE(select->Step());
    // Step returns false both at the end of the rows and on an error; Failed tells the two apart.
    EXPECT_FALSE(select->Failed());
    select->Reset();

    // The same rows through the recordset.
    ASSERT_TRUE(m_db.Select("SELECT count(*) AS n FROM data"));
    EXPECT_EQ(m_db.GetLong("n"), 2);
    m_db.CloseRecordset();
}

TEST_F(AdoTest, PreparedStatementsFailAndSayWhy)
{
    LogToStderr(false);
    EXPECT_EQ(m_db.Prepare("SELECT * FROM nosuch"), nullptr);
    EXPECT_NE(m_db.GetLastError().Find("nosuch"), -1);

    // With this index a repeated name fails when the insert runs, not when it is prepared.
    ASSERT_TRUE(m_db.ExecuteSQL("CREATE UNIQUE INDEX one_name ON data(name)"));
    CAdoStatement* insert = m_db.Prepare("INSERT INTO data(name) VALUES (?1)");
    ASSERT_NE(insert, nullptr);
    ASSERT_TRUE(insert->BindText(1, "twice"));
    EXPECT_TRUE(insert->Execute());
    insert = m_db.Prepare("INSERT INTO data(name) VALUES (?1)");
    ASSERT_TRUE(insert->BindText(1, "twice"));
    EXPECT_FALSE(insert->Execute());
    EXPECT_NE(m_db.GetLastError().Find("UNIQUE"), -1);
    EXPECT_FALSE(insert->Bind(9, 1)); // no such parameter

    // Closing the connection finalises its statements; a closed one prepares nothing.
    m_db.CloseAdo();
    EXPECT_EQ(m_db.Prepare("SELECT 1"), nullptr);
    ASSERT_TRUE(m_db.OpenAdo(m_path.c_str()));
    CAdoStatement* count = m_db.Prepare("SELECT count(*) FROM data");
    ASSERT_NE(count, nullptr);
    ASSERT_TRUE(count->Step());
    // The refused second insert left no row, and the first one survived the reopening.
    EXPECT_EQ(count->GetInt(0), 1);
    LogToStderr(true);
}
