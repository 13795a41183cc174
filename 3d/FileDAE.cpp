/*
 * Reads a COLLADA document into records and builds a Direct3D or an Ogl scene tree from them. Open
 * streams the XML and expands one library entry at a time into an element tree, which the free
 * functions and GeometryReader turn into FD_ records. IndexRecords then maps ids to pointers into
 * those records, so Open has to come before GetNode. GetNode walks the first visual scene through
 * BuildNode or BuildOglNode, which follow instance references through the index and share meshes
 * by way of a cache that lasts for one build. The recursion shares a set of the records on its
 * path, a count of built nodes and a depth, and these bound what instances can add.
 */
#include "3d/FileDAE.h"

#include "3d/OglMaterial.h"
#include "3d/OglMesh.h"
#include "3d/OglNode.h"
#include "d3d/D3DXMesh.h"
#include "scenecore/3DMesh.h"
#include "scenecore/3DNode.h"
#include "scenecore/DXApp.h"

#include <libxml/xmlreader.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <unordered_map>

namespace {

// Radians in one degree: <rotate> gives its angle in degrees, D3DX takes radians, so 90 becomes
// about 1.5708.
constexpr float kDegree = 0.017453292f;
// Instance nodes copy their library node each time: nodes that instance the
// same node twice, level after level, would double the tree at each level.
// Past this many built nodes no further instance is expanded.
constexpr size_t kMaxBuiltNodes = 100000;
// Past this depth the nodes that only pass an instance on are passed
// through rather than built, and past twice it nothing is expanded: the
// trees are drawn and taken down by recursion.
constexpr size_t kMaxDepth = 2000;

// libxml2 keeps the local name in name and the namespace apart.
bool Is(const xmlNode* n, const char* localName)
{
    // The type test comes first because text and comment nodes are xmlNodes too; a null n gives
    // false.
    return n && n->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(n->name), localName) == 0;
}

// Takes elements only, so the white space and comments between tags are left out. A null n gives
// an empty list and a null localName takes elements of whatever name.
std::vector<const xmlNode*> Children(const xmlNode* n, const char* localName = nullptr)
{
    std::vector<const xmlNode*> out;
    for (const xmlNode* c = n ? n->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && (!localName || Is(c, localName)))
            out.push_back(c);
    return out;
}

const xmlNode* Child(const xmlNode* n, const char* localName)
{
    for (const xmlNode* c = n ? n->children : nullptr; c; c = c->next)
        if (Is(c, localName))
            return c;
    return nullptr;
}

// The first element of that name below n, in document order.
const xmlNode* Descendant(const xmlNode* n, const char* localName)
{
    // A null n leaves the loop at once, so the result of Child can be passed in unchecked, as
    // ReadSource does.
    for (const xmlNode* c = n ? n->children : nullptr; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE)
            continue;
        if (Is(c, localName))
            return c;
        // Going into c before its next sibling is what makes the first hit the first in document
        // order.
        if (const xmlNode* d = Descendant(c, localName))
            return d;
    }
    return nullptr;
}

// Appends the matches to out in document order. A matching element is not searched itself, so one
// nested in another of the same name is not reported.
void Descendants(const xmlNode* n, const char* localName, std::vector<const xmlNode*>& out)
{
    for (const xmlNode* c = n ? n->children : nullptr; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE)
            continue;
        if (Is(c, localName))
            out.push_back(c);
        else
            Descendants(c, localName, out);
    }
}

// A missing attribute and an empty one both come back as an empty string; where the difference
// matters the callers ask HasAttr as well.
std::string Attr(const xmlNode* n, const char* name)
{
    xmlChar* v = xmlGetProp(n, reinterpret_cast<const xmlChar*>(name));
    if (!v)
        return {};
    std::string s(reinterpret_cast<const char*>(v));
    // xmlGetProp hands over an allocated copy, which has to be freed once s holds the text.
    xmlFree(v);
    return s;
}

bool HasAttr(const xmlNode* n, const char* name)
{
    return xmlHasProp(n, reinterpret_cast<const xmlChar*>(name)) != nullptr;
}

// Joins the text of all descendants. A null n gives an empty string, which ReadSet relies on when
// <vcount> is absent.
std::string Text(const xmlNode* n)
{
    xmlChar* v = xmlNodeGetContent(n);
    if (!v)
        return {};
    std::string s(reinterpret_cast<const char*>(v));
    xmlFree(v);
    return s;
}

// White space inside the text stays, so file names with blanks survive. For " a.png\n" the first
// kept character is at 1 and the last at 5, which gives a length of 5; text of nothing but white
// space gives an empty string.
std::string Trimmed(const std::string& s)
{
    const size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos)
        return {};
    return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

// Turns a local reference such as "#box" into the bare id "box", the form in which ids are stored
// and compared. Text without a leading '#' is kept as it stands.
CString Reference(const std::string& url)
{
    return CString(url.size() && url[0] == '#' ? url.substr(1) : url);
}

// The four characters XML counts as white space, whatever the locale.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Numbers separated by any white space, in the C locale.
template <class T>
bool ReadNumbers(const std::string& text, std::vector<T>& out)
{
    // Numbers are appended to out, and those read before a bad token stay there, so the result
    // counts only when true is returned. Empty text is a success that adds nothing; callers that
    // need a number check the size.
    const char* p = text.data();
    const char* end = p + text.size();
    for (;;) {
        while (p < end && IsSpace(*p))
            ++p;
        if (p == end)
            return true;
        T v{};
        // from_chars does not accept a leading plus, so "+5" is read from the 5 on.
        if (*p == '+')
            ++p;
        const auto [next, ec] = std::from_chars(p, end, v);
        // A number has to end at white space or at the end of the text. "1.5" is refused for whole
        // numbers, because the reading stops at the dot, and so are values out of range and a
        // minus sign before an unsigned type.
        if (ec != std::errc() || (next < end && !IsSpace(*next)))
            return false;
        out.push_back(v);
        p = next;
    }
}

// The size of out as a whole is compared, so out has to come in empty.
template <class T>
bool ReadExactly(const xmlNode* n, size_t count, std::vector<T>& out)
{
    return ReadNumbers(Text(n), out) && out.size() == count;
}

void ReadIdName(const xmlNode* n, CFileDAE::FD_ELEMENT& e)
{
    e.id = CString(Attr(n, "id"));
    e.name = CString(Attr(n, "name"));
}

// <init_from> is looked for at any depth, as it may be wrapped in other elements. An empty one
// still counts, with an empty file name.
bool ReadImage(const xmlNode* n, CFileDAE::FD_IMAGE& image)
{
    const xmlNode* from = Descendant(n, "init_from");
    if (!from)
        return false;
    image.file = CString(Trimmed(Text(from)));
    return true;
}

// Stores only the id of the effect. ResolveEffect looks the record up later, so the order of the
// libraries in the file does not matter.
bool ReadMaterial(const xmlNode* n, CFileDAE::FD_MATERIAL& material)
{
    const xmlNode* inst = Child(n, "instance_effect");
    if (!inst || !HasAttr(inst, "url"))
        return false;
    material.effectRef = Reference(Attr(inst, "url"));
    return true;
}

// The blocks are searched for at any depth, so the shading model that holds them does not matter.
// A missing block leaves its pointer null, which later keeps the material's own value; the first
// broken block ends the reading with false.
bool ReadEffect(const xmlNode* n, CFileDAE::FD_EFFECT& effect)
{
    using Colour = CFileDAE::FD_EFFECT::Colour;
    // A colour block sets its colour only when it holds a <color> (a texture
    // leaves it unset).
    auto colour = [&](const char* block, std::unique_ptr<Colour>& out) {
        const xmlNode* b = Descendant(n, block);
        const xmlNode* c = b ? Child(b, "color") : nullptr;
        if (!c)
            return true;
        std::vector<float> v;
        // Three or four components are taken, and alpha is 1 when left out: "0.5 0.5 0.5" becomes
        // {0.5, 0.5, 0.5, 1}.
        if (!ReadNumbers(Text(c), v) || v.size() < 3 || v.size() > 4)
            return false;
        out = std::make_unique<Colour>(Colour{v[0], v[1], v[2], v.size() == 4 ? v[3] : 1.0f});
        return true;
    };
    auto number = [&](const char* block, std::unique_ptr<float>& out) {
        const xmlNode* b = Descendant(n, block);
        if (!b)
            return true;
        // Stricter than colour: once the block is there, it has to hold a <float> with exactly one
        // number.
        const xmlNode* f = Child(b, "float");
        std::vector<float> v;
        if (!f || !ReadExactly(f, 1, v))
            return false;
        out = std::make_unique<float>(v[0]);
        return true;
    };
    return colour("emission", effect.emission) && colour("ambient", effect.ambient) &&
           colour("diffuse", effect.diffuse) && colour("transparent", effect.transparent) &&
           number("transparency", effect.transparency) && number("shininess", effect.shininess);
}

// A flat float array cut into count entries of stride values each.
struct Source {
    std::vector<float> values;
    size_t count = 0, stride = 0;
    // A component past the stride reads as 0, so short entries need no special case. With stride
    // 3, At(2, 1) is values[7] and At(2, 3) is 0. The entry is not checked here: callers keep it
    // below count.
    float At(size_t entry, size_t k) const { return k < stride ? values[entry * stride + k] : 0.0f; }
};

// Where a set finds one kind of data: the source, and the place of its index within a corner's
// group of indices. For the VERTEX input just the offset is filled in, since positions come from
// m_vPosition.
struct Input {
    const Source* source = nullptr;
    size_t offset = 0;
};

bool ReadSource(const xmlNode* n, Source& source)
{
    const xmlNode* array = Child(n, "float_array");
    const xmlNode* accessor = Descendant(Child(n, "technique_common"), "accessor");
    if (!array || !accessor || !ReadNumbers(Text(array), source.values))
        return false;
    std::vector<size_t> count, stride;
    // A missing count gives no number and fails on the size. Zero is refused because the stride
    // may be worked out by dividing by it.
    if (!ReadNumbers(Attr(accessor, "count"), count) || count.size() != 1 || count[0] == 0)
        return false;
    source.count = count[0];
    if (HasAttr(accessor, "stride")) {
        if (!ReadNumbers(Attr(accessor, "stride"), stride) || stride.size() != 1)
            return false;
        // Without the attribute the stride follows from the array: 24 values with count 8 give 3.
        source.stride = stride[0];
    } else
        source.stride = source.values.size() / source.count;
    // Makes sure that At stays inside values for each entry below count. Dividing avoids the
    // overflow that count * stride could have, and the zero test has to stand first to guard the
    // division.
    return source.stride > 0 && source.count <= source.values.size() / source.stride;
}

// Merges COLLADA's separate indices for position, normal and texture coordinates into one index a
// corner, as vertex and index buffers need. Read gathers the sources, settles what <vertices>
// supplies and hands each primitive set to ReadSet, which gets its indices from Vertex. The vertex
// map lasts over all sets of the geometry, so a reader serves one geometry; the references to the
// limits have to outlive it.
class GeometryReader {
public:
    // vertices and corners: what the model may still take; overrun set when
    // this geometry would take more.
    GeometryReader(CFileDAE::FD_GEOMETRY& geometry, size_t& vertices, size_t& corners, bool& overrun)
        : m_geometry(geometry), m_verticesLeft(vertices), m_cornersLeft(corners), m_overrun(overrun)
    {
    }

    // On false the geometry may be partly filled, and Open drops it. Children other than
    // <triangles> and <polylist> add no triangles.
    bool Read(const xmlNode* n)
    {
        const xmlNode* mesh = Child(n, "mesh");
        if (!mesh)
            return false;
        for (const xmlNode* s : Children(mesh, "source")) {
            Source source;
            // A broken source fails the geometry only when it is used.
            if (ReadSource(s, source))
                m_sources.emplace(Attr(s, "id"), std::move(source));
        }
        // All sources are in the map by now, so the pointers that Find hands out stay valid: a
        // std::map does not move its elements.
        const xmlNode* vertices = Child(mesh, "vertices");
        if (!vertices)
            return false;
        m_verticesId = Attr(vertices, "id");
        for (const xmlNode* in : Children(vertices, "input")) {
            const std::string semantic = Attr(in, "semantic");
            if (semantic == "POSITION" && !Find(in, m_vPosition))
                return false;
            if (semantic == "NORMAL" && !Find(in, m_vNormal))
                return false;
            // Only the first TEXCOORD input is used; further ones are skipped without being looked
            // up.
            if (semantic == "TEXCOORD" && !m_vTexCoord && !Find(in, m_vTexCoord))
                return false;
        }
        if (!m_vPosition || m_vPosition->stride < 3)
            return false;
        // Has to be settled before the first vertex is made. Vertex adds a texture coordinate
        // either for each vertex or for none; a change halfway would leave texCoords out of step
        // with positions.
        m_hasTexCoords = m_vTexCoord != nullptr;
        const auto primitives = Children(mesh);
        // Every set is read first, so the geometry knows whether any corner
        // has texture coordinates.
        for (const xmlNode* p : primitives)
            if (Is(p, "triangles") || Is(p, "polylist"))
                for (const xmlNode* in : Children(p, "input"))
                    m_hasTexCoords = m_hasTexCoords || Attr(in, "semantic") == "TEXCOORD";
        for (const xmlNode* p : primitives)
            if ((Is(p, "triangles") || Is(p, "polylist")) && !ReadSet(p))
                return false;
        return true;
    }

private:
    // A source that Read left out as broken looks the same here as one that does not exist.
    bool Find(const xmlNode* input, const Source*& out)
    {
        const std::string id = Reference(Attr(input, "source")).str();
        const auto it = m_sources.find(id);
        if (it == m_sources.end())
            return false;
        out = &it->second;
        return true;
    }

    // Turns one primitive set into a list of vertex indices, three a triangle. The <p> list holds
    // a group of stride indices for each corner: with offsets 0, 1 and 2 the stride is 3, and 18
    // indices are 6 corners or two triangles.
    bool ReadSet(const xmlNode* p)
    {
        Input vertex, normal, texCoord;
        bool hasVertex = false, hasNormal = false, hasTexCoord = false;
        size_t stride = 1;
        for (const xmlNode* in : Children(p, "input")) {
            std::vector<size_t> offset;
            // The bound keeps the stride at 65 or less, so offset[0] + 1 cannot wrap.
            if (!ReadNumbers(Attr(in, "offset"), offset) || offset.size() != 1 || offset[0] > 64)
                return false;
            // Inputs that are not used count too, because their indices still take up room in each
            // group: a second TEXCOORD at offset 3 makes the stride 4.
            stride = std::max(stride, offset[0] + 1);
            const std::string semantic = Attr(in, "semantic");
            if (semantic == "VERTEX") {
                // VERTEX refers to the <vertices> element and not to a source, so its id is
                // compared instead of being looked up.
                if (Reference(Attr(in, "source")).str() != m_verticesId)
                    return false;
                vertex.offset = offset[0];
                hasVertex = true;
            } else if (semantic == "NORMAL" && !hasNormal) {
                if (!Find(in, normal.source) || normal.source->stride < 3)
                    return false;
                normal.offset = offset[0];
                hasNormal = true;
            } else if (semantic == "TEXCOORD" && !hasTexCoord) {
                if (!Find(in, texCoord.source) || texCoord.source->stride < 2)
                    return false;
                texCoord.offset = offset[0];
                hasTexCoord = true;
            }
        }
        if (!hasVertex)
            return false;
        const xmlNode* pList = Child(p, "p");
        if (!pList)
            return true; // a set without triangles
        std::vector<uint32_t> indices;
        // A remainder means that the last corner is incomplete.
        if (!ReadNumbers(Text(pList), indices) || indices.size() % stride)
            return false;
        const size_t corners = indices.size() / stride;
        // The corners of each triangle, as polygons of three or fans.
        std::vector<size_t> triangles;
        if (Is(p, "polylist")) {
            std::vector<size_t> counts;
            // A missing <vcount> reads as no polygons, which the test after the loop refuses
            // unless there are no corners either.
            if (!ReadNumbers(Text(Child(p, "vcount")), counts))
                return false;
            size_t first = 0;
            for (size_t c : counts) {
                // first never exceeds corners, so the subtraction cannot wrap, and a huge c is
                // caught before it is added.
                if (c > corners - first)
                    return false;
                // Fans out from the polygon's first corner: with first 10 and c 5 the triangles
                // are 10-11-12, 10-12-13 and 10-13-14. Polygons of fewer than three corners give
                // no triangle but still use up their corners.
                for (size_t k = 1; k + 1 < c; ++k)
                    triangles.insert(triangles.end(), {first, first + k, first + k + 1});
                first += c;
            }
            // Corners left over mean that <vcount> and <p> disagree.
            if (first != corners)
                return false;
        } else {
            if (corners % 3)
                return false;
            triangles.resize(corners);
            for (size_t i = 0; i < corners; ++i)
                triangles[i] = i;
        }
        // Counts corners after the fans are made, so a polygon of five takes nine. The check comes
        // before the index list is reserved.
        if (triangles.size() > m_cornersLeft) {
            m_overrun = true;
            return false;
        }
        m_cornersLeft -= triangles.size();
        CFileDAE::FD_GEOMETRY::FD_TRIANGLES set;
        // A symbol, not a material id: each node that shows the geometry binds it to a material of
        // its own, see MaterialId.
        set.symbol = CString(Attr(p, "material"));
        set.indices.reserve(triangles.size());
        for (size_t corner : triangles) {
            // The group of indices of this corner, addressed by the input offsets.
            const uint32_t* c = &indices[corner * stride];
            const uint32_t pos = c[vertex.offset];
            if (pos >= m_vPosition->count)
                return false;
            // The set's own normal index goes first; failing that, normals listed under <vertices>
            // are indexed by the position; -1 stands for no normal. Texture coordinates follow the
            // same order.
            const int64_t nrm = hasNormal ? int64_t(c[normal.offset]) : m_vNormal ? int64_t(pos) : -1;
            const int64_t uv = hasTexCoord ? int64_t(c[texCoord.offset]) : m_vTexCoord ? int64_t(pos) : -1;
            const Source* nSource = hasNormal ? normal.source : m_vNormal;
            const Source* tSource = hasTexCoord ? texCoord.source : m_vTexCoord;
            // An index of 0 or more implies that its source exists, so the pointers are not
            // followed when there is none.
            if ((nrm >= 0 && size_t(nrm) >= nSource->count) || (uv >= 0 && size_t(uv) >= tSource->count))
                return false;
            // Vertex takes one off for each new vertex, so testing for zero before the call keeps
            // the unsigned count from wrapping.
            if (m_verticesLeft == 0) {
                m_overrun = true;
                return false;
            }
            set.indices.push_back(Vertex(pos, nrm, uv, nSource, tSource));
        }
        m_geometry.sets.push_back(std::move(set));
        return true;
    }

    // Returns the index of the vertex for these three indices and adds it on first sight. A cube
    // with 8 positions and a normal for each face has three normals at each corner and so ends up
    // with 24 vertices.
    uint32_t Vertex(uint32_t pos, int64_t nrm, int64_t uv, const Source* nSource, const Source* tSource)
    {
        const std::array<int64_t, 3> key{pos, nrm, uv};
        // The current size is the slot a new vertex will take. For a known key try_emplace leaves
        // the stored index alone and added is false.
        const auto [it, added] = m_vertices.try_emplace(key, uint32_t(m_geometry.positions.size()));
        if (added) {
            --m_verticesLeft;
            m_geometry.positions.emplace_back(m_vPosition->At(pos, 0), m_vPosition->At(pos, 1), m_vPosition->At(pos, 2));
            // A normal is added even when there is none, as zeros, because CreateMesh reads
            // normals by the index of the position.
            m_geometry.normals.push_back(nrm < 0 ? D3DXVECTOR3()
                                                 : D3DXVECTOR3(nSource->At(size_t(nrm), 0), nSource->At(size_t(nrm), 1),
                                                               nSource->At(size_t(nrm), 2)));
            if (m_hasTexCoords)
                m_geometry.texCoords.push_back(uv < 0 ? std::array<float, 2>{0, 0}
                                                      : std::array<float, 2>{tSource->At(size_t(uv), 0),
                                                                             tSource->At(size_t(uv), 1)});
        }
        return it->second;
    }

    // The standard library has no hash for arrays. The map still compares all three indices, so a
    // collision costs time but does not merge vertices. The parts come from 32-bit indices or are
    // -1, so the products fit into 64 bits.
    struct KeyHash {
        size_t operator()(const std::array<int64_t, 3>& k) const
        {
            return std::hash<int64_t>()((k[0] * 1000003) ^ (k[1] * 7919) ^ k[2]);
        }
    };

    CFileDAE::FD_GEOMETRY& m_geometry;
    std::map<std::string, Source> m_sources;
    std::string m_verticesId;
    // What <vertices> supplies; the normals and texture coordinates are the fallback for sets that
    // list none of their own.
    const Source* m_vPosition = nullptr;
    const Source* m_vNormal = nullptr;
    const Source* m_vTexCoord = nullptr;
    bool m_hasTexCoords = false;
    std::unordered_map<std::array<int64_t, 3>, uint32_t, KeyHash> m_vertices;
    // References to Open's counters, so what one geometry takes is gone for the next ones in the
    // file.
    size_t& m_verticesLeft;
    size_t& m_cornersLeft;
    bool& m_overrun;
};

// A node's transforms combine in COLLADA's order: the first listed is applied
// last to the vertices, so each new one goes in front in row-vector terms.
void Prepend(D3DXMATRIX& local, const D3DXMATRIX& m)
{
    // With <translate> listed before <scale>, local is first T and then S * T, so a vertex is
    // scaled before it is moved.
    D3DXMATRIX out;
    D3DXMatrixMultiply(&out, &m, &local);
    local = out;
}

// The children are taken in document order, because the order of the transforms decides the
// matrix. A transform with a wrong count of numbers returns false, and the callers then drop this
// node with all below it and go on.
bool ReadNode(const xmlNode* n, CFileDAE::FD_NODE& node)
{
    ReadIdName(n, node);
    for (const xmlNode* c : Children(n)) {
        if (Is(c, "translate")) {
            std::vector<float> v;
            if (!ReadExactly(c, 3, v))
                return false;
            // Holds the last <translate> if there are several, whereas local takes in each of
            // them. The scale and matrix records work the same way.
            node.translation = std::make_unique<D3DXVECTOR3>(v[0], v[1], v[2]);
            D3DXMATRIX m;
            Prepend(node.local, *D3DXMatrixTranslation(&m, v[0], v[1], v[2]));
        } else if (Is(c, "rotate")) {
            std::vector<float> v;
            if (!ReadExactly(c, 4, v))
                return false;
            // Every rotation is kept, with the axis in x, y, z and the angle in degrees in w.
            node.rotations.emplace_back(v[0], v[1], v[2], v[3]);
            const D3DXVECTOR3 axis(v[0], v[1], v[2]);
            D3DXMATRIX m;
            // A zero axis has no direction to turn about, so it is recorded but leaves local
            // unchanged.
            if (D3DXVec3LengthSq(&axis) > 0)
                Prepend(node.local, *D3DXMatrixRotationAxis(&m, &axis, v[3] * kDegree));
        } else if (Is(c, "scale")) {
            std::vector<float> v;
            if (!ReadExactly(c, 3, v))
                return false;
            node.scale = std::make_unique<D3DXVECTOR3>(v[0], v[1], v[2]);
            D3DXMATRIX m;
            Prepend(node.local, *D3DXMatrixScaling(&m, v[0], v[1], v[2]));
        } else if (Is(c, "matrix")) {
            std::vector<float> v;
            if (!ReadExactly(c, 16, v))
                return false;
            node.matrix = std::make_unique<std::array<float, 16>>();
            std::copy(v.begin(), v.end(), node.matrix->begin());
            // The file's rows are those of a column-vector matrix.
            D3DXMATRIX m;
            // Transposes into the row-vector form of D3DX. The x translation is the fourth number
            // of the file, v[3], and goes to m[3][0]. node.matrix keeps the order of the file.
            for (int r = 0; r < 4; ++r)
                for (int k = 0; k < 4; ++k)
                    m.m[r][k] = v[size_t(k * 4 + r)];
            Prepend(node.local, m);
        } else if (Is(c, "instance_geometry")) {
            // A node may show several geometries (exporters write one
            // instance a mesh); the record holds one, so each further one
            // becomes a child without a transform of its own.
            CFileDAE::FD_NODE* holder = &node;
            // The first instance stays on the node itself. The extra child's local is the
            // identity, so its geometry stands where the node's does.
            if (!node.instanceGeometry.IsEmpty()) {
                node.children.push_back(std::make_unique<CFileDAE::FD_NODE>());
                holder = node.children.back().get();
            }
            holder->instanceGeometry = Reference(Attr(c, "url"));
            // The bindings sit some levels down, below <bind_material>, so they are searched for
            // at any depth.
            std::vector<const xmlNode*> bound;
            Descendants(c, "instance_material", bound);
            for (const xmlNode* b : bound) {
                const CString target = Reference(Attr(b, "target"));
                // An empty target is not stored, so that MaterialId falls back to the symbol.
                if (!target.IsEmpty())
                    holder->bindings[CString(Attr(b, "symbol"))] = target;
            }
        } else if (Is(c, "instance_node")) {
            node.instanceNode = Reference(Attr(c, "url"));
        } else if (Is(c, "node")) {
            auto child = std::make_unique<CFileDAE::FD_NODE>();
            // A broken child goes alone; this node and its other children stay.
            if (ReadNode(c, *child))
                node.children.push_back(std::move(child));
        }
    }
    return true;
}

// Serves library nodes and visual scenes alike. Nodes that cannot be read are left out and do not
// count as a failure of the file.
void ReadNodes(const xmlNode* n, std::vector<std::unique_ptr<CFileDAE::FD_NODE>>& out)
{
    for (const xmlNode* c : Children(n, "node")) {
        auto node = std::make_unique<CFileDAE::FD_NODE>();
        if (ReadNode(c, *node))
            out.push_back(std::move(node));
    }
}

// Copies a record's transform into a tree node. The parts are passed one by one so that the same
// code fills both C3DNode and COglNode. The optional parts are duplicated, so the tree does not
// point into the records; those that are absent leave their output untouched.
void Transform(const D3DXMATRIX& local, const D3DXVECTOR3* t, const D3DXVECTOR3* s,
               const std::array<float, 16>* m, const std::vector<D3DXVECTOR4>& r, D3DXMATRIX& outLocal,
               std::unique_ptr<D3DXVECTOR3>& outT, std::unique_ptr<D3DXVECTOR3>& outS,
               std::unique_ptr<std::array<float, 16>>& outM, std::vector<D3DXVECTOR4>& outR)
{
    outLocal = local;
    if (t)
        outT = std::make_unique<D3DXVECTOR3>(*t);
    if (s)
        outS = std::make_unique<D3DXVECTOR3>(*s);
    if (m)
        outM = std::make_unique<std::array<float, 16>>(*m);
    outR = r;
}

// Lets unique_ptr free the reader on each of the many returns in Open.
struct ReaderFree {
    void operator()(xmlTextReader* r) const { xmlFreeTextReader(r); }
};

} // namespace

// Format replaces the text, so the derived versions call this first and append to it.
void CFileDAE::FD_ELEMENT::GetInfo(CString& text) const
{
    text.Format("id: %s, name: %s", id.GetString(), name.GetString());
}

void CFileDAE::FD_GEOMETRY::GetInfo(CString& text) const
{
    FD_ELEMENT::GetInfo(text);
    // uv is 0 for a geometry without texture coordinates. face is the number of triangle sets, and
    // each f line gives the indices of its set, three a triangle: 36 for 12 triangles.
    text.AppendFormat("\r\nvtx: %d, nml: %d, uv: %d, face: %d", int(positions.size()), int(normals.size()),
                      int(texCoords.size()), int(sets.size()));
    for (size_t i = 0; i < sets.size(); ++i)
        text.AppendFormat("\r\nf%d: %d, %s", int(i), int(sets[i].indices.size()), sets[i].symbol.GetString());
}

// ReadNode multiplies into local, so it has to start as the identity; a node without transforms
// keeps it.
CFileDAE::FD_NODE::FD_NODE()
{
    D3DXMatrixIdentity(&local);
}

void CFileDAE::FD_NODE::GetInfo(CString& text) const
{
    FD_ELEMENT::GetInfo(text);
    text.AppendFormat("\r\ngem: %s\r\ninst: %s", instanceGeometry.GetString(), instanceNode.GetString());
    if (translation)
        text.AppendFormat("\r\nT: %f,%f,%f", translation->x, translation->y, translation->z);
    if (scale)
        text.AppendFormat("\r\nS: %f,%f,%f", scale->x, scale->y, scale->z);
    for (size_t i = 0; i < rotations.size(); ++i) {
        const D3DXVECTOR4& r = rotations[i];
        // Only the first rotation carries the R label, the others line up below it. The last
        // number is the angle in degrees.
        text.AppendFormat(i == 0 ? "\r\nR: \t%f,%f,%f : %f" : "\r\n\t%f,%f,%f : %f", r.x, r.y, r.z, r.w);
    }
}

CFileDAE::~CFileDAE()
{
    Clear();
}

// The indexes hold plain pointers into the records, so they are emptied along with them. The path
// and the error text are left alone.
void CFileDAE::Clear()
{
    m_libraryNodeIndex.clear();
    m_geometryIndex.clear();
    m_vecEffects.clear();
    m_vecImages.clear();
    m_vecMaterials.clear();
    m_vecGeometries.clear();
    m_vecVisualScenes.clear();
    m_vecLibraryNodes.clear();
}

// Returns 1 when there is a visual scene to build and 0 otherwise. 1 does not mean that everything
// was read: m_strError may be set as well, when a broken entry came after the scene.
int CFileDAE::Open(const char* path)
{
    Clear();
    m_strPath = path ? path : "";
    m_strError.Empty();
    std::ifstream file(m_strPath.str(), std::ios::binary);
    if (!file) {
        m_strError.Format("%s: cannot be opened", m_strPath.GetString());
        return 0;
    }
    const std::string buffer((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // xmlReaderForMemory takes the size as an int.
    if (buffer.size() > size_t(INT32_MAX)) {
        m_strError = "the file is too large";
        return 0;
    }
    // The reader works on buffer, which is declared before it and so destroyed after it. The
    // options keep libxml2 from fetching over the network and from printing messages; errors are
    // reported through m_strError.
    std::unique_ptr<xmlTextReader, ReaderFree> reader(
        xmlReaderForMemory(buffer.data(), int(buffer.size()), nullptr, nullptr,
                           XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!reader) {
        m_strError = "the file cannot be read";
        return 0;
    }
    // The line is where the parser has got to, which may lie past the start of the element at
    // fault.
    auto fail = [&](const char* what) {
        m_strError.Format("line %d: %s", xmlTextReaderGetParserLineNumber(reader.get()), what);
    };
    // The element names open at each depth, for the handlers' parent checks.
    std::vector<std::string> open;
    // The limits hold for the whole file, not for each geometry.
    size_t verticesLeft = m_nMaxVertices, cornersLeft = m_nMaxCorners;
    bool overrun = false;
    int ret = xmlTextReaderRead(reader.get());
    while (ret == 1) {
        if (xmlTextReaderNodeType(reader.get()) != XML_READER_TYPE_ELEMENT) {
            ret = xmlTextReaderRead(reader.get());
            continue;
        }
        const int depth = xmlTextReaderDepth(reader.get());
        const xmlChar* local = xmlTextReaderConstLocalName(reader.get());
        const std::string name = local ? reinterpret_cast<const char*>(local) : "";
        // Cuts off names left from deeper or earlier elements. At depth 2 the entries 0 and 1
        // remain, and the last of them is the parent.
        open.resize(size_t(std::max(depth, 0)));
        const std::string parent = open.empty() ? std::string() : open.back();
        open.push_back(name);
        // The parent check keeps elements of the same name elsewhere from being taken for library
        // entries. <library_nodes> is taken as a whole, because ReadNodes collects the nodes
        // inside it.
        enum { NONE, IMAGE, MATERIAL, EFFECT, GEOMETRY, LIBRARY_NODES, VISUAL_SCENE } kind = NONE;
        if (name == "image" && parent == "library_images")
            kind = IMAGE;
        else if (name == "material" && parent == "library_materials")
            kind = MATERIAL;
        else if (name == "effect" && parent == "library_effects")
            kind = EFFECT;
        else if (name == "geometry" && parent == "library_geometries")
            kind = GEOMETRY;
        else if (name == "library_nodes")
            kind = LIBRARY_NODES;
        else if (name == "visual_scene" && parent == "library_visual_scenes")
            kind = VISUAL_SCENE;
        // Read steps into the children, which is how the entries of the libraries are reached.
        if (kind == NONE) {
            ret = xmlTextReaderRead(reader.get());
            continue;
        }
        // Loads the whole subtree of this entry. The reader owns it and keeps it only until it
        // moves on, so the records copy all they need.
        const xmlNode* n = xmlTextReaderExpand(reader.get());
        if (!n) {
            fail("the element is not closed");
            return 0;
        }
        bool ok = true;
        switch (kind) {
        case IMAGE: {
            auto image = std::make_unique<FD_IMAGE>();
            ReadIdName(n, *image);
            // The assignment is meant: ok decides here whether the record is kept and below
            // whether the reading goes on.
            if ((ok = ReadImage(n, *image)))
                m_vecImages.push_back(std::move(image));
            break;
        }
        case MATERIAL: {
            auto material = std::make_unique<FD_MATERIAL>();
            ReadIdName(n, *material);
            if ((ok = ReadMaterial(n, *material)))
                m_vecMaterials.push_back(std::move(material));
            break;
        }
        case EFFECT: {
            auto effect = std::make_unique<FD_EFFECT>();
            ReadIdName(n, *effect);
            if ((ok = ReadEffect(n, *effect)))
                m_vecEffects.push_back(std::move(effect));
            break;
        }
        case GEOMETRY: {
            auto geometry = std::make_unique<FD_GEOMETRY>();
            ReadIdName(n, *geometry);
            if ((ok = GeometryReader(*geometry, verticesLeft, cornersLeft, overrun).Read(n)))
                m_vecGeometries.push_back(std::move(geometry));
            // Going over a limit drops the whole model, unlike a broken geometry, which leaves the
            // earlier records in place. That is why it is tested before ok.
            if (overrun) {
                Clear();
                m_strError.Format("模型过大：顶点超过%zu个或三角形顶点超过%zu个，未读取", m_nMaxVertices, m_nMaxCorners);
                return 0;
            }
            break;
        }
        case LIBRARY_NODES:
            ReadNodes(n, m_vecLibraryNodes);
            break;
        case VISUAL_SCENE: {
            auto scene = std::make_unique<FD_VISUAL_SCENE>();
            ReadIdName(n, *scene);
            ReadNodes(n, scene->nodes);
            m_vecVisualScenes.push_back(std::move(scene));
            break;
        }
        case NONE:
            break;
        }
        // A broken entry ends the reading, but what came before it stays usable. It is indexed,
        // and the result is 1 if a visual scene was among it.
        if (!ok) {
            fail(kind == IMAGE      ? "the image has no file"
                 : kind == MATERIAL ? "the material has no effect"
                 : kind == EFFECT   ? "the effect has a broken value"
                                    : "the geometry is broken");
            IndexRecords();
            return m_vecVisualScenes.empty() ? 0 : 1;
        }
        open.pop_back();
        // Next skips the subtree that was just handled, where Read would walk into it again.
        ret = xmlTextReaderNext(reader.get());
    }
    // 0 is the regular end of the document; a negative value is a parse error.
    if (ret < 0) {
        fail("the file is not well-formed");
        return 0;
    }
    if (m_vecVisualScenes.empty())
        m_strError = "the file has no visual scene";
    IndexRecords();
    return m_vecVisualScenes.empty() ? 0 : 1;
}

// Has to run after the last record is added. The vectors hold unique_ptrs, so the records
// themselves do not move and the plain pointers last until Clear. Where an id occurs twice,
// try_emplace keeps the first.
void CFileDAE::IndexRecords()
{
    m_libraryNodeIndex.clear();
    m_geometryIndex.clear();
    for (const auto& g : m_vecGeometries)
        m_geometryIndex.try_emplace(g->id.str(), g.get());
    // Nodes inside library nodes may be instanced too.
    std::vector<const FD_NODE*> pending;
    // A stack of its own instead of recursion. Pushing in reverse makes the nodes come off in
    // document order, so the first one in the file wins a duplicate id.
    for (auto it = m_vecLibraryNodes.rbegin(); it != m_vecLibraryNodes.rend(); ++it)
        pending.push_back(it->get());
    while (!pending.empty()) {
        const FD_NODE* n = pending.back();
        pending.pop_back();
        if (!n->id.IsEmpty())
            m_libraryNodeIndex.try_emplace(n->id.str(), n);
        for (auto it = n->children.rbegin(); it != n->children.rend(); ++it)
            pending.push_back(it->get());
    }
}

// Null for an unknown id, which the callers take as nothing to build.
const CFileDAE::FD_NODE* CFileDAE::FindLibraryNode(const CString& id) const
{
    const auto it = m_libraryNodeIndex.find(id.str());
    return it == m_libraryNodeIndex.end() ? nullptr : it->second;
}

const CFileDAE::FD_GEOMETRY* CFileDAE::FindGeometry(const CString& id) const
{
    const auto it = m_geometryIndex.find(id.str());
    return it == m_geometryIndex.end() ? nullptr : it->second;
}

// Goes from material id to material to effect and keeps the effect found in the material, so later
// calls skip the second search. Null when the id is unknown or the effect it names is not there.
CFileDAE::FD_EFFECT* CFileDAE::ResolveEffect(const CString& materialId)
{
    for (const auto& m : m_vecMaterials) {
        if (m->id != materialId)
            continue;
        if (!m->effect)
            for (const auto& e : m_vecEffects)
                if (e->id == m->effectRef) {
                    m->effect = e.get();
                    break;
                }
        return m->effect;
    }
    return nullptr;
}

void CFileDAE::FindMaterial(const CString& id, D3DXMATERIAL& material)
{
    const FD_EFFECT* e = ResolveEffect(id);
    if (!e)
        return;
    // A colour the effect does not set keeps the value the caller put in, as does the whole
    // material when no effect is found. CreateMesh passes a zeroed one.
    auto set = [](const std::unique_ptr<FD_EFFECT::Colour>& from, D3DCOLORVALUE& to) {
        if (from)
            to = {(*from)[0], (*from)[1], (*from)[2], (*from)[3]};
    };
    set(e->ambient, material.MatD3D.Ambient);
    set(e->diffuse, material.MatD3D.Diffuse);
    set(e->emission, material.MatD3D.Emissive);
}

void CFileDAE::FindMaterial(const CString& id, COglMaterial& material)
{
    const FD_EFFECT* e = ResolveEffect(id);
    if (!e)
        return;
    if (e->emission)
        material.m_emission = *e->emission;
    if (e->diffuse)
        material.m_diffuse = *e->diffuse;
    if (e->ambient)
        material.m_ambient = *e->ambient;
    if (e->shininess)
        material.m_shininess = *e->shininess;
}

namespace {

CString MaterialId(const CFileDAE::FD_NODE& node, const CString& symbol)
{
    // A symbol the node does not bind is tried as a material id itself.
    const auto it = node.bindings.find(symbol);
    return it == node.bindings.end() ? symbol : it->second;
}

} // namespace

// Null when there is not a single triangle or no device, and the node then stays without an
// object. The materials are listed in the order of the sets, because the attribute numbers written
// below index them.
DirectX::C3DMesh* CFileDAE::CreateMesh(const FD_NODE& node, const FD_GEOMETRY& geometry)
{
    size_t total = 0;
    std::vector<D3DXMATERIAL> materials;
    for (const auto& set : geometry.sets) {
        D3DXMATERIAL m{};
        FindMaterial(MaterialId(node, set.symbol), m);
        materials.push_back(m);
        total += set.indices.size();
    }
    if (total < 3 || !DirectX::p3dDevice)
        return nullptr;
    if (const auto shared = m_d3dMeshes.find(&geometry); shared != m_d3dMeshes.end()) {
        // The vertices and triangles again; the materials are the node's own.
        shared->second.mesh->AddRef();
        auto* out = new DirectX::C3DMesh;
        out->SetMesh(shared->second.mesh);
        out->SetMaterials(materials.data(), DWORD(materials.size()));
        // The two stored corners span all positions, so the vertices need not be walked again.
        out->ExpandBoundBox(shared->second.lo);
        out->ExpandBoundBox(shared->second.hi);
        return out;
    }
    const DWORD vertices = DWORD(geometry.positions.size());
    // 16-bit indices serve up to 65535 vertices; from 65536 on the mesh needs 32-bit ones.
    const bool wide = vertices > 0xffff;
    ID3DXMesh* mesh = nullptr;
    // Three floats of position, three of normal and two of texture coordinates: the eight floats
    // by which v moves on below.
    constexpr DWORD fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;
    if (FAILED(D3DXCreateMeshFVF(DWORD(total / 3), vertices, D3DXMESH_MANAGED | (wide ? D3DXMESH_32BIT : 0), fvf,
                                 DirectX::p3dDevice, &mesh)))
        return nullptr;
    void* data = nullptr;
    mesh->LockVertexBuffer(0, &data);
    auto* v = static_cast<float*>(data);
    for (DWORD i = 0; i < vertices; ++i, v += 8) {
        const D3DXVECTOR3& p = geometry.positions[i];
        const D3DXVECTOR3& n = geometry.normals[i];
        const std::array<float, 2> uv = i < geometry.texCoords.size() ? geometry.texCoords[i] : std::array<float, 2>{};
        const float vertex[8] = {p.x, p.y, p.z, n.x, n.y, n.z, uv[0], uv[1]};
        std::memcpy(v, vertex, sizeof vertex);
    }
    mesh->UnlockVertexBuffer();
    mesh->LockIndexBuffer(0, &data);
    auto* i32 = static_cast<uint32_t*>(data);
    auto* i16 = static_cast<uint16_t*>(data);
    // The triangles go in set by set, the same order in which the attributes are written. Only the
    // pointer that fits the chosen index width is used.
    for (const auto& set : geometry.sets)
        for (uint32_t index : set.indices) {
            if (wide)
                *i32++ = index;
            else
                *i16++ = uint16_t(index);
        }
    mesh->UnlockIndexBuffer();
    DWORD* attributes = nullptr;
    mesh->LockAttributeBuffer(0, &attributes);
    // Each triangle gets the number of its set as its attribute and through it its material: sets
    // of two triangles and one give 0, 0, 1.
    for (size_t k = 0; k < geometry.sets.size(); ++k)
        for (size_t f = 0; f < geometry.sets[k].indices.size() / 3; ++f)
            *attributes++ = DWORD(k);
    mesh->UnlockAttributeBuffer();

    auto* out = new DirectX::C3DMesh;
    out->SetMesh(mesh);
    out->SetMaterials(materials.data(), DWORD(materials.size()));
    // There is at least one position here, since three or more indices were counted above.
    D3D_SHARED shared{mesh, geometry.positions.front(), geometry.positions.front()};
    for (const D3DXVECTOR3& p : geometry.positions) {
        out->ExpandBoundBox(p);
        shared.lo = D3DXVECTOR3(std::min(shared.lo.x, p.x), std::min(shared.lo.y, p.y), std::min(shared.lo.z, p.z));
        shared.hi = D3DXVECTOR3(std::max(shared.hi.x, p.x), std::max(shared.hi.y, p.y), std::max(shared.hi.z, p.z));
    }
    // The map takes no reference of its own, so the entry serves only while the meshes built are
    // alive. GetNode empties it before and after each build.
    m_d3dMeshes.emplace(&geometry, shared);
    return out;
}

std::shared_ptr<COglMesh> CFileDAE::CreateOglMesh(const FD_NODE& node, const FD_GEOMETRY& geometry)
{
    // One mesh a geometry and choice of materials.
    std::string key = std::to_string(reinterpret_cast<uintptr_t>(&geometry));
    std::vector<CString> materialIds;
    for (const auto& set : geometry.sets) {
        materialIds.push_back(MaterialId(node, set.symbol));
        // The materials are part of the mesh here, so nodes share one only when the geometry and
        // all material ids agree. The line break keeps neighbouring ids apart.
        key += '\n';
        key += materialIds.back().str();
    }
    // Makes an empty entry when the key is new; filling mesh through the reference fills the cache
    // as well.
    std::shared_ptr<COglMesh>& mesh = m_oglMeshes[key];
    if (mesh)
        return mesh;
    mesh = std::make_shared<COglMesh>();
    mesh->m_vecPositions = geometry.positions;
    mesh->m_vecNormals = geometry.normals;
    mesh->m_vecTexCoords = geometry.texCoords;
    for (size_t k = 0; k < geometry.sets.size(); ++k) {
        COglMesh::TriangleSet out;
        out.indices = geometry.sets[k].indices;
        FindMaterial(materialIds[k], out.material);
        mesh->m_vecSets.push_back(std::move(out));
    }
    // Needs the positions, so it comes after they are copied.
    mesh->CalcBound();
    return mesh;
}

// Picks the library node to build below record, or null for none. Below kMaxDepth that is simply
// the node referred to. From there on a chain of nodes that only refer further is skipped: if A
// leads to B and B to C, which has geometry, C is returned and A and B go into passed. The caller
// has to take those off the path again once the subtree is built.
const CFileDAE::FD_NODE* CFileDAE::Instanced(const FD_NODE& record, PATH& path, std::vector<const FD_NODE*>& passed)
{
    // A node already on the path is not expanded again: a file whose nodes
    // instance themselves would otherwise never end.
    const auto next = [&](const FD_NODE& n) -> const FD_NODE* {
        const FD_NODE* inst = n.instanceNode.IsEmpty() ? nullptr : FindLibraryNode(n.instanceNode);
        return inst && !path.count(inst) && m_nBuilt < kMaxBuiltNodes ? inst : nullptr;
    };
    if (m_nDepth >= 2 * kMaxDepth)
        return nullptr;
    const FD_NODE* inst = next(record);
    if (m_nDepth < kMaxDepth)
        return inst;
    // A node with nothing but an instance (no transform, geometry or child).
    const auto passesOn = [](const FD_NODE& n) {
        return n.instanceGeometry.IsEmpty() && n.children.empty() && !n.translation && !n.scale && !n.matrix &&
               n.rotations.empty() && !n.instanceNode.IsEmpty();
    };
    while (inst && passesOn(*inst)) {
        const FD_NODE* after = next(*inst);
        // When the chain ends in an unknown id, a loop or the node limit, the last node reached is
        // returned itself.
        if (!after)
            break;
        // Skipped nodes still go on the path and into the count, so that loops through them are
        // noticed and long chains use up the limit.
        path.insert(inst);
        passed.push_back(inst);
        ++m_nBuilt;
        inst = after;
    }
    return inst;
}

// Builds the tree for one record: its instance, its geometry, then its children. path holds the
// records from the scene down to this one. The node limit stops instances alone; children written
// out in the file are still built.
DirectX::C3DNode* CFileDAE::BuildNode(const FD_NODE& record, PATH& path)
{
    auto* node = new DirectX::C3DNode;
    node->m_strName = record.id;
    Transform(record.local, record.translation.get(), record.scale.get(), record.matrix.get(), record.rotations,
              node->m_matLocal, node->m_pTranslation, node->m_pScale, node->m_pMatrix, node->m_vecRotations);
    path.insert(&record);
    ++m_nBuilt;
    ++m_nDepth;
    std::vector<const FD_NODE*> passed;
    if (const FD_NODE* inst = Instanced(record, path, passed))
        node->AddNode(BuildNode(*inst, path));
    // Only after the instance's subtree is built, since the nodes inside it must still see these
    // as ancestors.
    for (const FD_NODE* p : passed)
        path.erase(p);
    if (const FD_GEOMETRY* g = record.instanceGeometry.IsEmpty() ? nullptr : FindGeometry(record.instanceGeometry))
        if (DirectX::C3DMesh* mesh = CreateMesh(record, *g))
            node->SetObject(mesh);
    for (const auto& child : record.children)
        node->AddNode(BuildNode(*child, path));
    // Leaving the path lets the same library node be instanced again in another branch; only
    // instancing it below itself is barred.
    path.erase(&record);
    --m_nDepth;
    return node;
}

// The same walk as BuildNode and to be kept in step with it. CreateOglMesh returns a mesh even for
// a geometry without triangles, so there is no null check.
COglNode* CFileDAE::BuildOglNode(const FD_NODE& record, PATH& path)
{
    auto* node = new COglNode;
    node->m_strName = record.id;
    Transform(record.local, record.translation.get(), record.scale.get(), record.matrix.get(), record.rotations,
              node->m_matLocal, node->m_pTranslation, node->m_pScale, node->m_pMatrix, node->m_vecRotations);
    path.insert(&record);
    ++m_nBuilt;
    ++m_nDepth;
    std::vector<const FD_NODE*> passed;
    if (const FD_NODE* inst = Instanced(record, path, passed))
        node->AddNode(BuildOglNode(*inst, path));
    for (const FD_NODE* p : passed)
        path.erase(p);
    if (const FD_GEOMETRY* g = record.instanceGeometry.IsEmpty() ? nullptr : FindGeometry(record.instanceGeometry))
        node->SetObject(CreateOglMesh(record, *g));
    for (const auto& child : record.children)
        node->AddNode(BuildOglNode(*child, path));
    path.erase(&record);
    --m_nDepth;
    return node;
}

// The caller gets a root in any case, a bare one when there is no visual scene. The first scene is
// the one built, and the file's path names the root.
void CFileDAE::GetNode(DirectX::C3DNode*& root)
{
    root = new DirectX::C3DNode;
    root->m_strName = m_strPath;
    if (m_vecVisualScenes.empty())
        return;
    PATH path;
    // Count and depth are members shared by the whole recursion, so each build starts them anew.
    m_nBuilt = 0;
    m_nDepth = 0;
    // The cache goes by the address of a geometry record, which may be reused after another Open,
    // so nothing is carried over from one build to the next.
    m_d3dMeshes.clear();
    for (const auto& n : m_vecVisualScenes.front()->nodes)
        root->AddNode(BuildNode(*n, path));
    m_d3dMeshes.clear();
}

void CFileDAE::GetNode(COglNode*& root)
{
    root = new COglNode;
    root->m_strName = m_strPath;
    if (m_vecVisualScenes.empty())
        return;
    PATH path;
    m_nBuilt = 0;
    m_nDepth = 0;
    m_oglMeshes.clear();
    for (const auto& n : m_vecVisualScenes.front()->nodes)
        root->AddNode(BuildOglNode(*n, path));
    // Drops the cache's share, so the meshes live on only through the nodes that hold them.
    m_oglMeshes.clear();
}
