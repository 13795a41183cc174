// The snapshot mosaic's cell models, made through the 3D device (a real
// OpenGL context) and read back by assimp.

#include "GPMosaicRig.h"

#include "basekit/ThreadEx.h"
#include "geodex/Coordinate.h"
#include "geodex/Math.h"
#include "globelink/GPWorkFiles.h"
#include "scenecore/DXApp.h"

#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/scene.h>

#include <cmath>
#include <map>

namespace {

class SceneEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        DirectX::the3dApp = new DirectX::CDXApp;
        DirectX::the3dApp->Create(nullptr);
    }
    void TearDown() override
    {
        delete DirectX::the3dApp;
        DirectX::the3dApp = nullptr;
    }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new SceneEnvironment);

struct Vertex {
    double radius; // from the globe's centre: the height
    aiVector3D position;
};

// A model's vertices by their texture place (i, j) on a grid of n x n cells.
std::map<std::pair<int, int>, Vertex> ReadModel(const std::string& path, int n, std::string* texture)
{
    std::map<std::pair<int, int>, Vertex> out;
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(path, 0);
    if (!scene || scene->mNumMeshes != 1)
        return out;
    const aiMesh* mesh = scene->mMeshes[0];
    aiString name;
    if (scene->mMaterials[mesh->mMaterialIndex]->GetTexture(aiTextureType_DIFFUSE, 0, &name) == aiReturn_SUCCESS)
        *texture = name.C_Str();
    for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
        const aiVector3D p = mesh->mVertices[v], t = mesh->mTextureCoords[0][v];
        // assimp turns v into 1 - v.
        const int i = int(std::lround(t.x * n)), j = int(std::lround((1 - t.y) * n));
        out[{i, j}] = {std::sqrt(double(p.x) * p.x + double(p.y) * p.y + double(p.z) * p.z), p};
    }
    return out;
}

} // namespace

// A ".x" path: a model and its texture per cell, the picture joined as JPEG,
// and neighbours that meet on their shared edges at the mean of their heights.
TEST(GPModel, ModelsPerCellMeetTheirNeighbours)
{
    ASSERT_NE(DirectX::p3dDevice, nullptr) << "no compatibility-profile OpenGL context";
    Rig rig("gpmodel");
    rig.fake->snapWidth = 100;
    rig.fake->snapHeight = 100;
    // Each cell samples the ground 7 m above its western and 21 m above its
    // northern neighbour.
    rig.fake->cellOffset = 7;
    CGPMosaicExport worker(rig.bridge, rig.option.m_strTempPath);
    CThreadEx thread;
    GP_MOSAIC_PARAMS p = rig.Params("map.x", 1.5, -1.0);
    p.renderSize = CSize(100 + 88, 100 + 163); // 2 x 2 grid steps of 50 pixels
    ASSERT_EQ(worker.Run(p, thread), 1);
    EXPECT_EQ(rig.messages, std::vector<std::string>{"拼接完毕"});
    ASSERT_EQ(worker.m_nColumns, 2);
    ASSERT_EQ(worker.m_nRows, 2);
    EXPECT_TRUE(fs::exists(rig.root / "out" / "map.jpg"));

    const int n = 2;
    std::map<std::pair<int, int>, Vertex> model[2][2];
    std::vector<double> raw[2][2];
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c) {
            SCOPED_TRACE(std::to_string(c) + "," + std::to_string(r));
            const std::string cell = std::to_string(c) + "_" + std::to_string(r);
            const std::string base = (rig.root / "out" / ("map_" + cell)).string();
            std::string texture;
            model[c][r] = ReadModel(base + ".x", n, &texture);
            ASSERT_EQ(model[c][r].size(), size_t((n + 1) * (n + 1)));
            EXPECT_EQ(texture, "map_" + cell + ".jpg");
            const QImage picture(QString::fromStdString(base + ".jpg"));
            ASSERT_EQ(picture.size(), QSize(100, 100));
            const QRgb expected = FakeGEPlugin::CellColour(c * 1.0, -r * 0.75, 1.0, 0.75);
            const QRgb got = picture.pixel(50, 50);
            EXPECT_LE(std::abs(qRed(got) - qRed(expected)) + std::abs(qGreen(got) - qGreen(expected)) +
                          std::abs(qBlue(got) - qBlue(expected)),
                      12);
            GP_CELL_HEIGHTS dem;
            ASSERT_TRUE(dem.Load(rig.Temp(("gp_" + cell + ".dem").c_str()).c_str()));
            raw[c][r] = dem.heights;
        }
    const auto same = [](const Vertex& a, const Vertex& b) {
        return (a.position - b.position).Length() < 1e-3f;
    };
    const auto rawAt = [&](int c, int r, int i, int j) { return raw[c][r][size_t(j * (n + 1) + i)]; };
    // The radius a height gives at the place of a vertex.
    const auto radius = [&](const aiVector3D& at, double metres) {
        CVec2Temp<double> lnglat;
        D3DXVECTOR3 xyz(at.x, at.y, -at.z);
        CMath::XyzToLnglat(xyz, lnglat);
        D3DXVECTOR3 lifted;
        CMath::LnglatToXyz(lnglat, lifted, float(metres * 0.001));
        return std::sqrt(double(lifted.x) * lifted.x + double(lifted.y) * lifted.y + double(lifted.z) * lifted.z);
    };
    for (int j = 0; j <= n; ++j) {
        SCOPED_TRACE("row of vertices " + std::to_string(j));
        // The vertical edge between (0, 0) and (1, 0).
        const Vertex& left = model[0][0][{n, j}];
        const Vertex& right = model[1][0][{0, j}];
        EXPECT_TRUE(same(left, right));
        EXPECT_NE(rawAt(0, 0, n, j), rawAt(1, 0, 0, j)) << "the fixture must disagree";
        if (j < n)
            EXPECT_NEAR(left.radius, radius(left.position, (rawAt(0, 0, n, j) + rawAt(1, 0, 0, j)) / 2), 1e-3);
        // The horizontal edge between (0, 0) and (0, 1).
        const Vertex& upper = model[0][0][{j, n}];
        const Vertex& lower = model[0][1][{j, 0}];
        EXPECT_TRUE(same(upper, lower));
        if (j < n)
            EXPECT_NEAR(upper.radius, radius(upper.position, (rawAt(0, 0, j, n) + rawAt(0, 1, j, 0)) / 2), 1e-3);
    }
    // The corner of all four.
    const Vertex& corner = model[1][1][{0, 0}];
    EXPECT_TRUE(same(corner, model[0][0][{n, n}]));
    EXPECT_TRUE(same(corner, model[1][0][{0, n}]));
    EXPECT_TRUE(same(corner, model[0][1][{n, 0}]));
    const double mean = (rawAt(0, 0, n, n) + rawAt(1, 0, 0, n) + rawAt(0, 1, n, 0) + rawAt(1, 1, 0, 0)) / 4;
    EXPECT_NEAR(corner.radius, radius(corner.position, mean), 1e-3);
    // Inside a cell, its own height.
    const Vertex& inner = model[1][1][{1, 1}];
    EXPECT_NEAR(inner.radius, radius(inner.position, rawAt(1, 1, 1, 1)), 1e-3);
}

// A window too small for a height grid refuses a model export at the start.
TEST(GPModel, TooSmallForHeights)
{
    const CSize sizes[] = {CSize(137, 300), CSize(300, 212)};
    for (const CSize& size : sizes) {
        Rig rig("gpmodelsmall");
        CGPMosaicExport worker(rig.bridge, rig.option.m_strTempPath);
        CThreadEx thread;
        GP_MOSAIC_PARAMS p = rig.Params("map.x", 1.5, -1.0);
        p.renderSize = size;
        EXPECT_EQ(worker.Run(p, thread), 0);
        ASSERT_EQ(rig.messages.size(), 1u);
        EXPECT_NE(rig.messages[0].find("138×213"), std::string::npos) << rig.messages[0];
        EXPECT_EQ(worker.m_nSnapped, 0);
        // The same window makes a picture without models.
        rig.messages.clear();
        CThreadEx again;
        GP_MOSAIC_PARAMS picture = rig.Params("map.png", 1.5, -1.0);
        picture.renderSize = size;
        EXPECT_EQ(worker.Run(picture, again), 1);
    }
}
