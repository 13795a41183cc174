// What the program's pages may reach: a table of addresses for the script
// window's pages (their folder, remote data, one remote script) and for the
// map pages (their folder and the program's tiles only).

#include "opt/PageGuard.h"

#include "testing/Testing.h"

#include <QUrl>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using Type = QWebEngineUrlRequestInfo::ResourceType;

// Asks three guards about the same addresses, so each row shows how the folder, remote access and
// extra schemes change the answer.
TEST(PageGuardTest, Addresses)
{
    const std::filesystem::path dir = testing_support::MakeTempFolder("guard");
    std::filesystem::create_directories(dir / "pages");
    std::ofstream(dir / "pages" / "a.png") << "x";
    std::ofstream(dir / "secret.txt") << "x";
    const QString folder = QString::fromStdString((dir / "pages").string());
    const QString inside = QUrl::fromLocalFile(folder + "/a.png").toString();
    const QString beside = QUrl::fromLocalFile(QString::fromStdString((dir / "secret.txt").string())).toString();
    // Joined by hand so that the ".." stays in the address. The text begins with the permitted
    // folder yet leads to the file beside it, so comparing beginnings alone would let it through.
    const QString climbing = QStringLiteral("file://") + folder + "/../secret.txt";

    // Remote data may come from other hosts, but a remote script only from this exact address; the
    // same file name on another host is refused.
    const CPageGuard scriptPages(folder, QStringLiteral("https://lib.example/api.js"));
    // No remote script and no remote data; the tile scheme is allowed because it is listed here,
    // and scriptPages, which lacks it, refuses the tile row.
    const CPageGuard mapPages(folder, QString(), false, {QStringLiteral("kelvar-tile")});
    // An empty folder permits no file at all, not even the picture inside the pages folder, while
    // data, blank and tile addresses still pass.
    const CPageGuard nothingOnDisk(QString(), QString(), false, {QStringLiteral("kelvar-tile")});
    struct Row {
        QString url;
        Type type;
        bool script, map, bare;
    } const rows[] = {
        {inside, Type::ResourceTypeImage, true, true, false},
        {beside, Type::ResourceTypeImage, false, false, false},
        {climbing, Type::ResourceTypeImage, false, false, false},
        {"data:image/png;base64,AA==", Type::ResourceTypeImage, true, true, true},
        {"about:blank", Type::ResourceTypeMainFrame, true, true, true},
        {"https://data.example/q?x=1", Type::ResourceTypeXhr, true, false, false},
        {"https://lib.example/api.js", Type::ResourceTypeScript, true, false, false},
        {"https://other.example/api.js", Type::ResourceTypeScript, false, false, false},
        {"http://127.0.0.1:9/x.png", Type::ResourceTypeImage, true, false, false},
        {"kelvar-tile:4/12/6", Type::ResourceTypeImage, false, true, true},
        {"ftp://files.example/a.png", Type::ResourceTypeImage, false, false, false},
    };
    for (const Row& row : rows) {
        const QUrl url(row.url);
        EXPECT_EQ(scriptPages.IsAllowed(url, row.type), row.script) << row.url.toStdString();
        EXPECT_EQ(mapPages.IsAllowed(url, row.type), row.map) << row.url.toStdString();
        EXPECT_EQ(nothingOnDisk.IsAllowed(url, row.type), row.bare) << row.url.toStdString();
    }
}

} // namespace
