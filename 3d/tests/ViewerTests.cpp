/*
 * Loads COLLADA files with CFileDAE and checks what the tree widgets list, what the two previews
 * draw and what the Direct3D meshes contain. GetNode turns an opened file into a COglNode or a
 * C3DNode tree, depending on the pointer type passed. The test owns that tree through a unique_ptr
 * and hands the views a raw pointer, so the owner is declared before the view and outlives it.
 * Inputs are fixture files, documents written as text by a test, or a house converted by the
 * assimp tool. Meshes need the Direct3D device to exist already, which two tests assert first.
 */
#include "3d/FileDAE.h"
#include "3d/OglNode.h"
#include "3d/OglStcModel.h"
#include "3d/OglTreNode.h"
#include "3d/TreCtrlDAE.h"
#include "scenecore/3DMesh.h"
#include "scenecore/3DNode.h"
#include "scenecore/Material.h"
#include "scenecore/DXApp.h"
#include "scenecore/StcModel.h"
#include "scenecore/TreNode.h"

#include "testing/Testing.h"

#include <assimp/Exporter.hpp>
#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Returns the string by value; a c_str() taken from it lasts until the end of the full expression,
// which is long enough for a call to Load or Open.
std::string Fixture(const char* name)
{
    return (testing_support::SourceFolder() / "tests" / "data" / "dae" / name).string();
}

// The tree as text: one line an item, indented by depth.
std::string Outline(const QTreeWidgetItem* item, int depth = 0)
{
    // Takes column 0 only. An item at depth 2 gets four spaces, as lib1a does under Node and lib1.
    std::string out = std::string(size_t(depth) * 2, ' ') + item->text(0).toStdString() + "\n";
    for (int i = 0; i < item->childCount(); ++i)
        out += Outline(item->child(i), depth + 1);
    return out;
}

std::string Outline(const QTreeWidget& tree)
{
    std::string out;
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        out += Outline(tree.topLevelItem(i));
    return out;
}

// One file, the value Load must return for it (1 on success, 0 on failure) and the expected text
// of the tree.
struct TreeCase {
    const char* file;
    int result;
    const char* outline;
};

class ModelTree : public ::testing::TestWithParam<TreeCase> {};

TEST_P(ModelTree, ListsTheRecordsByKind)
{
    CTreCtrlDAE tree;
    EXPECT_EQ(tree.Load(Fixture(GetParam().file).c_str()), GetParam().result);
    // Compared after a failed Load as well, since the tree must still show the records read up to
    // that point.
    EXPECT_EQ(Outline(tree), GetParam().outline);
}

// The six headings appear in this order even when they have no records, as Image does here.
// ItemsCarryTheirRecords finds its group by position and depends on the order.
const TreeCase kTrees[] = {
    {"two_effects.dae", 1,
     "Effect\n  e1\n  e2\nGeometry\n  g1\nImage\nMaterial\n  m1\nNode\n  lib1\n    lib1a\n    lib1b\n"
     "Scene\n  s1\n    n1\n      n1a\n    n2\n"},
    // A file that fails shows what was read before the failure.
    {"index_out_of_range.dae", 0, "Effect\n  e1\nGeometry\nImage\nMaterial\n  m1\nNode\nScene\n"},
};

INSTANTIATE_TEST_SUITE_P(Files, ModelTree, ::testing::ValuesIn(kTrees), [](const auto& info) {
    std::string name = info.param.file;
    // Googletest accepts only letters, digits and underscores in these names, so the extension
    // goes: two_effects.dae becomes two_effects.
    return name.substr(0, name.find('.'));
});

// A plain TEST may reuse the name ModelTree, because the parameterised suite is registered as
// Files/ModelTree.
TEST(ModelTree, ItemsCarryTheirRecords)
{
    CTreCtrlDAE tree;
    ASSERT_EQ(tree.Load(Fixture("all_records.dae").c_str()), 1);
    // Group 2 is Image, after Effect and Geometry; its first child is the first image record.
    const QTreeWidgetItem* image = tree.topLevelItem(2)->child(0);
    ASSERT_TRUE(CTreCtrlDAE::Record(image));
    CString info;
    CTreCtrlDAE::Record(image)->GetInfo(info);
    EXPECT_STREQ(info, "id: img1, name: Bricks");
    // A heading is no record, so callers must check the result of Record for null.
    EXPECT_FALSE(CTreCtrlDAE::Record(tree.topLevelItem(2)));
}

TEST(NodeTrees, BothListTheNodesByName)
{
    CFileDAE file;
    ASSERT_EQ(file.Open(Fixture("two_effects.dae").c_str()), 1);
    COglNode* ogl = nullptr;
    file.GetNode(ogl);
    // GetNode leaves the new tree to the caller, so it goes into a unique_ptr at once. The raw
    // pointer stays in use for the calls that take one.
    std::unique_ptr<COglNode> oglRoot(ogl);
    DirectX::C3DNode* d3d = nullptr;
    file.GetNode(d3d);
    std::unique_ptr<DirectX::C3DNode> d3dRoot(d3d);
    // The root item is labelled with the file's path. The nodes of the scene follow, while lib1,
    // which ModelTree lists under Node, does not appear.
    const std::string expected = Fixture("two_effects.dae") + "\n  n1\n    n1a\n  n2\n";
    COglTreNode oglTree;
    oglTree.SetNode(ogl);
    EXPECT_EQ(Outline(oglTree), expected);
    // Compares addresses: the item must lead back to the very node it was made from, here n2, the
    // root's second child.
    EXPECT_EQ(COglTreNode::Node(oglTree.topLevelItem(0)->child(1)), oglRoot->m_vecChildren[1].get());
    DirectX::CTreNode d3dTree;
    d3dTree.SetNode(d3d);
    EXPECT_EQ(Outline(d3dTree), expected);
    EXPECT_EQ(DirectX::CTreNode::Node(d3dTree.topLevelItem(0)->child(0)), d3dRoot->m_vecChildren[0].get());
    // A null node empties the tree.
    oglTree.SetNode(nullptr);
    EXPECT_EQ(oglTree.topLevelItemCount(), 0);
}

// Counts the pixels of the whole image that pass the test.
int Count(const QImage& image, const std::function<bool(QRgb)>& test)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += test(image.pixel(x, y)) ? 1 : 0;
    return n;
}

// The limit on blue is what separates yellow from a bright grey: (255, 255, 0) passes, (230, 230,
// 230) does not.
bool IsYellow(QRgb c) { return qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) < 60; }

// A template, because the two previews are separate classes that share only the widget calls used
// here. The size is set on the first call, before the window shows, and puts the image centre at
// (100, 80); later calls just paint again.
template <class View>
QImage Frame(View& view)
{
    if (!view.isVisible()) {
        view.resize(200, 160);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    return view.grabFramebuffer().convertToFormat(QImage::Format_RGB32);
}

class Preview : public ::testing::TestWithParam<const char*> {};

// A unit cube, lit, covers the centre of either preview; the OpenGL one
// marks its corners in yellow.
TEST_P(Preview, LitCubeCoversTheCentre)
{
    CFileDAE file;
    ASSERT_EQ(file.Open(Fixture(GetParam()).c_str()), 1) << file.GetError().GetString();
    COglNode* ogl = nullptr;
    file.GetNode(ogl);
    std::unique_ptr<COglNode> oglRoot(ogl);
    DirectX::C3DNode* d3d = nullptr;
    file.GetNode(d3d);
    std::unique_ptr<DirectX::C3DNode> d3dRoot(d3d);

    COglStcModel oglView;
    oglView.SetModel(ogl);
    // SetModel places the camera five radii away. A unit cube has half a diagonal of about 0.866
    // as its radius, which gives about 4.33.
    EXPECT_NEAR(oglView.m_camera.m_fDistance, 5 * ogl->m_fRadius, 1e-5f);
    const QImage oglFrame = Frame(oglView);
    EXPECT_GT(qGray(oglFrame.pixel(100, 80)), 40);
    EXPECT_GT(Count(oglFrame, IsYellow), 10);

    DirectX::CStcModel d3dView;
    d3dView.SetModel(d3d);
    EXPECT_NEAR(d3dView.m_arcBall.m_fDistance, 5 * d3d->m_fRadius, 1e-5f);
    const QImage d3dFrame = Frame(d3dView);
    EXPECT_GT(qGray(d3dFrame.pixel(100, 80)), 40);
    // A pixel near the corner must be pure black, so a picture that is bright all over cannot
    // pass.
    EXPECT_EQ(qGray(d3dFrame.pixel(2, 2)), 0);
}

INSTANTIATE_TEST_SUITE_P(Cubes, Preview, ::testing::Values("cube.dae", "cube_without_texcoords.dae"),
                         [](const auto& info) {
                             std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

// A house as other programs write it: an OBJ with its MTL of diffuse
// colours and normals, turned by assimp into each format of the chain in
// turn, the last being COLLADA.
std::string HouseByAssimp(const std::filesystem::path& folder, const std::vector<std::string>& chain)
{
    // The unnamed stream is destroyed at the end of this statement, which writes and closes the
    // file before assimp looks for it.
    std::ofstream(folder / "house.mtl") << "newmtl wall\nKa 0.2 0.2 0.2\nKd 0.8 0.6 0.3\nKs 0 0 0\n"
                                           "newmtl roof\nKa 0.2 0.2 0.2\nKd 0.7 0.1 0.1\nKs 0 0 0\n";
    std::ofstream obj(folder / "house.obj");
    // Faces are written as vertex//normal, counted from 1, with no texture coordinates. Four walls
    // of two triangles reach up to 1.5, and four roof triangles meet at vertex 9, at height 2.5.
    obj << "mtllib house.mtl\n"
           "v -1 0 -1\nv 1 0 -1\nv 1 1.5 -1\nv -1 1.5 -1\nv -1 0 1\nv 1 0 1\nv 1 1.5 1\nv -1 1.5 1\nv 0 2.5 0\n"
           "vn 0 0 -1\nvn 0 0 1\nvn -1 0 0\nvn 1 0 0\nvn 0 0.7071 -0.7071\nvn 0 0.7071 0.7071\n"
           "vn -0.7071 0.7071 0\nvn 0.7071 0.7071 0\n"
           "usemtl wall\n"
           "f 1//1 4//1 3//1\nf 1//1 3//1 2//1\n"
           "f 5//2 6//2 7//2\nf 5//2 7//2 8//2\n"
           "f 5//3 8//3 4//3\nf 5//3 4//3 1//3\n"
           "f 2//4 3//4 7//4\nf 2//4 7//4 6//4\n"
           "usemtl roof\n"
           "f 4//5 9//5 3//5\nf 7//6 9//6 8//6\nf 8//7 9//7 4//7\nf 3//8 9//8 7//8\n";
    // obj lives until the function returns, so it must be closed here; otherwise assimp could read
    // a file that is still partly in the buffer.
    obj.close();
    std::string from = (folder / "house.obj").string();
    // Each step reads the file the previous one wrote. The chain 3ds, dae makes house.obj into
    // house0.3ds and then house1.dae. A step that fails ends the chain with an empty path, which
    // the caller asserts against.
    for (size_t i = 0; i < chain.size(); ++i) {
        const std::string to = (folder / ("house" + std::to_string(i) + "." + chain[i])).string();
        if (testing_support::RunProgram({"assimp", "export", from, to}) != 0)
            return {};
        from = to;
    }
    return from;
}

// Written again by assimp with the whole scene under a node that scales
// and turns it, as files measured in other units come.
std::string ScaledByAssimp(const std::string& path, float scale)
{
    Assimp::Importer importer;
    if (!importer.ReadFile(path, 0))
        return {};
    // The importer gives up the scene here, so the unique_ptr frees it, and the added top node
    // with it.
    std::unique_ptr<aiScene> scene(importer.GetOrphanedScene());
    aiMatrix4x4 s, r;
    aiMatrix4x4::Scaling(aiVector3D(scale), s);
    aiMatrix4x4::RotationY(0.3f, r);
    auto* top = new aiNode("scaled");
    // Turns by 0.3 radians, about 17 degrees, and then scales. The scale is the same on each axis,
    // so the order makes no difference.
    top->mTransformation = s * r;
    top->mNumChildren = 1;
    // Has to be an array from new[], because aiNode's destructor releases its children and the
    // array itself.
    top->mChildren = new aiNode*[1]{scene->mRootNode};
    // The old root still believes it has no parent, so the link is set in both directions before
    // the new node takes its place.
    scene->mRootNode->mParent = top;
    scene->mRootNode = top;
    // Replaces only the extension: house0.dae becomes house0_scaled.dae in the same folder, and
    // the input file is kept.
    const std::string out = path.substr(0, path.rfind('.')) + "_scaled.dae";
    Assimp::Exporter exporter;
    return exporter.Export(scene.get(), "collada", out) == AI_SUCCESS ? out : std::string();
}

// One way of producing the house. The chain must end in dae, because CFileDAE opens the result.
struct LitCase {
    const char* name;
    std::vector<std::string> chain;
    float scale; // 1: as the tool wrote it
};

// Googletest finds this by argument lookup and prints the case's name instead of the raw bytes of
// the struct.
void PrintTo(const LitCase& c, std::ostream* out) { *out << c.name; }

class LitPreview : public ::testing::TestWithParam<LitCase> {};

// Each preview shows the house's front wall lit in its own colour: neither
// black (the emissive colour alone) nor washed out, whatever the node's
// scale.
TEST_P(LitPreview, ModelWrittenByAssimp)
{
    // The tool is an outside program, so its absence skips the test instead of failing it.
    if (testing_support::RunProgram({"assimp", "version"}) != 0)
        GTEST_SKIP() << "the assimp tool is missing";
    const LitCase& c = GetParam();
    const auto folder = testing_support::MakeTempFolder(std::string("house-") + c.name);
    std::string path = HouseByAssimp(folder, c.chain);
    ASSERT_FALSE(path.empty());
    // A scale of 1 leaves the file exactly as the tool wrote it, without a second pass through the
    // library.
    if (c.scale != 1)
        path = ScaledByAssimp(path, c.scale);
    ASSERT_FALSE(path.empty());
    CFileDAE file;
    ASSERT_EQ(file.Open(path.c_str()), 1) << file.GetError().GetString();
    COglNode* ogl = nullptr;
    file.GetNode(ogl);
    std::unique_ptr<COglNode> oglRoot(ogl);
    DirectX::C3DNode* d3d = nullptr;
    file.GetNode(d3d);
    std::unique_ptr<DirectX::C3DNode> d3dRoot(d3d);

    COglStcModel oglView;
    oglView.SetModel(ogl);
    const QImage oglFrame = Frame(oglView);
    DirectX::CStcModel d3dView;
    d3dView.SetModel(d3d);
    const QImage d3dFrame = Frame(d3dView);
    for (const QImage* frame : {&oglFrame, &d3dFrame}) {
        const char* which = frame == &oglFrame ? "OpenGL" : "Direct3D";
        // The house is 2.5 high with walls up to 1.5, so the middle of its bound, 1.25, is close
        // to the roof's edge. Sampling ten rows below the image centre keeps to the wall.
        const QRgb wall = frame->pixel(100, 90);
        // The wall's diffuse colour is 0.8, 0.6, 0.3. At half brightness that is about 102, 76 and
        // 38, which passes all three checks. A grey wash fails the two comparisons between
        // channels, and so does the roof, whose green and blue are equal.
        EXPECT_GT(qRed(wall), 90) << which << " " << std::hex << wall;
        EXPECT_GT(qGreen(wall), qBlue(wall) + 25) << which << " " << std::hex << wall;
        EXPECT_GT(qRed(wall), qGreen(wall) + 10) << which << " " << std::hex << wall;
    }
}

// The scales make the house 250 or about 0.06 high. The camera distance follows the radius, so the
// picture should look alike; what the scale could spoil is the lighting, through the length of the
// normals.
const LitCase kLitCases[] = {
    {"obj_to_dae", {"dae"}, 1},
    {"obj_to_3ds_to_dae", {"3ds", "dae"}, 1},
    {"in_centimetres", {"dae"}, 100},
    {"in_inches", {"dae"}, 0.0254f},
};

INSTANTIATE_TEST_SUITE_P(Files, LitPreview, ::testing::ValuesIn(kLitCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Preview, ModelFramingAndNull)
{
    COglNode model;
    auto* mesh = new COglMesh;
    // A bound of radius 2: a diagonal of 4.
    const float h = 2 / std::sqrt(3.0f);
    // h is about 1.155, so the box around (1, 2, 3) has a diagonal of 2h times the root of 3,
    // which is 4. The radius is then 2 and the camera distance 5 * 2 = 10.
    mesh->m_vecPositions = {{1 - h, 2 - h, 3 - h}, {1 + h, 2 + h, 3 + h}};
    mesh->CalcBound();
    model.SetObject(mesh);
    COglStcModel view;
    view.SetModel(&model);
    EXPECT_NEAR(view.m_camera.m_fDistance, 10, 1e-4f);
    EXPECT_NEAR(view.m_camera.m_vCenter.y, 2, 1e-5f);
    // Null takes the model away but leaves the camera where it was.
    view.SetModel(nullptr);
    EXPECT_NEAR(view.m_camera.m_fDistance, 10, 1e-4f);
    const QImage frame = Frame(view);
    EXPECT_EQ(Count(frame, [](QRgb c) { return qGray(c) > 0; }), 0);
}

TEST(Direct3DTree, RepeatedInstancesShareTheirVerticesNotTheirMaterials)
{
    ASSERT_TRUE(DirectX::p3dDevice);
    // Writes one use of the triangle, binding its material symbol m to the given material.
    const auto instance = [](const char* material) {
        return std::string("<instance_geometry url=\"#tri\"><bind_material><technique_common><instance_material "
                           "symbol=\"m\" target=\"#") +
               material + "\"/></technique_common></bind_material></instance_geometry>";
    };
    // One triangle used by three nodes: a and b in red, c in blue. The geometry is the same, so
    // any difference between the meshes comes from the binding.
    const std::string text =
        "<COLLADA><library_effects><effect id=\"r\"><profile_COMMON><technique><phong><diffuse><color>1 0 0 1</color>"
        "</diffuse></phong></technique></profile_COMMON></effect><effect id=\"b\"><profile_COMMON><technique><phong>"
        "<diffuse><color>0 0 1 1</color></diffuse></phong></technique></profile_COMMON></effect></library_effects>"
        "<library_materials><material id=\"red\"><instance_effect url=\"#r\"/></material><material id=\"blue\">"
        "<instance_effect url=\"#b\"/></material></library_materials><library_geometries><geometry id=\"tri\"><mesh>"
        "<source id=\"p\"><float_array id=\"pa\">0 0 0 1 0 0 0 1 0</float_array><technique_common><accessor "
        "source=\"#pa\" count=\"3\" stride=\"3\"/></technique_common></source><vertices id=\"v\"><input "
        "semantic=\"POSITION\" source=\"#p\"/></vertices><triangles material=\"m\" count=\"1\"><input "
        "semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/><p>0 1 2</p></triangles></mesh></geometry>"
        "</library_geometries><library_visual_scenes><visual_scene id=\"s\"><node id=\"a\">" +
        instance("red") + "</node><node id=\"b\">" + instance("red") + "</node><node id=\"c\">" + instance("blue") +
        "</node></visual_scene></library_visual_scenes></COLLADA>";
    const auto folder = testing_support::MakeTempFolder("d3d-shared");
    const std::string path = (folder / "shared.dae").string();
    std::ofstream(path) << text;
    CFileDAE file;
    ASSERT_EQ(file.Open(path.c_str()), 1) << file.GetError().GetString();
    DirectX::C3DNode* root = nullptr;
    file.GetNode(root);
    std::unique_ptr<DirectX::C3DNode> owned(root);
    ASSERT_EQ(root->m_vecChildren.size(), 3u);
    std::vector<DirectX::C3DMesh*> meshes;
    for (const auto& child : root->m_vecChildren) {
        // The node holds a base pointer. The cast gives null for another kind of object, and the
        // assertion stops before anything dereferences it.
        meshes.push_back(dynamic_cast<DirectX::C3DMesh*>(child->m_pObject.get()));
        ASSERT_TRUE(meshes.back() && meshes.back()->m_pMesh);
    }
    // Compares the pointers, not the contents: the three must share one vertex buffer, even c with
    // its different material.
    EXPECT_EQ(meshes[0]->m_pMesh, meshes[1]->m_pMesh);
    EXPECT_EQ(meshes[0]->m_pMesh, meshes[2]->m_pMesh);
    EXPECT_EQ(meshes[0]->m_vecMaterials.at(0)->m_material.Diffuse.r, 1.0f);
    EXPECT_EQ(meshes[2]->m_vecMaterials.at(0)->m_material.Diffuse.b, 1.0f);
    EXPECT_EQ(meshes[2]->m_vecMaterials.at(0)->m_material.Diffuse.r, 0.0f);
    // Each keeps the bound of the one triangle.
    EXPECT_EQ(meshes[1]->m_vMax.x, 1.0f);
    EXPECT_EQ(meshes[1]->m_vMin.x, 0.0f);
}

TEST(Direct3DTree, MeshesCarryTheirSetsAndWideIndices)
{
    ASSERT_TRUE(DirectX::p3dDevice);
    // The shared corner is one vertex, and the set's material is the bound
    // effect's colour.
    CFileDAE file;
    ASSERT_EQ(file.Open(Fixture("shared_vertex.dae").c_str()), 1);
    DirectX::C3DNode* root = nullptr;
    file.GetNode(root);
    std::unique_ptr<DirectX::C3DNode> owned(root);
    auto* mesh = dynamic_cast<DirectX::C3DMesh*>(root->m_vecChildren.at(0)->m_pObject.get());
    ASSERT_TRUE(mesh && mesh->m_pMesh);
    // Two triangles have six corners; with one shared, five vertices remain.
    EXPECT_EQ(mesh->m_pMesh->GetNumFaces(), 2u);
    EXPECT_EQ(mesh->m_pMesh->GetNumVertices(), 5u);
    EXPECT_EQ(mesh->m_pMesh->GetFVF(), 0x112u);
    EXPECT_FALSE(mesh->m_pMesh->GetOptions() & D3DXMESH_32BIT);
    DWORD face[3];
    mesh->m_pMesh->Face(1, face);
    // If the first triangle takes vertices 0 to 2, then 3 is the first new one. Finding it in the
    // middle of the second triangle means that triangle's first corner is the shared one.
    EXPECT_EQ(face[1], 3u);
    ASSERT_EQ(mesh->m_vecMaterials.size(), 1u);
    EXPECT_EQ(mesh->m_vecMaterials[0]->m_material.Diffuse.r, 1.0f);

    // Past 65,535 vertices the indices are 32 bits wide.
    const int n = 70002;
    std::string pos, p;
    // Lays the points out in rows of 100, so no two coincide and merging equal vertices cannot
    // bring the count down. Many of the triangles are flat lines, which does not matter because
    // they are never drawn.
    for (int i = 0; i < n; ++i)
        pos += std::to_string(i % 100) + " " + std::to_string(i / 100) + " 0 ";
    for (int i = 0; i < n; ++i)
        p += std::to_string(i) + " ";
    const std::string text =
        "<COLLADA><library_geometries><geometry id=\"big\"><mesh><source id=\"p\"><float_array>" + pos +
        "</float_array><technique_common><accessor count=\"" + std::to_string(n) +
        "\" stride=\"3\"/></technique_common></source><vertices id=\"v\"><input semantic=\"POSITION\" "
        "source=\"#p\"/></vertices><triangles><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/><p>" +
        p + "</p></triangles></mesh></geometry></library_geometries><library_visual_scenes><visual_scene id=\"s\">"
        "<node><instance_geometry url=\"#big\"/></node></visual_scene></library_visual_scenes></COLLADA>";
    const auto folder = testing_support::MakeTempFolder("big-d3d");
    const std::string path = (folder / "big.dae").string();
    std::ofstream(path) << text;
    // The same CFileDAE opens a second document, while the first tree stays alive in owned.
    ASSERT_EQ(file.Open(path.c_str()), 1) << file.GetError().GetString();
    DirectX::C3DNode* big = nullptr;
    file.GetNode(big);
    std::unique_ptr<DirectX::C3DNode> ownedBig(big);
    auto* bigMesh = dynamic_cast<DirectX::C3DMesh*>(big->m_vecChildren.at(0)->m_pObject.get());
    ASSERT_TRUE(bigMesh && bigMesh->m_pMesh);
    EXPECT_TRUE(bigMesh->m_pMesh->GetOptions() & D3DXMESH_32BIT);
    // The last triangle is number 23,333 and its last corner is vertex 70,001, an index that would
    // not fit in 16 bits.
    bigMesh->m_pMesh->Face(DWORD(n / 3 - 1), face);
    EXPECT_EQ(face[2], DWORD(n - 1));
    const D3DXVECTOR3 last = bigMesh->m_pMesh->Position(DWORD(n - 1));
    // Vertex 70,001 lies at x = 1, y = 700; an index cut to 16 bits would lead to another point.
    EXPECT_EQ(last.x, float((n - 1) % 100));
    EXPECT_EQ(last.y, float((n - 1) / 100));
}

} // namespace
