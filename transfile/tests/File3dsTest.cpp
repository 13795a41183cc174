/*
 * Checks the 3DS export and its loader from several sides: the grid arithmetic alone, terrain
 * files read back by lib3ds and by the assimp program, a textured square compared byte for byte,
 * damaged input, and the settings dialog. The fixture puts a settings object of its own behind the
 * global theRegFile, so what a test stores there (DEM_SAMPLE, DEM_FACTOR, Exp3dsPlain) steers the
 * Save or dialog that follows. Save and Load are expected to return 1 on success and 0 on refusal.
 * Two of the tests need the assimp program installed.
 */
#include "transfile/DlgExport3ds.h"
#include "transfile/File3ds.h"

#include "ExchangeTestUtil.h"

#include "d3d/D3DXMath.h"
#include "geodex/Coordinate.h"
#include "geodex/Math.h"
#include "opt/RegFile.h"
#include "testing/Testing.h"
#include "win/Codepage.h"

#include <lib3ds/file.h>
#include <lib3ds/material.h>
#include <lib3ds/mesh.h>

#include <QCheckBox>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <regex>

namespace fs = std::filesystem;
using namespace exchange_test;

namespace {

// Lets a unique_ptr own a file that lib3ds allocated. The pointer skips its deleter when it holds
// null, so a failed load needs no special case.
struct Lib3dsDeleter {
    void operator()(Lib3dsFile* file) const { lib3ds_file_free(file); }
};
using Lib3dsPtr = std::unique_ptr<Lib3dsFile, Lib3dsDeleter>;

// Swaps the global settings pointer for the length of one test. TearDown has to put the old
// pointer back, because m_reg dies with the fixture and theRegFile would otherwise point to a
// destroyed object.
class File3dsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_previous = theRegFile;
        theRegFile = &m_reg;
        m_folder = testing_support::MakeTempFolder("3ds");
    }
    void TearDown() override { theRegFile = m_previous; }

    CRegFile m_reg;
    CRegFile* m_previous = nullptr;
    fs::path m_folder;
};

// Slightly more than 1/1200 degree, so 0.1 / kStep is just under 120 and truncates to 119. The
// boxes below are written as a count plus a half step, such as 400.5 * kStep, to keep the
// truncated count away from such an edge.
constexpr double kStep = 0.00083333335;

// assimp's summary of a file: meshes, faces and the material names.
struct ASSIMP_INFO {
    // Stays -1 when the output has no such line, a value that no expected count can equal.
    int meshes = -1, faces = -1;
    std::string text;
};
// Runs the external program and picks the two counts out of its printed text. The whole text is
// kept as well, for the material searches and for the failure messages.
ASSIMP_INFO AssimpInfo(const fs::path& path)
{
    const RUN_RESULT run = RunProgram("assimp", {"info", QString::fromStdString(path.string())});
    ASSIMP_INFO info;
    info.text = run.out;
    std::smatch m;
    if (std::regex_search(run.out, m, std::regex(R"(Meshes:\s+(\d+))")))
        info.meshes = std::stoi(m[1]);
    if (std::regex_search(run.out, m, std::regex(R"(Faces:\s+(\d+))")))
        info.faces = std::stoi(m[1]);
    return info;
}

} // namespace

// The step is the larger of width / samples and the source's minimum. For 0.1 degree and 100
// samples it is 0.001, which gives 100 columns; with 1500 samples the quotient 0.000067 is below
// the minimum, so kStep applies and 119 columns remain.
TEST_F(File3dsTest, Layouts)
{
    const struct {
        double width, height;
        long samples;
        int source;
        double stepX;
        int columns, rows, perObject;
    } rows[] = {
        {0.1, 0.1, 1500, 1, kStep, 119, 119, 119},
        {400.5 * kStep, 200.5 * kStep, 1500, 1, kStep, 400, 200, 164},
        // Every count of an object within 16 bits.
        {40000.5 * kStep, 2.5 * kStep, 100000, 1, kStep, 40000, 2, 32766},
        {64.5 * kStep, 1025.5 * kStep, 100000, 1, kStep, 64, 1025, 31},
        {0.1, 0.1, 100, 2, 0.001, 100, 100, 100},
        // The minimum steps lie slightly above 1/1200 and 1/3600 degree: one sample short.
        {0.01, 0.1, 1500, 2, 0.00027777778, 35, 359, 35},
    };
    for (const auto& row : rows) {
        const CFile3ds::GRID grid = CFile3ds::Layout(row.width, row.height, row.samples, row.source);
        EXPECT_NEAR(grid.stepX, row.stepX, 1e-12);
        EXPECT_EQ(grid.columns, row.columns);
        EXPECT_EQ(grid.rows, row.rows);
        EXPECT_EQ(grid.perObject, row.perObject) << row.rows;
        // An object has one more vertex column than cells, and its 16-bit vertex count is the
        // tighter limit for few rows: 2 rows allow 65535 / 2 - 1 = 32766 cells.
        EXPECT_LE(grid.rows * (grid.perObject + 1), 65535);
        // Two triangles per cell make the face count the tighter limit for many rows: with 200
        // rows, 65535 / (2 * 199) gives 164 cells; with 1025 rows, 65535 / (2 * 1024) gives 31.
        EXPECT_LE(2 * grid.perObject * (grid.rows - 1), 65535);
    }
    EXPECT_EQ(CFile3ds::TextureName("/a/b/area.3ds").str(), "area.jpg");
}

// Writes four terrains and recomputes their corner vertices independently. The columns are cut
// into objects from left to right, each full except perhaps the last: 400 becomes 164 + 164 + 72.
TEST_F(File3dsTest, TerrainReadBackByLib3dsAndAssimp)
{
    const struct {
        const char* name;
        double width, height;
        int plain;
        int objects;
        std::vector<int> perObject; // columns of each object
        int rows;
    } rows[] = {
        {"area", 0.1, 0.1, 0, 1, {119}, 119},
        {"wide", 400.5 * kStep, 200.5 * kStep, 1, 3, {164, 164, 72}, 200},
        {"flat2", 40000.5 * kStep, 2.5 * kStep, 1, 2, {32766, 7234}, 2},
        {"tall", 64.5 * kStep, 1025.5 * kStep, 0, 3, {31, 31, 2}, 1025},
    };
    const double left = 116.0, top = 40.0;
    // Y is the constant part of the height, so 500 × 0.001 gives the 0.5 expected below. X scales
    // the elevation and leaves no trace here, as there is none.
    m_reg.SetPointF("DEM_FACTOR", Gdiplus::PointF(2.0f, 500.0f));
    for (const auto& row : rows) {
        m_reg.SetBool("Exp3dsPlain", row.plain);
        // High enough that the sample limit never coarsens the step: "flat2" needs 40000 columns,
        // which 1500 samples could not give.
        m_reg.SetLong("DEM_SAMPLE", 100000);
        if (std::string(row.name) == "area")
            m_reg.SetLong("DEM_SAMPLE", 1500);
        const fs::path path = m_folder / (std::string(row.name) + ".3ds");
        CFile3ds file;
        ASSERT_EQ(file.Save(path.string().c_str(), CVec2Temp<double>(left, top),
                            CVec2Temp<double>(left + row.width, top - row.height)),
                  1)
            << row.name;
        EXPECT_EQ(file.Load(path.string().c_str()), 1);

        Lib3dsPtr read(lib3ds_file_load(path.string().c_str()));
        ASSERT_TRUE(read) << row.name;
        ASSERT_TRUE(read->materials);
        EXPECT_STREQ(read->materials->name, "mervmaterial");
        EXPECT_EQ(std::string(read->materials->texture1_map.name), std::string(row.name) + ".jpg");
        const int columns = [&] {
            int sum = 0;
            for (int c : row.perObject)
                sum += c;
            return sum;
        }();
        int k = 0, first = 0;
        for (Lib3dsMesh* mesh = read->meshes; mesh; mesh = mesh->next, ++k) {
            // Must be fatal, since k indexes row.perObject on the next line.
            ASSERT_LT(k, row.objects);
            const int cells = row.perObject[size_t(k)], n = cells + 1;
            EXPECT_EQ(std::string(mesh->name), "ggobj" + std::to_string(k));
            ASSERT_EQ(int(mesh->points), row.rows * n) << row.name << k;
            ASSERT_EQ(int(mesh->texels), row.rows * n);
            ASSERT_EQ(int(mesh->faces), 2 * cells * (row.rows - 1));
            // No elevation data: every height is b × 0.001.
            const float h = 0.5f;
            for (int r : {0, row.rows - 1}) {
                for (int j : {0, cells}) {
                    const int v = r * n + j;
                    // The whole box width is divided by the column count, so the cells are a
                    // little wider than the step and the last column ends exactly on the right
                    // edge. An object starts at the column where the one before it ended, so
                    // neighbours repeat that edge and no gap opens.
                    const double lon = left + (first + j) * (row.width / columns);
                    // The rows do not reach the bottom edge: the last one is at (rows - 1) / rows
                    // of the height, which for 200 rows makes its second texture coordinate
                    // -0.995.
                    const double lat = top - r * (row.height / row.rows);
                    const float* p = mesh->pointL[v].pos;
                    if (row.plain) {
                        double x = lon, y = lat;
                        CCoordinate::ConvertCoordniteLnglat2MCT(x, y);
                        EXPECT_FLOAT_EQ(p[0], float(x * 0.001));
                        EXPECT_FLOAT_EQ(p[1], float(y * 0.001));
                        EXPECT_FLOAT_EQ(p[2], h);
                    } else {
                        D3DXVECTOR3 g;
                        CMath::LnglatToXyz(CVec2Temp<double>(lon, lat), g, h);
                        EXPECT_FLOAT_EQ(p[0], g.x);
                        // The file has the Y and Z of the globe position swapped compared with
                        // what LnglatToXyz returns.
                        EXPECT_FLOAT_EQ(p[1], g.z);
                        EXPECT_FLOAT_EQ(p[2], g.y);
                    }
                    EXPECT_FLOAT_EQ(mesh->texelL[v][0], float((lon - left) / row.width));
                    EXPECT_FLOAT_EQ(mesh->texelL[v][1], float((lat - top) / row.height));
                }
            }
            // The second triangle of the first cell: vertex 1 at its top right, then n and n + 1,
            // which lie one row further down because a row holds n vertices.
            const Lib3dsFace& face = mesh->faceL[1];
            EXPECT_EQ(face.points[0], 1);
            EXPECT_EQ(face.points[1], n);
            EXPECT_EQ(face.points[2], n + 1);
            EXPECT_STREQ(mesh->faceL[0].material, "mervmaterial");
            first += cells;
        }
        EXPECT_EQ(k, row.objects) << row.name;

        const ASSIMP_INFO info = AssimpInfo(path);
        EXPECT_EQ(info.meshes, row.objects) << info.text;
        int faces = 0;
        for (int c : row.perObject)
            faces += 2 * c * (row.rows - 1);
        EXPECT_EQ(info.faces, faces);
        EXPECT_NE(info.text.find("'mervmaterial'"), std::string::npos);
        EXPECT_NE(info.text.find("$tex.file"), std::string::npos);
    }
}

// With 40000 rows even an object one cell wide needs 2 * 40000 = 80000 vertices, over the 16-bit
// limit, so no split into objects can help. Save must then ask once and leave no file behind.
TEST_F(File3dsTest, TooManyRowsRefusedNothingWritten)
{
    m_reg.SetLong("DEM_SAMPLE", 1000000);
    const fs::path path = m_folder / "huge.3ds";
    testing_support::ScopedMessageBoxAnswers boxes;
    CFile3ds file;
    EXPECT_EQ(file.Save(path.string().c_str(), CVec2Temp<double>(100, 80),
                        CVec2Temp<double>(100 + 1.5 * kStep, 80 - 40000.5 * kStep)),
              0);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(boxes.Asked().size(), 1u);
    // A box of less than two rows writes nothing and says nothing.
    EXPECT_EQ(file.Save(path.string().c_str(), CVec2Temp<double>(100, 80), CVec2Temp<double>(101, 80 - kStep)), 0);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(boxes.Asked().size(), 1u);
}

TEST_F(File3dsTest, PlaneByteForByte)
{
    // Every chunk as the format gives it, built here by hand.
    struct Builder {
        // All numbers are appended low byte first, whatever the byte order of the machine running
        // the test.
        std::vector<unsigned char> bytes;
        void U16(unsigned v) { bytes.push_back(uint8_t(v)), bytes.push_back(uint8_t(v >> 8)); }
        void U32(uint32_t v)
        {
            for (int i = 0; i < 4; ++i)
                bytes.push_back(uint8_t(v >> (8 * i)));
        }
        void F(float f)
        {
            uint32_t b;
            std::memcpy(&b, &f, 4);
            U32(b);
        }
        void S(const std::string& s) { bytes.insert(bytes.end(), s.begin(), s.end()), bytes.push_back(0); }
        // The length is known only after the body has run, so a zero is written first and
        // overwritten at start + 2. It counts the 6 header bytes and all nested chunks: a body of
        // one U32 gives 10, and a Color gives 15 outside and 9 inside.
        void Chunk(unsigned id, const std::function<void()>& body)
        {
            const size_t start = bytes.size();
            U16(id);
            U32(0);
            body();
            const uint32_t length = uint32_t(bytes.size() - start);
            for (int i = 0; i < 4; ++i)
                bytes[start + 2 + size_t(i)] = uint8_t(length >> (8 * i));
        }
        void Color(unsigned id, uint8_t v)
        {
            Chunk(id, [&] { Chunk(0x11, [&] { bytes.insert(bytes.end(), {v, v, v}); }); });
        }
        void Percent(unsigned id, unsigned v)
        {
            Chunk(id, [&] { Chunk(0x30, [&] { U16(v); }); });
        }
    } b;
    b.Chunk(0x4D4D, [&] {
        b.Chunk(0x0002, [&] { b.U32(3); });
        b.Chunk(0x3D3D, [&] {
            b.Chunk(0x0100, [&] { b.F(1); });
            b.Color(0x2100, 0);
            b.Chunk(0xAFFF, [&] {
                b.Chunk(0xA000, [&] { b.S("mervmaterial"); });
                b.Color(0xA010, 150);
                b.Color(0xA020, 150);
                b.Color(0xA030, 229);
                b.Percent(0xA040, 10);
                for (unsigned id : {0xA041u, 0xA050u, 0xA052u, 0xA053u})
                    b.Percent(id, 0);
                b.Chunk(0xA100, [&] { b.U16(3); });
                b.Percent(0xA084, 0);
                b.Chunk(0xA200, [&] {
                    b.Chunk(0x30, [&] { b.U16(100); });
                    // The literal is split in two because a hex escape takes every hex digit that
                    // follows, so the 1 would otherwise be read as part of \xBD.
                    b.Chunk(0xA300, [&] { b.S("\xC7\xBD" "1.bmp"); }); // 墙 in code page 936
                    b.Chunk(0xA354, [&] { b.F(1); });
                    b.Chunk(0xA356, [&] { b.F(1); });
                    b.Chunk(0xA358, [&] { b.F(0); });
                    b.Chunk(0xA35A, [&] { b.F(0); });
                    b.Chunk(0xA351, [&] { b.U16(0); });
                });
            });
            b.Chunk(0x4000, [&] {
                b.S("plane02");
                b.Chunk(0x4100, [&] {
                    b.Chunk(0x4110, [&] {
                        b.U16(4);
                        // Four points of a 100 by 100 square at z = 0; the triangles further down
                        // share its diagonal from point 0 to point 2.
                        for (float f : {0.f, 0.f, 0.f, 100.f, 0.f, 0.f, 100.f, 100.f, 0.f, 0.f, 100.f, 0.f})
                            b.F(f);
                    });
                    b.Chunk(0x4160, [&] {
                        for (float f : {1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f})
                            b.F(f);
                    });
                    b.Chunk(0x4140, [&] {
                        b.U16(4);
                        for (float f : {0.f, 0.f, 1.f, 0.f, 1.f, 1.f, 0.f, 1.f})
                            b.F(f);
                    });
                    b.Chunk(0x4120, [&] {
                        b.U16(2);
                        // Each triangle is three point indices followed by a fourth word, here 0.
                        for (unsigned v : {0u, 1u, 2u, 0u, 0u, 2u, 3u, 0u})
                            b.U16(v);
                        // Nested inside the face chunk, so its bytes count towards that chunk's
                        // length. It assigns the material to faces 0 and 1.
                        b.Chunk(0x4130, [&] {
                            b.S("mervmaterial");
                            b.U16(2);
                            b.U16(0);
                            b.U16(1);
                        });
                    });
                });
            });
        });
    });
    // Checks the conversion by itself first, so that a failure there is not mistaken for a wrong
    // chunk in the comparison.
    ASSERT_EQ(win::Utf8ToCp936("墙"), "\xC7\xBD");
    const fs::path path = m_folder / "plane.3ds";
    CFile3ds file;
    ASSERT_EQ(file.SavePlane(path.string().c_str()), 1);
    EXPECT_EQ(testing_support::ReadFileBytes(path), b.bytes);
    EXPECT_EQ(file.Load(path.string().c_str()), 1);
}

// Load has to accept a file from another writer, then refuse the same bytes when they are cut
// inside the first header, inside later chunks, or just one byte before the end.
TEST_F(File3dsTest, LoadWalksOtherWritersAndStopsOnDamage)
{
    ASSERT_TRUE(HasProgram("assimp"));
    WriteText(m_folder / "box.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                                    "f 1/1 2/2 3/3\nf 1/1 3/3 4/4\n");
    const fs::path exported = m_folder / "box.3ds";
    const RUN_RESULT run = RunProgram("assimp", {"export", QString::fromStdString((m_folder / "box.obj").string()),
                                                 QString::fromStdString(exported.string())});
    ASSERT_EQ(run.code, 0) << run.err;
    CFile3ds file;
    EXPECT_EQ(file.Load(exported.string().c_str()), 1);

    const auto bytes = testing_support::ReadFileBytes(exported);
    // Keeps the cuts and the patched bytes within the file, and the cut at half its size beyond
    // the one at 20.
    ASSERT_GT(bytes.size(), 40u);
    for (size_t cut : {size_t(3), size_t(20), bytes.size() / 2, bytes.size() - 1}) {
        const fs::path part = m_folder / "cut.3ds";
        testing_support::WriteFileBytes(part, std::vector<unsigned char>(bytes.begin(), bytes.begin() + long(cut)));
        EXPECT_EQ(file.Load(part.string().c_str()), 0) << cut;
    }
    auto small = bytes;
    // The outer header takes bytes 0 to 5 and the inner id bytes 6 and 7, so the inner length
    // starts at 8. A length of 5 does not even cover the chunk's own 6-byte header, and a walk
    // must not go on from it.
    small[8] = 5, small[9] = small[10] = small[11] = 0; // the first inner chunk claims 5 bytes
    const fs::path bad = m_folder / "small.3ds";
    testing_support::WriteFileBytes(bad, small);
    EXPECT_EQ(file.Load(bad.string().c_str()), 0);
    EXPECT_EQ(file.Load((m_folder / "none.3ds").string().c_str()), 0);
}

// The controls are found by their decimal ids as object names. A sample count of 40000 is refused
// with one message and the stored 900 stays; 32767 is accepted, stored, and picked up by the next
// dialog as it is constructed.
TEST_F(File3dsTest, SettingsDialog)
{
    m_reg.SetLong("DEM_SAMPLE", 900);
    CDlgExport3ds dialog;
    EXPECT_EQ(dialog.findChild<QLineEdit*>("1350")->text(), "900");
    dialog.findChild<QCheckBox*>("1335")->setChecked(true);
    dialog.findChild<QLineEdit*>("1323")->setText("2.5");
    dialog.findChild<QLineEdit*>("1322")->setText("-3");
    {
        testing_support::ScopedMessageBoxAnswers boxes;
        dialog.findChild<QLineEdit*>("1350")->setText("40000");
        dialog.accept();
        EXPECT_EQ(boxes.Asked().size(), 1u);
        EXPECT_EQ(m_reg.GetLong("DEM_SAMPLE", 0), 900);
    }
    dialog.findChild<QLineEdit*>("1350")->setText("32767");
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(m_reg.GetBool("Exp3dsPlain", 0), 1);
    EXPECT_EQ(m_reg.GetLong("DEM_SAMPLE", 0), 32767);
    EXPECT_FLOAT_EQ(m_reg.GetPointF("DEM_FACTOR", {}).X, 2.5f);
    EXPECT_FLOAT_EQ(m_reg.GetPointF("DEM_FACTOR", {}).Y, -3.0f);
    CDlgExport3ds fresh;
    EXPECT_EQ(fresh.m_nSample, 32767);
}
