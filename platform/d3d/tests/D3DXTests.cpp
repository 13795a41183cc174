// D3DX meshes, textures and files: geometry answers, subsets drawn in
// pixels, and files read back by another reader (assimp, Qt's JPEG reader).

#include "GLTestSurface.h"

#include "d3d/D3DXMesh.h"
#include "testing/Testing.h"

#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <tuple>

namespace {

// The member order is the memory layout of XYZ | NORMAL | TEX1, eight floats, because whole arrays
// of this struct are copied into the vertex buffer.
struct PNT {
    float x, y, z, nx, ny, nz, u, v;
};

// A quad of two faces in the plane z = 0: vertices (0,0), (0,2), (2,0),
// (2,2); face 0 = (0, 1, 2), face 1 = (2, 1, 3); faces clockwise seen from -z.
ID3DXMesh* MakeQuadMesh(DWORD options, DWORD attribute0 = 0, DWORD attribute1 = 0, float z = 0)
{
    // The caller owns the returned mesh and must release it.
    ID3DXMesh* mesh = nullptr;
    EXPECT_EQ(D3DXCreateMeshFVF(2, 4, options, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, TestDevice(), &mesh), D3D_OK);
    // v runs against y: vertices at y = 0 have v = 1 and those at y = 2 have v = 0.
    const PNT v[4] = {{0, 0, z, 0, 0, -1, 0, 1}, {0, 2, z, 0, 0, -1, 0, 0}, {2, 0, z, 0, 0, -1, 1, 1},
                      {2, 2, z, 0, 0, -1, 1, 0}};
    void* data = nullptr;
    mesh->LockVertexBuffer(0, &data);
    std::memcpy(data, v, sizeof v);
    mesh->UnlockVertexBuffer();
    // The two faces share the edge between vertices 1 and 2, which the adjacency test relies on.
    const DWORD idx[6] = {0, 1, 2, 2, 1, 3};
    mesh->LockIndexBuffer(0, &data);
    for (int i = 0; i < 6; ++i) {
        // The elements written must have the width the options asked for, or Face would read the
        // wrong numbers.
        if (options & D3DXMESH_32BIT)
            static_cast<DWORD*>(data)[i] = idx[i];
        else
            static_cast<WORD*>(data)[i] = WORD(idx[i]);
    }
    mesh->UnlockIndexBuffer();
    DWORD* attributes = nullptr;
    mesh->LockAttributeBuffer(0, &attributes);
    attributes[0] = attribute0;
    attributes[1] = attribute1;
    mesh->UnlockAttributeBuffer();
    return mesh;
}

class D3DXTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_surface = std::make_unique<GLTestSurface>(64, 64);
        ASSERT_NE(TestDevice(), nullptr);
    }
    // Being a member, the surface lives through the whole test body, which draws to it and reads
    // its pixels.
    std::unique_ptr<GLTestSurface> m_surface;
};

} // namespace

TEST_F(D3DXTest, IntersectFindsTheNearestFaceWithItsBarycentrics)
{
    ID3DXMesh* mesh = MakeQuadMesh(D3DXMESH_MANAGED);
    struct Case {
        const char* what;
        D3DXVECTOR3 from, dir;
        BOOL hit;
        DWORD face;
        float u, v, dist;
    } cases[] = {
        // face 0: point = (2 v, 2 u); face 1: point = (2 - 2 u, 2 u + 2 v)
        {"face 0 from the front", {0.5f, 0.5f, -1}, {0, 0, 1}, TRUE, 0, 0.25f, 0.25f, 1},
        {"face 1 from the front", {1.5f, 1.5f, -2}, {0, 0, 1}, TRUE, 1, 0.25f, 0.5f, 2},
        {"from behind", {0.5f, 0.5f, 3}, {0, 0, -1}, TRUE, 0, 0.25f, 0.25f, 3},
        {"beside the quad", {3, 3, -1}, {0, 0, 1}, FALSE, 0, 0, 0, 0},
        {"pointing away", {0.5f, 0.5f, -1}, {0, 0, -1}, FALSE, 0, 0, 0, 0},
    };
    // The formulas above give the expected values: (0.5, 0.5) on face 0 means u = v = 0.25, and
    // (1.5, 1.5) on face 1 means u = 0.25 from x and then v = 0.5 from y.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The starting values are ones no case expects, so an output that is not written shows up
        // as a failure.
        BOOL hit = -1;
        DWORD face = 99, count = 99;
        float u = -1, v = -1, dist = -1;
        ASSERT_EQ(D3DXIntersect(mesh, &c.from, &c.dir, &hit, &face, &u, &v, &dist, nullptr, &count), D3D_OK);
        EXPECT_EQ(hit, c.hit);
        // The faces do not overlap, so a ray through the quad crosses exactly one of them.
        EXPECT_EQ(count, c.hit ? 1u : 0u);
        if (!c.hit)
            continue;
        EXPECT_EQ(face, c.face);
        EXPECT_NEAR(u, c.u, 1e-5);
        EXPECT_NEAR(v, c.v, 1e-5);
        EXPECT_NEAR(dist, c.dist, 1e-5);
    }
    mesh->Release();
}

TEST_F(D3DXTest, DrawSubsetDrawsOnlyItsAttributesFacesWithEitherIndexSize)
{
    struct V {
        float x, y, z;
        D3DCOLOR c;
    };
    // 0x220 is D3DXMESH_MANAGED, and 0x221 adds D3DXMESH_32BIT, so the second pass repeats the
    // drawing with 32-bit indices.
    for (DWORD options : {DWORD(0x220), DWORD(0x221)}) {
        SCOPED_TRACE(options);
        // Left half (red, attribute 0) and right half (green, attribute 1),
        // each a triangle, in screen coordinates of the identity transforms.
        ID3DXMesh* mesh = nullptr;
        ASSERT_EQ(D3DXCreateMeshFVF(2, 6, options, D3DFVF_XYZ | D3DFVF_DIFFUSE, TestDevice(), &mesh), D3D_OK);
        EXPECT_EQ(mesh->GetOptions(), options);
        // The left triangle spans x from -1 to -0.1 and the right one from 0.1 to 1. On the
        // 64-pixel surface, pixel (10, 50) lies near (-0.67, -0.58) and pixel (54, 50) near (0.70,
        // -0.58), each well inside its triangle.
        const V v[6] = {{-1, -1, 0.5f, 0xffff0000}, {-1, 1, 0.5f, 0xffff0000}, {-0.1f, -1, 0.5f, 0xffff0000},
                        {0.1f, -1, 0.5f, 0xff00ff00}, {1, 1, 0.5f, 0xff00ff00}, {1, -1, 0.5f, 0xff00ff00}};
        void* data = nullptr;
        mesh->LockVertexBuffer(0, &data);
        std::memcpy(data, v, sizeof v);
        mesh->UnlockVertexBuffer();
        mesh->LockIndexBuffer(0, &data);
        for (int i = 0; i < 6; ++i) {
            if (options & D3DXMESH_32BIT)
                static_cast<DWORD*>(data)[i] = DWORD(i);
            else
                static_cast<WORD*>(data)[i] = WORD(i);
        }
        mesh->UnlockIndexBuffer();
        DWORD* attributes = nullptr;
        mesh->LockAttributeBuffer(0, &attributes);
        attributes[0] = 0;
        attributes[1] = 1;
        mesh->UnlockAttributeBuffer();

        IDirect3DDevice9* d = TestDevice();
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        d->SetTransform(D3DTS_WORLD, &identity);
        d->SetTransform(D3DTS_VIEW, &identity);
        d->SetTransform(D3DTS_PROJECTION, &identity);
        // With lighting and texturing off the vertex colours reach the pixels unchanged, which the
        // zero tolerance below needs. Culling is off so that the winding of the triangles does not
        // matter.
        d->SetRenderState(D3DRS_LIGHTING, FALSE);
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        d->SetTexture(0, nullptr);
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xff000000, 1, 0);
        // Attribute 1 is drawn first, so a black left pixel proves that face 0 was skipped. The
        // second draw adds the left triangle without another clear.
        EXPECT_EQ(mesh->DrawSubset(1), D3D_OK);
        QImage image = m_surface->Image();
        EXPECT_TRUE(PixelIs(image, 10, 50, QColor(0, 0, 0), 0));
        EXPECT_TRUE(PixelIs(image, 54, 50, QColor(0, 255, 0), 0));
        mesh->DrawSubset(0);
        image = m_surface->Image();
        EXPECT_TRUE(PixelIs(image, 10, 50, QColor(255, 0, 0), 0));
        mesh->Release();
    }
}

TEST_F(D3DXTest, TorusCountsAndFlatGridNormals)
{
    ID3DXMesh* torus = nullptr;
    // 8 sides times 12 rings give 96 vertices, and two faces for each of the 96 grid cells give
    // 192.
    ASSERT_EQ(D3DXCreateTorus(TestDevice(), 0.5f, 2, 8, 12, &torus, nullptr), D3D_OK);
    EXPECT_EQ(torus->GetNumVertices(), 96u);
    EXPECT_EQ(torus->GetNumFaces(), 192u);
    // Every vertex lies on the tube: inner radius from the ring's centre.
    for (DWORD i = 0; i < torus->GetNumVertices(); ++i) {
        const D3DXVECTOR3 p = torus->Position(i);
        // The distance from the z axis less the ring radius is the offset across the tube. Joined
        // with z it gives the distance from the tube's centre line: (2.5, 0, 0) has ring = 0.5 and
        // z = 0.
        const float ring = std::hypot(p.x, p.y) - 2;
        EXPECT_NEAR(std::hypot(ring, p.z), 0.5f, 1e-4);
    }
    torus->Release();

    // A 2 x 2 grid in the plane y = 0, faces clockwise seen from above.
    ID3DXMesh* grid = nullptr;
    ASSERT_EQ(D3DXCreateMeshFVF(8, 9, D3DXMESH_MANAGED, D3DFVF_XYZ | D3DFVF_NORMAL, TestDevice(), &grid), D3D_OK);
    void* data = nullptr;
    grid->LockVertexBuffer(0, &data);
    auto* f = static_cast<float*>(data);
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            // The normals start at zero, so the values checked later can only come from
            // D3DXComputeNormals.
            const float v[6] = {float(i), 0, float(j), 0, 0, 0};
            std::memcpy(f + (j * 3 + i) * 6, v, sizeof v);
        }
    grid->UnlockVertexBuffer();
    grid->LockIndexBuffer(0, &data);
    auto* idx = static_cast<WORD*>(data);
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            // The first cell has a = 0, b = 3, c = 1 and d = 4. Its first face (0, 3, 1) has the
            // edges (0, 0, 1) and (1, 0, 0), whose cross product is (0, 1, 0), pointing up.
            const WORD a = WORD(j * 3 + i), b = WORD(a + 3), c = WORD(a + 1), d = WORD(b + 1);
            const WORD face[6] = {a, b, c, c, b, d};
            std::memcpy(idx + (j * 2 + i) * 6, face, sizeof face);
        }
    grid->UnlockIndexBuffer();
    ASSERT_EQ(D3DXComputeNormals(grid, nullptr), D3D_OK);
    grid->LockVertexBuffer(D3DLOCK_READONLY, &data);
    for (int k = 0; k < 9; ++k) {
        // A vertex here is six floats, and its normal begins at the fourth.
        const float* n = static_cast<float*>(data) + k * 6 + 3;
        EXPECT_NEAR(n[0], 0, 1e-6);
        EXPECT_NEAR(n[1], 1, 1e-6);
        EXPECT_NEAR(n[2], 0, 1e-6);
    }
    grid->UnlockVertexBuffer();
    grid->Release();
}

TEST_F(D3DXTest, AdjacencyWeldsWithinEpsilonAndAttributeSortKeepsOrder)
{
    // Attributes 1 and 0 are in descending order, so the sort has to swap the two faces.
    ID3DXMesh* mesh = MakeQuadMesh(D3DXMESH_MANAGED, 1, 0);
    DWORD adjacency[6];
    ASSERT_EQ(mesh->GenerateAdjacency(0.001f, adjacency), D3D_OK);
    const DWORD none = 0xffffffffu;
    // The shared edge is the second edge of face 0 and the first of face 1, which are slots 1 and
    // 3.
    EXPECT_EQ(std::vector<DWORD>(adjacency, adjacency + 6), (std::vector<DWORD>{none, 1, none, 0, none, none}));
    DWORD remap[2], adjacencyOut[6];
    ASSERT_EQ(mesh->OptimizeInplace(D3DXMESHOPT_ATTRSORT, adjacency, adjacencyOut, remap, nullptr), D3D_OK);
    EXPECT_EQ(remap[0], 1u);
    EXPECT_EQ(remap[1], 0u);
    // After the swap the old row {0, none, none} comes first with its neighbour renumbered to 1,
    // and {none, 1, none} follows with its neighbour renumbered to 0.
    EXPECT_EQ(std::vector<DWORD>(adjacencyOut, adjacencyOut + 6), (std::vector<DWORD>{1, none, none, none, 0, none}));
    DWORD face[3];
    mesh->Face(0, face);
    // The indices must have moved together with the attributes: new face 0 is old face 1.
    EXPECT_EQ(std::vector<DWORD>(face, face + 3), (std::vector<DWORD>{2, 1, 3}));
    DWORD* attributes = nullptr;
    mesh->LockAttributeBuffer(D3DLOCK_READONLY, &attributes);
    EXPECT_EQ(attributes[0], 0u);
    EXPECT_EQ(attributes[1], 1u);
    mesh->UnlockAttributeBuffer();
    mesh->Release();
}

namespace {
using Corner = std::tuple<int, int, int, int, int>; // x, y, z, u, v in hundredths

// Rounding to whole hundredths lets corners be compared exactly in a set, despite small float
// errors from writing and reading: 0.75 becomes 75.
int H(float f) { return int(std::lround(f * 100)); }
} // namespace

TEST_F(D3DXTest, XFilesReadBackByAssimp)
{
    // The quad is moved off z = 0 because a lost or doubled sign change in z would not show there.
    // Each face has its own attribute, so both materials are in use.
    ID3DXMesh* mesh = MakeQuadMesh(D3DXMESH_MANAGED, 0, 1, 0.75f);
    char texture[] = "quad_texture.jpg";
    D3DXMATERIAL materials[2];
    // The materials differ in colour, texture and alpha, so that each can be recognised after
    // import and a mix-up is noticed.
    materials[0].MatD3D.Diffuse = {1, 0, 0, 1};
    materials[0].MatD3D.Power = 8;
    materials[0].pTextureFilename = texture;
    materials[1].MatD3D.Diffuse = {0, 0, 1, 0.5f};
    const auto dir = testing_support::MakeTempFolder("xfile");
    // Every face corner as written: position and texture coordinates.
    const std::multiset<Corner> expected = {
        {0, 0, 75, 0, 100}, {0, 200, 75, 0, 0}, {200, 0, 75, 100, 100},
        {200, 0, 75, 100, 100}, {0, 200, 75, 0, 0}, {200, 200, 75, 100, 0}};
    struct Case {
        const char* name;
        DWORD format;
        const char* header;
    } cases[] = {
        {"text.x", D3DXF_FILEFORMAT_TEXT, "xof 0303txt 0032"},
        {"binary.x", D3DXF_FILEFORMAT_BINARY, "xof 0303bin 0032"},
        {"compressed.x", D3DXF_FILEFORMAT_COMPRESSED, "xof 0303bzip0032"},
        {"compressed-text.x", D3DXF_FILEFORMAT_TEXT | D3DXF_FILEFORMAT_COMPRESSED, "xof 0303tzip0032"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir / c.name).string();
        ASSERT_EQ(D3DXSaveMeshToX(path.c_str(), mesh, nullptr, materials, nullptr, 2, c.format), D3D_OK);
        const auto bytes = testing_support::ReadFileBytes(path);
        ASSERT_GE(bytes.size(), 16u);
        // The first 16 bytes name the encoding, so this check tells the four variants apart even
        // though assimp should read the same mesh from each.
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 16), c.header);

        Assimp::Importer importer;
        // Zero flags ask assimp for no post-processing, so the faces are compared as its importer
        // delivers them.
        const aiScene* scene = importer.ReadFile(path, 0);
        ASSERT_NE(scene, nullptr) << importer.GetErrorString();
        // A multiset ignores the order of the corners and how they are split into meshes, yet
        // still counts repeats: vertices 1 and 2 belong to both faces and must appear twice.
        std::multiset<Corner> corners;
        unsigned faces = 0;
        bool sawRed = false, sawBlue = false;
        for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
            const aiMesh* am = scene->mMeshes[m];
            // The corner loop reads texture coordinate set 0, so it must exist before going on.
            ASSERT_TRUE(am->HasTextureCoords(0));
            ASSERT_TRUE(am->HasNormals());
            faces += am->mNumFaces;
            for (unsigned f = 0; f < am->mNumFaces; ++f)
                for (unsigned k = 0; k < am->mFaces[f].mNumIndices; ++k) {
                    const unsigned i = am->mFaces[f].mIndices[k];
                    const aiVector3D p = am->mVertices[i], t = am->mTextureCoords[0][i];
                    // assimp turns the left-handed file right-handed: z and
                    // v change sign (v as 1 - v).
                    corners.insert({H(p.x), H(p.y), H(-p.z), H(t.x), H(1 - t.y)});
                }
            const aiMaterial* mat = scene->mMaterials[am->mMaterialIndex];
            aiColor4D diffuse;
            ASSERT_EQ(aiGetMaterialColor(mat, AI_MATKEY_COLOR_DIFFUSE, &diffuse), AI_SUCCESS);
            aiString file;
            const bool textured = mat->GetTexture(aiTextureType_DIFFUSE, 0, &file) == AI_SUCCESS;
            // Materials are recognised by colour, so the test does not depend on the order in
            // which assimp lists them.
            if (diffuse.r == 1 && diffuse.b == 0) {
                sawRed = true;
                EXPECT_TRUE(textured);
                EXPECT_STREQ(file.C_Str(), texture);
            } else if (diffuse.b == 1 && diffuse.r == 0) {
                sawBlue = true;
                EXPECT_NEAR(diffuse.a, 0.5f, 1e-6);
                EXPECT_FALSE(textured);
            }
        }
        EXPECT_EQ(faces, 2u);
        EXPECT_EQ(corners, expected);
        // Without these flags, a file that lost a material would pass, since the checks inside the
        // loop would simply not run.
        EXPECT_TRUE(sawRed);
        EXPECT_TRUE(sawBlue);
    }
    mesh->Release();
}

TEST_F(D3DXTest, TexturesSaveAsJpegAndLoadFromFiles)
{
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(D3DXCreateTexture(TestDevice(), 64, 32, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
    D3DLOCKED_RECT r;
    ASSERT_EQ(t->LockRect(0, &r, nullptr, D3DLOCK_DISCARD), D3D_OK);
    // 64 texels of 4 bytes make a row of 256 bytes.
    EXPECT_EQ(r.Pitch, 256);
    // Red rises by 4 a column up to 252 and green by 8 a row up to 248. Such a smooth ramp loses
    // little in JPEG, and it reveals swapped channels or axes.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x)
            reinterpret_cast<D3DCOLOR*>(static_cast<BYTE*>(r.pBits) + y * r.Pitch)[x] =
                D3DCOLOR_XRGB(x * 4, y * 8, 200);
    t->UnlockRect(0);
    const std::string path = (testing_support::MakeTempFolder("jpeg") / "t.jpg").string();
    ASSERT_EQ(D3DXSaveTextureToFileA(path.c_str(), D3DXIFF_JPG, t, nullptr), D3D_OK);
    t->Release();

    const QImage back(QString::fromStdString(path), "JPG");
    ASSERT_EQ(back.size(), QSize(64, 32));
    double total = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            const QColor c = back.pixelColor(x, y);
            // JPEG is lossy, so single pixels get a wide tolerance while the average over all
            // channels is held to a tighter one below.
            EXPECT_TRUE(SameColour(c, QColor(x * 4, y * 8, 200), 20)) << x << "," << y;
            total += std::abs(c.red() - x * 4) + std::abs(c.green() - y * 8) + std::abs(c.blue() - 200);
        }
    EXPECT_LT(total / (64 * 32 * 3), 3.0);

    IDirect3DTexture9* loaded = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileA(TestDevice(), path.c_str(), &loaded), D3D_OK);
    D3DSURFACE_DESC desc;
    loaded->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 64u);
    EXPECT_EQ(desc.Height, 32u);
    loaded->LockRect(0, &r, nullptr, D3DLOCK_READONLY);
    // Row 10, column 20 was written as red 20 * 4 = 80, green 10 * 8 = 80 and blue 200. The shifts
    // below take red from bits 16 to 23, green from 8 to 15 and blue from the lowest eight.
    const D3DCOLOR texel = reinterpret_cast<D3DCOLOR*>(static_cast<BYTE*>(r.pBits) + 10 * r.Pitch)[20];
    loaded->UnlockRect(0);
    EXPECT_TRUE(SameColour(QColor((texel >> 16) & 0xff, (texel >> 8) & 0xff, texel & 0xff), QColor(80, 80, 200), 20));
    loaded->Release();

    // The loader sets the output pointer on success alone, so a missing file has to leave it null.
    IDirect3DTexture9* missing = nullptr;
    EXPECT_TRUE(FAILED(D3DXCreateTextureFromFileA(TestDevice(), (path + ".none").c_str(), &missing)));
    EXPECT_EQ(missing, nullptr);
}
