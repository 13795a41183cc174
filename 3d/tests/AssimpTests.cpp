// Files written by another program: scenes made here are written with
// assimp's COLLADA exporter, then read both by CFileDAE and by assimp's own
// importer, and the two readings must agree.

#include "3d/FileDAE.h"
#include "3d/OglNode.h"

#include "testing/Testing.h"

#include <assimp/Exporter.hpp>
#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/scene.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <set>

namespace {

using Corner = std::array<long, 3>; // position in thousandths

// Rounding to thousandths lets positions that two readers computed in floats be compared exactly
// and kept in ordered sets: 0.70711 becomes 707.
Corner Round(float x, float y, float z)
{
    return {std::lround(x * 1000), std::lround(y * 1000), std::lround(z * 1000)};
}

// The arrays are allocated with new because aiMesh frees them in its destructor. Each normal is
// (0, 0, 1) whatever the shape, which does no harm here: only positions, triangle counts and
// colours are compared.
aiMesh* MakeMesh(const std::vector<aiVector3D>& positions, const std::vector<std::array<unsigned, 3>>& faces,
                 unsigned material)
{
    auto* mesh = new aiMesh;
    mesh->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
    mesh->mNumVertices = unsigned(positions.size());
    mesh->mVertices = new aiVector3D[positions.size()];
    mesh->mNormals = new aiVector3D[positions.size()];
    for (size_t i = 0; i < positions.size(); ++i) {
        mesh->mVertices[i] = positions[i];
        mesh->mNormals[i] = aiVector3D(0, 0, 1);
    }
    mesh->mNumFaces = unsigned(faces.size());
    mesh->mFaces = new aiFace[faces.size()];
    for (size_t f = 0; f < faces.size(); ++f) {
        mesh->mFaces[f].mNumIndices = 3;
        mesh->mFaces[f].mIndices = new unsigned[3]{faces[f][0], faces[f][1], faces[f][2]};
    }
    mesh->mMaterialIndex = material;
    return mesh;
}

// The bits of the corner number choose the signs: bit 0 for x, bit 1 for y, bit 2 for z. Corner 5
// (binary 101) is (1, -1, 1). The twelve faces are two triangles for each side.
aiMesh* Cube(unsigned material)
{
    std::vector<aiVector3D> p;
    for (int i = 0; i < 8; ++i)
        p.emplace_back(i & 1 ? 1.f : -1.f, i & 2 ? 1.f : -1.f, i & 4 ? 1.f : -1.f);
    const std::vector<std::array<unsigned, 3>> f = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                                                    {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    return MakeMesh(p, f, material);
}

// aiScene keeps a plain array, so each call makes one longer by a slot and moves the pointers
// over. On an empty scene the copy covers nothing and deleting null does nothing. The order of the
// calls gives the index a mesh names as its material.
void AddMaterial(aiScene& scene, const char* name, const aiColor4D& diffuse)
{
    auto* m = new aiMaterial;
    const aiString n(name);
    m->AddProperty(&n, AI_MATKEY_NAME);
    m->AddProperty(&diffuse, 1, AI_MATKEY_COLOR_DIFFUSE);
    auto** list = new aiMaterial*[scene.mNumMaterials + 1];
    std::copy(scene.mMaterials, scene.mMaterials + scene.mNumMaterials, list);
    list[scene.mNumMaterials] = m;
    delete[] scene.mMaterials;
    scene.mMaterials = list;
    ++scene.mNumMaterials;
}

// The scene takes ownership of the meshes, and nodes refer to them by their place in this list.
// Call it once for a scene: a former array is not freed.
void SetMeshes(aiScene& scene, const std::vector<aiMesh*>& meshes)
{
    scene.mNumMeshes = unsigned(meshes.size());
    scene.mMeshes = new aiMesh*[meshes.size()];
    std::copy(meshes.begin(), meshes.end(), scene.mMeshes);
}

// With a parent, the new node belongs to that parent and is deleted with it; the returned pointer
// serves only to hang further nodes below it. The numbers in meshes are indices into the scene's
// mesh list.
aiNode* Node(const char* name, const aiMatrix4x4& transform, const std::vector<unsigned>& meshes,
             aiNode* parent)
{
    auto* node = new aiNode(name);
    node->mTransformation = transform;
    node->mNumMeshes = unsigned(meshes.size());
    if (!meshes.empty()) {
        node->mMeshes = new unsigned[meshes.size()];
        std::copy(meshes.begin(), meshes.end(), node->mMeshes);
    }
    if (parent)
        parent->addChildren(1, &node);
    return node;
}

// Assimp multiplies column vectors, so t * r turns first and moves second: a quarter turn about z
// with a move of (10, 0, 0) takes (1, 0, 0) to (10, 1, 0). The angle is in radians and the axis
// must have unit length.
aiMatrix4x4 Move(float x, float y, float z, float angle = 0, aiVector3D axis = {0, 0, 1})
{
    aiMatrix4x4 t, r;
    aiMatrix4x4::Translation(aiVector3D(x, y, z), t);
    aiMatrix4x4::Rotation(angle, axis, r);
    return t * r;
}

// What both readers are reduced to. The corners are a multiset, so a corner drawn too often or too
// seldom shows up as a difference, while the order of faces does not matter. Colours are a plain
// set, as a reader may visit one material several times.
struct Reading {
    std::multiset<Corner> corners;
    size_t triangles = 0;
    std::set<std::array<long, 3>> diffuse;
};

Reading ReadWithAssimp(const std::string& path)
{
    Assimp::Importer importer;
    // Without this the importer turns the scene according to the file's up axis, and the positions
    // would no longer be those the node transforms give.
    importer.SetPropertyBool(AI_CONFIG_IMPORT_COLLADA_IGNORE_UP_DIRECTION, true);
    const aiScene* scene = importer.ReadFile(path, 0);
    // An EXPECT, since an ASSERT cannot return from a function with a result; a failed import
    // gives an empty reading.
    EXPECT_TRUE(scene) << importer.GetErrorString();
    Reading r;
    if (!scene)
        return r;
    std::function<void(const aiNode*, const aiMatrix4x4&)> walk = [&](const aiNode* n, const aiMatrix4x4& parent) {
        // Column vectors put the parent on the left. ReadWithCFileDAE multiplies the other way
        // round because D3DX uses row vectors.
        const aiMatrix4x4 world = parent * n->mTransformation;
        for (unsigned m = 0; m < n->mNumMeshes; ++m) {
            const aiMesh* mesh = scene->mMeshes[n->mMeshes[m]];
            for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
                const aiFace& face = mesh->mFaces[f];
                // A polygon of n corners counts as n - 2 triangles, so a quad gives 2; points and
                // lines give none.
                r.triangles += face.mNumIndices >= 3 ? face.mNumIndices - 2 : 0;
                for (unsigned k = 0; k < face.mNumIndices; ++k) {
                    const aiVector3D p = world * mesh->mVertices[face.mIndices[k]];
                    r.corners.insert(Round(p.x, p.y, p.z));
                }
            }
            aiColor4D c;
            if (scene->mMaterials[mesh->mMaterialIndex]->Get(AI_MATKEY_COLOR_DIFFUSE, c) == AI_SUCCESS)
                r.diffuse.insert({std::lround(c.r * 1000), std::lround(c.g * 1000), std::lround(c.b * 1000)});
        }
        for (unsigned c = 0; c < n->mNumChildren; ++c)
            walk(n->mChildren[c], world);
    };
    walk(scene->mRootNode, aiMatrix4x4());
    return r;
}

Reading ReadWithCFileDAE(const std::string& path)
{
    CFileDAE file;
    EXPECT_EQ(file.Open(path.c_str()), 1) << file.GetError().GetString();
    COglNode* rootNode = nullptr;
    file.GetNode(rootNode);
    // GetNode hands the tree over as a raw pointer; this deletes it on return.
    std::unique_ptr<COglNode> root(rootNode);
    Reading r;
    std::function<void(const COglNode&, const D3DXMATRIX&)> walk = [&](const COglNode& n, const D3DXMATRIX& parent) {
        D3DXMATRIX world;
        // Row vectors: the node's own transform comes first, then the parent's.
        D3DXMatrixMultiply(&world, &n.m_matLocal, &parent);
        if (n.m_pMesh)
            for (const auto& set : n.m_pMesh->m_vecSets) {
                r.triangles += set.indices.size() / 3;
                for (uint32_t i : set.indices) {
                    D3DXVECTOR3 p;
                    D3DXVec3TransformCoord(&p, &n.m_pMesh->m_vecPositions[i], &world);
                    r.corners.insert(Round(p.x, p.y, p.z));
                }
                const auto& d = set.material.m_diffuse;
                r.diffuse.insert({std::lround(d[0] * 1000), std::lround(d[1] * 1000), std::lround(d[2] * 1000)});
            }
        for (const auto& c : n.m_vecChildren)
            walk(*c, world);
    };
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    walk(*root, identity);
    return r;
}

// The name also serves as the file name and the test's suffix, so it may hold only letters, digits
// and underscores. The materials number is compared with the distinct diffuse colours, so each
// material in a case needs a colour of its own.
struct SceneCase {
    const char* name;
    std::function<void(aiScene&)> build;
    size_t triangles;
    size_t materials;
};

class WrittenByAssimp : public ::testing::TestWithParam<SceneCase> {};

TEST_P(WrittenByAssimp, ReadsAsAssimpReadsIt)
{
    const SceneCase& c = GetParam();
    // The scene owns whatever build puts into it and frees it at the end of the test.
    aiScene scene;
    c.build(scene);
    const auto folder = testing_support::MakeTempFolder(std::string("assimp-") + c.name);
    const std::string path = (folder / (std::string(c.name) + ".dae")).string();
    Assimp::Exporter exporter;
    ASSERT_EQ(exporter.Export(&scene, "collada", path), AI_SUCCESS) << exporter.GetErrorString();

    const Reading ours = ReadWithCFileDAE(path);
    const Reading theirs = ReadWithAssimp(path);
    // Both counts are held against a known number, since two readers that missed the same
    // triangles would still agree with each other.
    EXPECT_EQ(ours.triangles, c.triangles);
    EXPECT_EQ(theirs.triangles, c.triangles);
    EXPECT_EQ(ours.corners, theirs.corners);
    EXPECT_EQ(ours.diffuse, theirs.diffuse);
    EXPECT_EQ(ours.diffuse.size(), c.materials);
}

const SceneCase kScenes[] = {
    {"cube_matrix",
     [](aiScene& s) {
         AddMaterial(s, "grey", aiColor4D(0.5f, 0.5f, 0.5f, 1));
         SetMeshes(s, {Cube(0)});
         s.mRootNode = new aiNode("root");
         Node("cube", Move(3, -2, 5, 0.7f, aiVector3D(1, 1, 0).Normalize()), {0}, s.mRootNode);
     },
     12, 1},
    {"two_materials",
     [](aiScene& s) {
         AddMaterial(s, "red", aiColor4D(1, 0, 0, 1));
         AddMaterial(s, "green", aiColor4D(0, 1, 0, 1));
         SetMeshes(s, {Cube(0), MakeMesh({{0, 0, 0}, {4, 0, 0}, {0, 4, 0}}, {{0, 1, 2}}, 1)});
         s.mRootNode = new aiNode("root");
         // One node shows two meshes with different materials: 12 triangles of the cube and 1 more
         // make 13.
         Node("both", Move(0, 0, 1), {0, 1}, s.mRootNode);
     },
     13, 2},
    {"hierarchy",
     [](aiScene& s) {
         AddMaterial(s, "blue", aiColor4D(0, 0, 1, 1));
         SetMeshes(s, {Cube(0), MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}, 0)});
         s.mRootNode = new aiNode("root");
         // The quarter turn of a carries b's offset (0, 5, 0) to (-5, 0, 0), so b's origin lands
         // at (5, 0, 0), not (10, 5, 0). Transforms combined in the wrong order therefore give
         // other corners.
         aiNode* a = Node("a", Move(10, 0, 0, 1.5707964f), {}, s.mRootNode);
         aiNode* b = Node("b", Move(0, 5, 0, 0.5f, {1, 0, 0}), {0}, a);
         Node("c", Move(1, 2, 3, -0.3f, {0, 1, 0}), {1}, b);
     },
     13, 1},
};

INSTANTIATE_TEST_SUITE_P(Scenes, WrittenByAssimp, ::testing::ValuesIn(kScenes),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
