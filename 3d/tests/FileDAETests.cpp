/*
 * Tests what CFileDAE reads and the OpenGL node tree it builds from that. A table of fixture files
 * runs through one parameterised test that compares Open's result and then calls the case's own
 * check; the later tests write their COLLADA text to temporary files to reach sizes, depths and
 * sharing that a fixture would not show well. Most checks follow one path: Open fills the record
 * vectors, GetNode builds a COglNode tree from them, and the helpers walk that tree to find a mesh
 * and place its vertices.
 */
#include "3d/FileDAE.h"
#include "3d/OglNode.h"

#include "testing/Testing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>

namespace {

std::string Fixture(const char* name)
{
    return (testing_support::SourceFolder() / "tests" / "data" / "dae" / name).string();
}

// The position of a mesh vertex after the transforms of the node's path.
D3DXVECTOR3 Place(const std::vector<const COglNode*>& path, const D3DXVECTOR3& v)
{
    // The path runs from the root down, so it is walked backwards: the mesh node's own transform
    // is applied first and the root's last.
    D3DXVECTOR3 p = v;
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        D3DXVECTOR3 q;
        D3DXVec3TransformCoord(&q, &p, &(*it)->m_matLocal);
        p = q;
    }
    return p;
}

// The tolerance is absolute and suits small coordinates. Near 70,000 neighbouring floats lie about
// 0.008 apart, so there only an exact match passes.
void ExpectNear(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    EXPECT_NEAR(a.x, b.x, 1e-5f);
    EXPECT_NEAR(a.y, b.y, 1e-5f);
    EXPECT_NEAR(a.z, b.z, 1e-5f);
}

// Takes ownership of the tree GetNode returns through its reference argument. The pointer starts
// as null, and the tests use the result without a check, so call this only after an Open that
// succeeded.
std::unique_ptr<COglNode> OglTree(CFileDAE& file)
{
    COglNode* root = nullptr;
    file.GetNode(root);
    return std::unique_ptr<COglNode>(root);
}

// Searches depth first, a node before its children. On success path holds the chain from the start
// node to the found one, ready for Place; a branch without a mesh takes its nodes off again, so a
// failed search leaves path as it was.
const COglNode* FirstMeshNode(const COglNode& node, std::vector<const COglNode*>& path)
{
    path.push_back(&node);
    if (node.m_pMesh)
        return &node;
    for (const auto& child : node.m_vecChildren)
        if (const COglNode* found = FirstMeshNode(*child, path))
            return found;
    path.pop_back();
    return nullptr;
}

// The check is optional: with a null one, as for unclosed.dae, only Open's result is compared.
struct Case {
    const char* file;
    int result;
    std::function<void(CFileDAE&)> check;
};

class ReaderFixture : public ::testing::TestWithParam<Case> {};

TEST_P(ReaderFixture, ReadsAsExpected)
{
    const Case& c = GetParam();
    CFileDAE file;
    // An EXPECT rather than an ASSERT, so the check still runs after a wrong result and shows
    // which records were read.
    EXPECT_EQ(file.Open(Fixture(c.file).c_str()), c.result) << file.GetError().GetString();
    if (c.check)
        c.check(file);
}

const Case kCases[] = {
    {"minimal.dae", 1,
     [](CFileDAE& f) {
         ASSERT_EQ(f.m_vecGeometries.size(), 1u);
         EXPECT_EQ(f.m_vecGeometries[0]->positions.size(), 3u);
         ASSERT_EQ(f.m_vecGeometries[0]->sets.size(), 1u);
         EXPECT_EQ(f.m_vecGeometries[0]->sets[0].indices, (std::vector<uint32_t>{0, 1, 2}));
         EXPECT_TRUE(f.GetError().IsEmpty());
     }},
    {"no_scene.dae", 0,
     [](CFileDAE& f) {
         // A result of 0 does not mean empty vectors: the geometry and the material read from this
         // file are kept.
         EXPECT_EQ(f.m_vecGeometries.size(), 1u);
         EXPECT_EQ(f.m_vecMaterials.size(), 1u);
     }},
    // The broken image ends the reading: the scene after it is never read.
    {"image_without_init.dae", 0,
     [](CFileDAE& f) {
         EXPECT_TRUE(f.m_vecImages.empty());
         EXPECT_TRUE(f.m_vecVisualScenes.empty());
         EXPECT_TRUE(f.m_vecGeometries.empty());
         EXPECT_FALSE(f.GetError().IsEmpty());
     }},
    {"diffuse_texture.dae", 1,
     [](CFileDAE& f) {
         ASSERT_EQ(f.m_vecEffects.size(), 1u);
         const auto& e = *f.m_vecEffects[0];
         // The colours are optional values. A missing diffuse stays unset, which is not the same
         // as black, and does not keep the other colours from being read.
         EXPECT_FALSE(e.diffuse);
         ASSERT_TRUE(e.emission && e.ambient);
         EXPECT_EQ(*e.emission, (CFileDAE::FD_EFFECT::Colour{0.1f, 0.2f, 0.3f, 1}));
         EXPECT_EQ(*e.ambient, (CFileDAE::FD_EFFECT::Colour{0.4f, 0.5f, 0.6f, 1}));
     }},
    {"translate_rotate.dae", 1,
     [](CFileDAE& f) {
         const auto& node = *f.m_vecVisualScenes[0]->nodes[0];
         D3DXVECTOR3 origin, x;
         const D3DXVECTOR3 zero, unitX(1, 0, 0);
         D3DXVec3TransformCoord(&origin, &zero, &node.local);
         D3DXVec3TransformCoord(&x, &unitX, &node.local);
         // The quarter turn about z takes (1, 0, 0) to (0, 1, 0), and the move by (1, 2, 3) makes
         // it (1, 3, 3). Moving first would give (2, 2, 3) and then (-2, 2, 3).
         ExpectNear(origin, {1, 2, 3});
         ExpectNear(x, {1, 3, 3}); // turned about the node's own origin, then moved
         CString info;
         node.GetInfo(info);
         // An absent scale leaves out its whole line, while an empty instance keeps its label.
         // Lines are parted by CR LF with none after the last.
         EXPECT_STREQ(info, "id: n1, name: N1\r\ngem: g1\r\ninst: \r\nT: 1.000000,2.000000,3.000000\r\n"
                            "R: \t0.000000,0.000000,1.000000 : 90.000000");
     }},
    {"matrix.dae", 1,
     [](CFileDAE& f) {
         auto root = OglTree(f);
         std::vector<const COglNode*> path;
         const COglNode* n = FirstMeshNode(*root, path);
         ASSERT_TRUE(n);
         ExpectNear(Place(path, n->m_pMesh->m_vecPositions[1]), {6, 6, 7});
         ASSERT_TRUE(n->m_pMatrix);
         // The matrix is kept in the order COLLADA writes it, row by row for column vectors, so
         // element 3 is the x translation. The node's m_matLocal is used with row vectors instead.
         EXPECT_EQ((*n->m_pMatrix)[3], 5);
         // The bound frames the placed mesh.
         ExpectNear(root->m_vMin, {5, 6, 7});
         ExpectNear(root->m_vMax, {6, 7, 7});
     }},
    {"shared_vertex.dae", 1,
     [](CFileDAE& f) {
         const auto& g = *f.m_vecGeometries[0];
         // (0,0,0) is shared; position 1 with another normal is a second vertex.
         EXPECT_EQ(g.sets[0].indices, (std::vector<uint32_t>{0, 1, 2, 0, 3, 4}));
         // Six corners give five vertices: only the fourth corner, index 0 again, matches an
         // earlier one in both position and normal.
         ASSERT_EQ(g.positions.size(), 5u);
         ExpectNear(g.positions[3], {1, 0, 0});
         ExpectNear(g.normals[3], {0, 0, -1});
         ExpectNear(g.normals[1], {0, 0, 1});
     }},
    {"unbound_symbol.dae", 1,
     [](CFileDAE& f) {
         auto root = OglTree(f);
         std::vector<const COglNode*> path;
         const COglNode* n = FirstMeshNode(*root, path);
         ASSERT_TRUE(n);
         EXPECT_EQ(n->m_pMesh->m_vecSets[0].material.m_diffuse, (std::array<float, 4>{1, 0, 0, 1}));
     }},
    {"unclosed.dae", 0, nullptr},
    {"multiline_lists.dae", 1,
     [](CFileDAE& f) {
         const auto& g = *f.m_vecGeometries[0];
         ASSERT_EQ(g.positions.size(), 3u);
         ExpectNear(g.positions[2], {0, 1, 0});
         ExpectNear(g.normals[0], {0, 0, 1});
         EXPECT_EQ(g.texCoords[1], (std::array<float, 2>{1, 0}));
         ExpectNear(*f.m_vecVisualScenes[0]->nodes[0]->translation, {1, 2, 3});
     }},
    {"attribute_order.dae", 1,
     [](CFileDAE& f) {
         EXPECT_STREQ(f.m_vecMaterials[0]->id, "m1");
         EXPECT_STREQ(f.m_vecMaterials[0]->name, "M1");
         EXPECT_EQ(f.m_vecGeometries[0]->positions.size(), 3u);
         EXPECT_STREQ(f.m_vecVisualScenes[0]->nodes[0]->name, "N1");
     }},
    {"node_without_id.dae", 1,
     [](CFileDAE& f) {
         const auto& nodes = f.m_vecVisualScenes[0]->nodes;
         ASSERT_EQ(nodes.size(), 2u);
         EXPECT_STREQ(nodes[0]->id, "");
         EXPECT_STREQ(nodes[0]->name, "anonymous");
         EXPECT_STREQ(nodes[1]->name, ""); // the name is the attribute, not the next quoted value
     }},
    {"nested_nodes.dae", 1,
     [](CFileDAE& f) {
         const auto& nodes = f.m_vecVisualScenes[0]->nodes;
         // Only a and d stand at the top; the other nodes must hang below a. A reader that took
         // the first closing tag for the end of a would put nodes on the wrong level.
         ASSERT_EQ(nodes.size(), 2u);
         EXPECT_STREQ(nodes[0]->id, "a");
         EXPECT_STREQ(nodes[1]->id, "d");
         ASSERT_EQ(nodes[0]->children.size(), 1u);
         ASSERT_EQ(nodes[0]->children[0]->children.size(), 1u);
         EXPECT_STREQ(nodes[0]->children[0]->children[0]->instanceGeometry, "g1");
     }},
    {"shininess_first.dae", 1,
     [](CFileDAE& f) {
         const auto& e = *f.m_vecEffects[0];
         ASSERT_TRUE(e.shininess && e.transparency && e.transparent);
         EXPECT_EQ(*e.shininess, 20);
         EXPECT_EQ(*e.transparency, 0.5f);
     }},
    {"no_texcoords.dae", 1,
     [](CFileDAE& f) {
         const auto& g = *f.m_vecGeometries[0];
         EXPECT_EQ(g.positions.size(), 3u);
         // Without texture coordinates the list is empty rather than filled with zeros, so code
         // that indexes it by vertex has to check for that first.
         EXPECT_TRUE(g.texCoords.empty());
         ASSERT_EQ(g.sets.size(), 1u);
         EXPECT_EQ(g.sets[0].indices.size(), 3u);
     }},
    {"self_instance.dae", 1,
     [](CFileDAE& f) {
         auto root = OglTree(f);
         ASSERT_EQ(root->m_vecChildren.size(), 2u);
         // n1 -> loop (whose own instance of itself is not expanded again)
         const COglNode& n1 = *root->m_vecChildren[0];
         ASSERT_EQ(n1.m_vecChildren.size(), 1u);
         EXPECT_STREQ(n1.m_vecChildren[0]->m_strName, "loop");
         EXPECT_TRUE(n1.m_vecChildren[0]->m_vecChildren.empty());
         // n2 -> ping -> pong, which stops at ping
         const COglNode& n2 = *root->m_vecChildren[1];
         ASSERT_EQ(n2.m_vecChildren.size(), 1u);
         ASSERT_EQ(n2.m_vecChildren[0]->m_vecChildren.size(), 1u);
         EXPECT_TRUE(n2.m_vecChildren[0]->m_vecChildren[0]->m_vecChildren.empty());
     }},
    {"index_out_of_range.dae", 0, [](CFileDAE& f) { EXPECT_TRUE(f.m_vecGeometries.empty()); }},
    {"count_zero.dae", 0, [](CFileDAE& f) { EXPECT_TRUE(f.m_vecGeometries.empty()); }},
    {"polylist.dae", 1,
     [](CFileDAE& f) {
         const auto& g = *f.m_vecGeometries[0];
         ASSERT_EQ(g.sets.size(), 1u); // the lines are skipped
         // The quad as a fan of two, then the triangle, whose corners repeat
         // the quad's first three.
         EXPECT_EQ(g.sets[0].indices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3, 0, 1, 2}));
         ASSERT_EQ(g.positions.size(), 4u);
         ExpectNear(g.positions[2], {1, 1, 0});
         EXPECT_EQ(g.texCoords[3], (std::array<float, 2>{0, 1}));
     }},
    {"missing.dae", 0, [](CFileDAE& f) { EXPECT_FALSE(f.GetError().IsEmpty()); }},
};

INSTANTIATE_TEST_SUITE_P(Fixtures, ReaderFixture, ::testing::ValuesIn(kCases),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so
                             // minimal.dae becomes minimal_dae. File names that differ only in
                             // such characters would give the same name, which googletest rejects.
                             // The cast matters because isalnum is undefined for negative char
                             // values.
                             std::string name = info.param.file;
                             for (char& c : name)
                                 if (!isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

TEST(FileDAE, InfoTextsOfEveryRecordKind)
{
    CFileDAE file;
    ASSERT_EQ(file.Open(Fixture("all_records.dae").c_str()), 1);
    // One string serves all the calls, so each GetInfo has to replace the text rather than append
    // to it.
    CString text;
    file.m_vecImages.at(0)->GetInfo(text);
    EXPECT_STREQ(text, "id: img1, name: Bricks");
    EXPECT_STREQ(file.m_vecImages[0]->file, "bricks.png");
    file.m_vecMaterials.at(0)->GetInfo(text);
    EXPECT_STREQ(text, "id: m1, name: m1");
    file.m_vecEffects.at(0)->GetInfo(text);
    // An effect without a name still prints the label, with nothing after it.
    EXPECT_STREQ(text, "id: e1, name: ");
    file.m_vecGeometries.at(0)->GetInfo(text);
    EXPECT_STREQ(text, "id: g1, name: g1\r\nvtx: 3, nml: 3, uv: 3, face: 1\r\nf0: 3, mat");
    file.m_vecVisualScenes.at(0)->GetInfo(text);
    EXPECT_STREQ(text, "id: s1, name: S1");
    file.m_vecVisualScenes[0]->nodes.at(0)->GetInfo(text);
    // The scale comes before the rotations though it is optional, and each rotation has a line of
    // its own that begins with a tab, with the R label only on the first.
    EXPECT_STREQ(text, "id: n1, name: N1\r\ngem: g1\r\ninst: lib1\r\nT: 1.000000,2.000000,3.000000\r\n"
                       "S: 1.000000,1.000000,2.000000\r\nR: \t0.000000,0.000000,1.000000 : 90.000000\r\n"
                       "\t1.000000,0.000000,0.000000 : 45.000000");
    file.m_vecLibraryNodes.at(0)->GetInfo(text);
    EXPECT_STREQ(text, "id: lib1, name: Lib\r\ngem: \r\ninst: \r\nS: 2.000000,2.000000,2.000000");

    // The OpenGL node describes itself in the same form.
    auto root = OglTree(file);
    root->m_vecChildren.at(0)->GetInfo(text);
    // The name shown here is the record's id, n1, not its name, N1: the OpenGL node takes the id
    // as its m_strName.
    EXPECT_STREQ(text, "name: n1\r\nT: 1.000000,2.000000,3.000000\r\nS: 1.000000,1.000000,2.000000\r\n"
                       "R: \t0.000000,0.000000,1.000000 : 90.000000\r\n\t1.000000,0.000000,0.000000 : 45.000000");
    // The material bound to the symbol reaches the mesh, the library node is
    // a child.
    const COglNode& n1 = *root->m_vecChildren[0];
    ASSERT_TRUE(n1.m_pMesh);
    EXPECT_EQ(n1.m_pMesh->m_vecSets.at(0).material.m_diffuse, (std::array<float, 4>{1, 0, 0, 1}));
    ASSERT_EQ(n1.m_vecChildren.size(), 1u);
    EXPECT_STREQ(n1.m_vecChildren[0]->m_strName, "lib1");
}

TEST(FileDAE, NumbersAreReadInTheCLocaleWhateverTheProcessLocale)
{
    const char* old = setlocale(LC_NUMERIC, nullptr);
    // Copied at once, because the next setlocale call may overwrite the string that old points to.
    const std::string saved = old ? old : "C";
    // A failed setlocale changes nothing, so the skip has no locale to put back.
    if (!setlocale(LC_NUMERIC, "de_DE.UTF-8") && !setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
        GTEST_SKIP() << "no locale with a decimal comma";
    CFileDAE file;
    const int result = file.Open(Fixture("diffuse_texture.dae").c_str());
    // Restored before the first assertion: a failing ASSERT leaves the test at once, and later
    // tests would run with the decimal comma.
    setlocale(LC_NUMERIC, saved.c_str());
    ASSERT_EQ(result, 1);
    // Read by the rules of a comma locale, 0.2 would stop at the point and give 0.
    EXPECT_EQ((*file.m_vecEffects[0]->emission)[1], 0.2f);
}

TEST(FileDAE, SeventyThousandVerticesKeepTheirNumbers)
{
    // A strip of 70,000 distinct corners: past 16 bits every index must hold.
    const int n = 70000;
    // Point i is (i, i % 7, 0), so each index can be told from the position it leads to.
    std::string pos, p;
    for (int i = 0; i < n; ++i)
        pos += std::to_string(i) + " " + std::to_string(i % 7) + " 0 ";
    // Only whole triples are written: 23,333 triangles with the indices 0 to 69,998. Point 69,999
    // is left over and no triangle uses it.
    for (int i = 0; i + 2 < n; i += 3)
        p += std::to_string(i) + " " + std::to_string(i + 1) + " " + std::to_string(i + 2) + " ";
    // The triangles element declares a count of 1 though its list holds 23,333, and the checks
    // below expect the whole list to be read.
    const std::string text =
        "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">"
        "<library_geometries><geometry id=\"big\"><mesh><source id=\"p\"><float_array id=\"pa\">" +
        pos + "</float_array><technique_common><accessor source=\"#pa\" count=\"" + std::to_string(n) +
        "\" stride=\"3\"/></technique_common></source><vertices id=\"v\"><input semantic=\"POSITION\" "
        "source=\"#p\"/></vertices><triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/><p>" +
        p + "</p></triangles></mesh></geometry></library_geometries><library_visual_scenes><visual_scene id=\"s\">"
        "<node id=\"n\"><instance_geometry url=\"#big\"/></node></visual_scene></library_visual_scenes></COLLADA>";
    const auto folder = testing_support::MakeTempFolder("big-dae");
    const std::string path = (folder / "big.dae").string();
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // Open reads it.
    std::ofstream(path) << text;
    CFileDAE file;
    ASSERT_EQ(file.Open(path.c_str()), 1) << file.GetError().GetString();
    const auto& g = *file.m_vecGeometries[0];
    // 70,000 % 3 is 1, so 69,999 vertices are expected: the unused point makes none.
    ASSERT_EQ(g.positions.size(), size_t(n - n % 3));
    // The last index is 69,998. Cut to 16 bits it would be 4,462.
    EXPECT_EQ(g.sets[0].indices.back(), uint32_t(n - n % 3 - 1));
    // 69,998 % 7 is 5, so the last vertex is (69998, 5, 0).
    ExpectNear(g.positions[g.sets[0].indices.back()], {float(n - n % 3 - 1), float((n - n % 3 - 1) % 7), 0});
    auto root = OglTree(file);
    const COglMesh& mesh = *root->m_vecChildren.at(0)->m_pMesh;
    EXPECT_EQ(mesh.m_vecSets[0].indices.back(), uint32_t(n - n % 3 - 1));
    EXPECT_EQ(mesh.m_vMax.x, float(n - n % 3 - 1));
}

TEST(FileDAE, DoublingInstancesStopGrowing)
{
    // Each library node holds two children that both instance the next:
    // forty levels would be 2^40 nodes.
    std::string nodes;
    // The last node, L39, names an L40 that is not defined. Such a reference does not make Open
    // fail, as the result of 1 below requires.
    for (int k = 0; k < 40; ++k)
        nodes += "<node id=\"L" + std::to_string(k) + "\"><node><instance_node url=\"#L" + std::to_string(k + 1) +
                 "\"/></node><node><instance_node url=\"#L" + std::to_string(k + 1) + "\"/></node></node>";
    const std::string text = "<COLLADA><library_nodes>" + nodes +
                             "</library_nodes><library_visual_scenes><visual_scene id=\"s\"><node id=\"top\">"
                             "<instance_node url=\"#L0\"/></node></visual_scene></library_visual_scenes></COLLADA>";
    const auto folder = testing_support::MakeTempFolder("doubling-dae");
    const std::string path = (folder / "doubling.dae").string();
    std::ofstream(path) << text;
    CFileDAE file;
    ASSERT_EQ(file.Open(path.c_str()), 1);
    auto root = OglTree(file);
    // Counts a node together with everything below it; a std::function, so that the lambda can
    // call itself.
    std::function<size_t(const COglNode&)> count = [&](const COglNode& n) {
        size_t total = 1;
        for (const auto& c : n.m_vecChildren)
            total += count(*c);
        return total;
    };
    const size_t built = count(*root);
    // The lower bound keeps the limit from biting too early: ten doublings already pass 1,000
    // nodes. The upper one shows that growth stops long before 2^40.
    EXPECT_GT(built, 1000u);
    EXPECT_LT(built, 300000u);
}

TEST(FileDAE, ReopeningForgetsTheFormerFile)
{
    CFileDAE file;
    ASSERT_EQ(file.Open(Fixture("two_effects.dae").c_str()), 1);
    EXPECT_EQ(file.m_vecEffects.size(), 2u);
    // The second file fails and still replaces the first: its single effect takes the place of the
    // former two, and m_strPath names the file that failed.
    EXPECT_EQ(file.Open(Fixture("no_scene.dae").c_str()), 0);
    EXPECT_EQ(file.m_vecEffects.size(), 1u);
    EXPECT_TRUE(file.m_vecVisualScenes.empty());
    EXPECT_STREQ(file.m_strPath, Fixture("no_scene.dae").c_str());
}

namespace {

// A geometry of one triangle, a material per colour, and the scene text.
std::string ModelText(const std::string& libraryNodes, const std::string& scene)
{
    // The triangle is (0, 0, 0), (1, 0, 0), (0, 1, 0). The ids tri, red and blue and the material
    // symbol m are what Instance refers to, so a change to them has to be made in both functions.
    return "<COLLADA><library_effects><effect id=\"red-fx\"><profile_COMMON><technique><phong><diffuse><color>1 0 0 1"
           "</color></diffuse></phong></technique></profile_COMMON></effect><effect id=\"blue-fx\"><profile_COMMON>"
           "<technique><phong><diffuse><color>0 0 1 1</color></diffuse></phong></technique></profile_COMMON></effect>"
           "</library_effects><library_materials><material id=\"red\"><instance_effect url=\"#red-fx\"/></material>"
           "<material id=\"blue\"><instance_effect url=\"#blue-fx\"/></material></library_materials>"
           "<library_geometries><geometry id=\"tri\"><mesh><source id=\"p\"><float_array id=\"pa\">0 0 0 1 0 0 0 1 0"
           "</float_array><technique_common><accessor source=\"#pa\" count=\"3\" stride=\"3\"/></technique_common>"
           "</source><vertices id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/></vertices><triangles "
           "material=\"m\" count=\"1\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/><p>0 1 2</p></triangles>"
           "</mesh></geometry></library_geometries><library_nodes>" +
           libraryNodes + "</library_nodes><library_visual_scenes><visual_scene id=\"s\">" + scene +
           "</visual_scene></library_visual_scenes></COLLADA>";
}

// The material is an id from ModelText, red or blue, without the # sign. It is bound to the symbol
// m, which the triangles carry.
std::string Instance(const char* material)
{
    return std::string("<instance_geometry url=\"#tri\"><bind_material><technique_common><instance_material "
                       "symbol=\"m\" target=\"#") +
           material + "\"/></technique_common></bind_material></instance_geometry>";
}

// The folder label is the same for all callers, so each passes a file name of its own. The stream
// is closed before the path is returned.
std::string WriteModel(const char* name, const std::string& text)
{
    const auto folder = testing_support::MakeTempFolder("dae-model");
    const std::string path = (folder / name).string();
    std::ofstream(path) << text;
    return path;
}

} // namespace

TEST(FileDAE, RepeatedInstancesShareTheirMesh)
{
    // Four ways to show the triangle: a and b instance it directly in red, c reaches it through a
    // library node, and d uses blue.
    const std::string path = WriteModel(
        "repeated.dae",
        ModelText("<node id=\"lib\">" + Instance("red") + "</node>",
                  "<node id=\"a\">" + Instance("red") + "</node><node id=\"b\"><translate>5 0 0</translate>" +
                      Instance("red") + "</node><node id=\"c\"><instance_node url=\"#lib\"/></node><node id=\"d\">" +
                      Instance("blue") + "</node>"));
    CFileDAE file;
    ASSERT_EQ(file.Open(path.c_str()), 1) << file.GetError().GetString();
    auto root = OglTree(file);
    ASSERT_EQ(root->m_vecChildren.size(), 4u);
    const COglMesh* a = root->m_vecChildren[0]->m_pMesh.get();
    const COglMesh* b = root->m_vecChildren[1]->m_pMesh.get();
    // Node c has no geometry of its own; the library node it instances becomes its child and holds
    // the mesh.
    const COglMesh* c = root->m_vecChildren[2]->m_vecChildren.at(0)->m_pMesh.get();
    const COglMesh* d = root->m_vecChildren[3]->m_pMesh.get();
    // Must come before the comparisons, since two null pointers would count as equal.
    ASSERT_TRUE(a && b && c && d);
    // The same geometry and material: one mesh. Another material: a mesh of its own.
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);
    EXPECT_NE(a, d);
    EXPECT_EQ(a->m_vecSets.at(0).material.m_diffuse, (std::array<float, 4>{1, 0, 0, 1}));
    EXPECT_EQ(d->m_vecSets.at(0).material.m_diffuse, (std::array<float, 4>{0, 0, 1, 1}));
    // Each node still has its own place.
    ExpectNear(Place({root.get(), root->m_vecChildren[1].get()}, a->m_vecPositions[1]), {6, 0, 0});
}

TEST(FileDAE, ALongChainOfInstancedNodesIsBuiltWhole)
{
    // 99,000 library nodes, each instancing the next; the last instances a
    // node inside a library node, which shows the geometry.
    const int n = 99000;
    std::string nodes;
    // The last link, L98999, points at inner instead of a further L node.
    for (int k = 0; k < n; ++k)
        nodes += "<node id=\"L" + std::to_string(k) + "\"><instance_node url=\"#" +
                 (k + 1 < n ? "L" + std::to_string(k + 1) : std::string("inner")) + "\"/></node>";
    // Here inner is a child of outer, not of the library itself, so an instance has to find its
    // target at any depth.
    nodes += "<node id=\"outer\"><node id=\"inner\">" + Instance("blue") + "</node></node>";
    const std::string path =
        WriteModel("chain.dae", ModelText(nodes, "<node id=\"top\"><instance_node url=\"#L0\"/></node>"));
    CFileDAE file;
    ASSERT_EQ(file.Open(path.c_str()), 1) << file.GetError().GetString();
    auto root = OglTree(file);
    // FirstMeshNode calls itself once per level, so a tree nested as deep as the chain would
    // strain the stack here as well. The path it leaves includes both the root and the mesh node.
    std::vector<const COglNode*> meshPath;
    const COglNode* shown = FirstMeshNode(*root, meshPath);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->m_strName, CString("inner"));
    // Deep down, the nodes that only pass the instance on, holding nothing
    // to draw, are passed through rather than nested 99,000 deep.
    EXPECT_GE(meshPath.size(), 2000u);
    // The narrow upper bound shows that hardly a level is added once the passing through begins.
    EXPECT_LE(meshPath.size(), 2010u);
}

TEST(FileDAE, InstancesNestNoDeeperThanTheTreesCanBeDrawn)
{
    // A chain whose every node moves what it shows: each is a level.
    const int n = 5000;
    // Each translation makes its node matter to the result, so none can be passed through as in
    // the chain above. The triangle hangs at the very end, in L5000.
    std::string nodes;
    for (int k = 0; k < n; ++k)
        nodes += "<node id=\"L" + std::to_string(k) + "\"><translate>1 0 0</translate><instance_node url=\"#L" +
                 std::to_string(k + 1) + "\"/></node>";
    nodes += "<node id=\"L" + std::to_string(n) + "\">" + Instance("red") + "</node>";
    const std::string path =
        WriteModel("deep.dae", ModelText(nodes, "<node id=\"top\"><instance_node url=\"#L0\"/></node>"));
    CFileDAE file;
    ASSERT_EQ(file.Open(path.c_str()), 1) << file.GetError().GetString();
    auto root = OglTree(file);
    size_t depth = 0;
    // A loop instead of recursion, which following the first child allows because each node of
    // this chain has at most one. The depth counts steps, so the root itself is not included.
    for (const COglNode* at = root.get(); !at->m_vecChildren.empty(); at = at->m_vecChildren[0].get())
        ++depth;
    // The chain has more than 5,000 levels and the tree at most 4,001, so its lower end is left
    // out, though Open returned 1. The lower bound keeps moderately deep models whole.
    EXPECT_GE(depth, 2000u);
    EXPECT_LE(depth, 4001u);
}

TEST(FileDAE, AModelPastTheVertexBudgetIsRefused)
{
    const std::string path = WriteModel("budget.dae", ModelText("", "<node id=\"a\">" + Instance("red") + "</node>"));
    CFileDAE file;
    // The triangle has three vertices, one more than this limit.
    file.m_nMaxVertices = 2;
    EXPECT_EQ(file.Open(path.c_str()), 0);
    // The message shows both limits: the 2 set above and the corner limit, which is still at its
    // default.
    EXPECT_EQ(file.GetError(), CString("模型过大：顶点超过2个或三角形顶点超过48000000个，未读取"));
    // A refused model leaves no geometry and no scene behind, unlike a file without a scene, whose
    // records stay.
    EXPECT_TRUE(file.m_vecGeometries.empty());
    EXPECT_TRUE(file.m_vecVisualScenes.empty());
    // A limit equal to the model's size is enough, and the same object can open the file again
    // after a refusal.
    file.m_nMaxVertices = 3;
    EXPECT_EQ(file.Open(path.c_str()), 1) << file.GetError().GetString();
    // Corners are counted apart from vertices: the three vertices still fit, but the triangle's
    // three indices exceed 2.
    file.m_nMaxCorners = 2;
    EXPECT_EQ(file.Open(path.c_str()), 0);
    // Only the opening words are compared here, so this check does not depend on the numbers in
    // the message.
    EXPECT_NE(file.GetError().Find("模型过大"), -1);
}

} // namespace
