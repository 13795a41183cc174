// services.ini: the file the install ships, its reading and watching, the
// carrying over of the old profile entries.

#include "opt/Services.h"

#include "basekit/Trace.h"
#include "opt/HtmlWnd.h"
#include "opt/RegFile.h"
#include "testing/Testing.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

fs::path ShippedFile() { return testing_support::SourceFolder() / ".." / "data" / "services.ini"; }

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A program folder holding the shipped file.
fs::path ProgramFolder()
{
    const fs::path folder = testing_support::MakeTempFolder("program");
    fs::copy_file(ShippedFile(), folder / CServices::FILE_NAME);
    return folder;
}

std::string WithSeparator(const fs::path& folder) { return folder.string() + "/"; }

bool SpinUntil(const std::function<bool()>& condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > 20000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Every key the program reads is in the shipped file, empty, with a comment
// line right above it.
TEST(Services, ShippedFileHasEveryKeyEmptyUnderItsComment)
{
    // "ImageryUpdateHost": the program's imagery updates (CLatestUpdate, above this floor).
    const char* const keys[] = {SCRIPT_SERVICE_KEY, SCRIPT_LIBRARY_KEY, "ImageryUpdateHost"};
    QSettings shipped(QString::fromStdString(ShippedFile().string()), QSettings::IniFormat);
    ASSERT_EQ(shipped.status(), QSettings::NoError);
    std::istringstream lines(ReadText(ShippedFile()));
    std::vector<std::string> all;
    for (std::string line; std::getline(lines, line);)
        all.push_back(line);
    for (const char* key : keys) {
        EXPECT_TRUE(shipped.contains(key)) << key;
        EXPECT_TRUE(shipped.value(key).toString().isEmpty()) << key;
        const auto at = std::find(all.begin(), all.end(), std::string(key) + "=");
        ASSERT_NE(at, all.end()) << key;
        ASSERT_NE(at, all.begin()) << key;
        EXPECT_EQ((at - 1)->rfind("; ", 0), 0u) << key << ": no comment above";
    }
    // Keys the libraries above read (their own tests check them).
    const char* const above[] = {"GoogleImageryHost", "GoogleMapsScript", "WeatherService", "AirQualityService", "ReverseGeocodeService", "CoordCorrectHost", "ElevationService", "AddressGoogleHost", "AddressBaiduHost", "AddressBaiduKey", "AddressAmapHost", "AddressAmapUniqid", "AddressAmapKey", "AddressSuggestHost", "BoundaryMapService", "DaylightEarthService", "FlightFeedHost", "OrbitArchiveIndex", "PlanetDatabaseHost"};
    for (const char* key : above)
        EXPECT_TRUE(shipped.contains(key)) << key;
    EXPECT_EQ(shipped.allKeys().size(), int(std::size(keys) + std::size(above))) << "a key nobody reads";
    const CServices services(WithSeparator(fs::path(ShippedFile()).parent_path()).c_str());
    for (const char* key : keys)
        EXPECT_TRUE(services.GetValue(key).IsEmpty()) << key;
}

// Values as a user writes them, and as SetValue writes them, read back the
// same; comments and other lines stay where they were.
TEST(Services, ValuesReadBackAsWrittenAndCommentsStay)
{
    const fs::path folder = ProgramFolder();
    CServices services(WithSeparator(folder).c_str());
    const char* values[] = {"https://127.0.0.1:8443/服务", "http://h/a,b;c=d", "say \"hi\" \\ back", ""};
    for (const char* value : values) {
        ASSERT_TRUE(services.SetValue(SCRIPT_SERVICE_KEY, value));
        EXPECT_EQ(services.GetValue(SCRIPT_SERVICE_KEY), CString(value));
        QSettings read(QString::fromStdString((folder / CServices::FILE_NAME).string()), QSettings::IniFormat);
        EXPECT_EQ(read.value(SCRIPT_SERVICE_KEY).toString(), QString::fromUtf8(value));
    }
    const std::string shipped = ReadText(ShippedFile()), now = ReadText(folder / CServices::FILE_NAME);
    EXPECT_EQ(now.substr(0, now.find("ScriptPageService")), shipped.substr(0, shipped.find("ScriptPageService")));
    EXPECT_NE(now.find("\nScriptPageLibrary=\n"), std::string::npos);

    // By hand: spaces around "=", an unquoted comma, a key in another section.
    std::ofstream(folder / CServices::FILE_NAME) << "; c\n ScriptPageLibrary = http://x/a,b \n[Other]\nScriptPageService=no\n";
    services.Reload();
    EXPECT_EQ(services.GetValue(SCRIPT_LIBRARY_KEY), CString("http://x/a,b"));
    EXPECT_TRUE(services.GetValue(SCRIPT_SERVICE_KEY).IsEmpty());
    ASSERT_TRUE(services.SetValue(SCRIPT_SERVICE_KEY, "yes"));
    EXPECT_EQ(ReadText(folder / CServices::FILE_NAME),
              "; c\n ScriptPageLibrary = http://x/a,b \nScriptPageService=\"yes\"\n[Other]\nScriptPageService=no\n");
}

// Saved by an editor, in place or by renaming a new file over it: read again.
TEST(Services, FileChangedOnDiskIsReadAgain)
{
    const fs::path folder = ProgramFolder();
    const fs::path path = folder / CServices::FILE_NAME;
    CServices services(WithSeparator(folder).c_str());
    int changes = 0;
    QObject::connect(&services, &CServices::Changed, [&] { ++changes; });

    std::ofstream(path) << "ScriptPageService=http://in.place\n";
    EXPECT_TRUE(SpinUntil([&] { return services.GetValue(SCRIPT_SERVICE_KEY) == CString("http://in.place"); }));
    std::ofstream(folder / "new.ini") << "ScriptPageService=http://renamed.over.it\n";
    fs::rename(folder / "new.ini", path);
    EXPECT_TRUE(SpinUntil([&] { return services.GetValue(SCRIPT_SERVICE_KEY) == CString("http://renamed.over.it"); }));
    // And the watch holds after the rename.
    std::ofstream(path) << "ScriptPageService=http://third.time\n";
    EXPECT_TRUE(SpinUntil([&] { return services.GetValue(SCRIPT_SERVICE_KEY) == CString("http://third.time"); }));
    EXPECT_GE(changes, 3);
}

// The old profile entries move into the file once: afterwards the profile
// has none, and a value the user empties in the file stays empty.
TEST(Services, OldProfileValuesAreCarriedOverOnce)
{
    LogToStderr(false);
    const fs::path folder = ProgramFolder();
    CRegFile profile;
    profile.Open("services-carry%d.krg", 0);
    profile.SetString(SCRIPT_SERVICE_KEY, "http://old.service:8080");
    profile.SetString(SCRIPT_LIBRARY_KEY, "http://old.library/lib.js");
    CServices services(WithSeparator(folder).c_str());
    ASSERT_TRUE(services.SetValue(SCRIPT_LIBRARY_KEY, "http://chosen.in.the.file/lib.js"));

    services.CarryOverFromProfile(profile, SCRIPT_PAGE_KEYS, std::size(SCRIPT_PAGE_KEYS));
    EXPECT_EQ(services.GetValue(SCRIPT_SERVICE_KEY), CString("http://old.service:8080"));
    EXPECT_EQ(services.GetValue(SCRIPT_LIBRARY_KEY), CString("http://chosen.in.the.file/lib.js")) << "the file wins";
    EXPECT_TRUE(profile.GetString(SCRIPT_SERVICE_KEY, "").IsEmpty());
    EXPECT_TRUE(profile.GetString(SCRIPT_LIBRARY_KEY, "").IsEmpty());
    EXPECT_NE(ReadText(folder / CServices::FILE_NAME).find("; 公交线路"), std::string::npos) << "comments kept";

    ASSERT_TRUE(services.SetValue(SCRIPT_SERVICE_KEY, ""));
    services.CarryOverFromProfile(profile, SCRIPT_PAGE_KEYS, std::size(SCRIPT_PAGE_KEYS));
    EXPECT_TRUE(services.GetValue(SCRIPT_SERVICE_KEY).IsEmpty());
    LogToStderr(true);
}

} // namespace
