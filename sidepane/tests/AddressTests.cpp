// The address node: its archive form, renaming, damaged files, and the two
// type tables.

#include "sidepane/Address.h"

#include "testing/Testing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace {

// The tree as text: name, position and the children by key, depth first.
std::string Describe(const CAddress& node)
{
    // Serials are left out of the text, so two trees with the same names, positions and keys
    // compare equal whatever serials their nodes carry. Positions come out with the six decimals
    // of std::to_string.
    std::string s = node.m_strName.str() + "(" + std::to_string(node.m_vPosition.x) + "," +
                    std::to_string(node.m_vPosition.y) + "," + std::to_string(node.m_vPosition.z) + ")[";
    for (auto& [key, child] : node.Children())
        s += key + ":" + Describe(*child) + ";";
    return s + "]";
}

// Damaged data shows as a CException from Serialize, which becomes null here; the half-filled root
// is freed on the way out. Other exception types pass through to the test.
std::unique_ptr<CAddress> Load(const std::vector<BYTE>& bytes)
{
    auto root = std::make_unique<CAddress>("root");
    try {
        testing_support::LoadArchive(bytes, [&](CArchive& ar) { root->Serialize(ar); });
    } catch (const CException&) {
        return nullptr;
    }
    return root;
}

} // namespace

TEST(AddressNode, ExampleTreeRoundTrips)
{
    CAddress root("root");
    CAddress leaf;
    leaf.m_vPosition = {116.4, 39.9, 12};
    // AddChild returns the node held in the tree, so a further level or a new position is set
    // through that pointer while leaf stays the template for the next child.
    CAddress* one = root.AddChild("北京市", leaf);
    one->AddChild("东城区", leaf);
    root.AddChild("上海市", leaf)->m_vPosition = {121.5, 31.2, 10};

    const std::vector<BYTE> bytes = testing_support::StoreArchive([&](CArchive& ar) { root.Serialize(ar); });
    // root name, serial, position, then the count of its children.
    ASSERT_GE(bytes.size(), 1u + 4 + 4 + 24 + 4);
    // The name is stored as a length byte and its four letters, five bytes in all.
    EXPECT_EQ(bytes[0], 4);
    EXPECT_EQ(std::string(bytes.begin() + 1, bytes.begin() + 5), "root");
    int count = 0;
    // The count starts at byte 33: 5 for the name, 4 for the serial, 24 for three doubles. It is 2
    // because a node counts its direct children and not 东城区 one level down. An offset of 33 is
    // unaligned for an int, hence memcpy.
    std::memcpy(&count, bytes.data() + 5 + 4 + 24, 4);
    EXPECT_EQ(count, 2);

    std::unique_ptr<CAddress> back = Load(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(Describe(*back), Describe(root));
    EXPECT_EQ(back->GetChild("北京市")->GetChild("东城区")->m_vPosition.z, 12);
}

TEST(AddressNode, NodesWithoutNameGetSerialZeroAndNamedOnesCount)
{
    // The counter holds the next serial to be given out. Comparing with its value now keeps the
    // test independent of nodes made earlier in the process.
    const int before = CAddress::s_nSerialCounter;
    CAddress named("a");
    CAddress next("b");
    EXPECT_EQ(next.m_nSerial, named.m_nSerial + 1);
    EXPECT_EQ(named.m_nSerial, before);
    EXPECT_EQ(CAddress().m_nSerial, 0);
    EXPECT_EQ(CAddress(named).m_nSerial, 0);
}

TEST(AddressNode, RenameRefusesASiblingsName)
{
    CAddress root("root");
    CAddress leaf;
    CAddress* a = root.AddChild("甲", leaf);
    CAddress* b = root.AddChild("乙", leaf);
    // A refused rename must leave both keys as they were; an accepted one keeps the node at its
    // address and changes the key alone.
    EXPECT_EQ(root.RenameChild(a, "乙"), 0);
    EXPECT_EQ(root.GetChild("甲"), a);
    EXPECT_EQ(root.GetChild("乙"), b);
    EXPECT_EQ(root.RenameChild(a, "丙"), 1);
    EXPECT_EQ(root.GetChild("丙"), a);
    EXPECT_EQ(root.GetChild("甲"), nullptr);
}

TEST(AddressNode, DamagedFilesGiveNoTree)
{
    CAddress root("root");
    CAddress leaf;
    root.AddChild("甲", leaf)->AddChild("乙", leaf);
    const std::vector<BYTE> good = testing_support::StoreArchive([&](CArchive& ar) { root.Serialize(ar); });

    // Nested deeper than any real chain.
    const std::vector<BYTE> deep = testing_support::StoreArchive([&](CArchive& ar) {
        // Each pass writes a node with one child, and a child's key goes before its name. The
        // childless node after the loop completes the data, so depth is the one reason to refuse
        // it.
        for (int i = 0; i < 200; ++i) {
            if (i)
                ar.WriteString("k");
            ar.WriteString("n");
            ar << 0 << CVec3Temp<double>{0, 0, 0} << 1;
        }
        ar.WriteString("k");
        ar.WriteString("n");
        ar << 0 << CVec3Temp<double>{0, 0, 0} << 0;
    });
    // A count far beyond the data.
    std::vector<BYTE> counted = good;
    const int huge = 0x7fffffff;
    std::memcpy(counted.data() + 5 + 4 + 24, &huge, 4);

    EXPECT_TRUE(Load(good));
    EXPECT_FALSE(Load(deep));
    EXPECT_FALSE(Load(counted));
    // Tries each proper prefix, the empty one included; the full length was accepted above.
    for (size_t n = 0; n < good.size(); ++n)
        EXPECT_FALSE(Load(std::vector<BYTE>(good.begin(), good.begin() + long(n)))) << "cut at " << n;
}

TEST(AddressTables, TypeWordsAndImages)
{
    // The match is exact and case-sensitive; a word outside the table, or an empty one, gives 0.
    struct Word {
        const char* word;
        int type;
    } words[] = {{"locality", 10}, {"Locality", 0}, {"country", 5}, {"postal_code", 15},
                 {"sublocality_level_5", 31}, {"establishment", 34}, {"unknown", 0}, {"", 0}};
    for (const Word& w : words)
        EXPECT_EQ(GetAddressType(w.word), w.type) << w.word;
    // Several types share an image, and 0 answers for types without one, such as 5 and 99.
    struct Image {
        int type, image;
    } images[] = {{6, 2}, {7, 3}, {12, 3}, {8, 4}, {34, 4}, {10, 5}, {11, 6}, {31, 6},
                  {19, 7}, {25, 8}, {26, 9}, {24, 10}, {5, 0}, {0, 0}, {99, 0}};
    for (const Image& i : images)
        EXPECT_EQ(GetAddressImage(i.type), i.image) << i.type;
}
