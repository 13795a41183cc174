// .x files: text, binary, and binary compressed in MSZIP blocks (raw deflate
// with a "CK" signature, 32 KB of the file a block).

#include "d3d/D3DXMesh.h"

#include "basekit/FileUtil.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// ReadMesh fills this once and both writers work from it, so the mesh itself is no longer needed
// while the file is put together. Empty normals or uvs make the writers leave out that whole
// section.
struct XMeshData {
    std::vector<float> positions, normals, uvs; // 3, 3 and 2 a vertex
    std::vector<DWORD> faces;                   // 3 a face
    // One a face, in face order; the writers put them out as indices into the material list.
    std::vector<DWORD> attributes;
};

// Copies the vertices part by part, then the indices and the attribute of each face. Point sizes
// and vertex colours are stepped over and do not reach the file.
XMeshData ReadMesh(ID3DXMesh* mesh)
{
    XMeshData d;
    const DWORD fvf = mesh->GetFVF(), stride = mesh->GetNumBytesPerVertex(), n = mesh->GetNumVertices();
    void* data = nullptr;
    mesh->LockVertexBuffer(D3DLOCK_READONLY, &data);
    const BYTE* bytes = static_cast<const BYTE*>(data);
    // Byte offsets inside one vertex. The position takes 12 bytes, and each part present before
    // the texture coordinates moves uvAt on: with a normal, a diffuse colour and one texture set
    // they start at 12 + 12 + 4 = 28.
    size_t normalAt = 12, uvAt = 12;
    if (fvf & D3DFVF_NORMAL)
        uvAt += 12;
    if (fvf & D3DFVF_PSIZE)
        uvAt += 4;
    if (fvf & D3DFVF_DIFFUSE)
        uvAt += 4;
    if (fvf & D3DFVF_SPECULAR)
        uvAt += 4;
    for (DWORD i = 0; i < n; ++i) {
        const BYTE* v = bytes + size_t(i) * stride;
        float f[3];
        std::memcpy(f, v, 12);
        d.positions.insert(d.positions.end(), f, f + 3);
        if (fvf & D3DFVF_NORMAL) {
            std::memcpy(f, v + normalAt, 12);
            d.normals.insert(d.normals.end(), f, f + 3);
        }
        // The mask holds the number of texture sets, so several sets pass the test too, but just
        // the first two floats are kept.
        if (fvf & D3DFVF_TEXCOUNT_MASK) {
            std::memcpy(f, v + uvAt, 8);
            d.uvs.insert(d.uvs.end(), f, f + 2);
        }
    }
    mesh->UnlockVertexBuffer();
    d.faces.resize(size_t(mesh->GetNumFaces()) * 3);
    for (DWORD f = 0; f < mesh->GetNumFaces(); ++f)
        mesh->Face(f, &d.faces[size_t(f) * 3]);
    // The pointer is good only while the buffer is locked, so the values are copied before the
    // unlock.
    DWORD* attributes = nullptr;
    mesh->LockAttributeBuffer(D3DLOCK_READONLY, &attributes);
    d.attributes.assign(attributes, attributes + mesh->GetNumFaces());
    mesh->UnlockAttributeBuffer();
    return d;
}

// --- text --------------------------------------------------------------------

std::string F(float v)
{
    char b[32];
    std::snprintf(b, sizeof b, "%f", double(v));
    return b;
}

// Writes the count, then one line an element. Each number ends in ";", and a further "," separates
// elements while a further ";" ends the list: (0,0,0) and (1,0,0) give "2;",
// "0.000000;0.000000;0.000000;," and "1.000000;0.000000;0.000000;;". width must not be zero.
void TextList(std::string& out, const std::vector<float>& values, size_t width, const char* indent)
{
    const size_t count = values.size() / width;
    out += indent + std::to_string(count) + ";\n";
    for (size_t i = 0; i < count; ++i) {
        out += indent;
        for (size_t k = 0; k < width; ++k)
            out += F(values[i * width + k]) + ";";
        out += i + 1 < count ? ",\n" : ";\n";
    }
}

// Each face starts with its number of corners, here 3, so a single triangle comes out as "1;" and
// then "3;0,1,2;;". Faces before the last end in ";," instead.
void TextFaces(std::string& out, const std::vector<DWORD>& faces, const char* indent)
{
    const size_t count = faces.size() / 3;
    out += indent + std::to_string(count) + ";\n";
    for (size_t i = 0; i < count; ++i)
        out += std::string(indent) + "3;" + std::to_string(faces[i * 3]) + "," + std::to_string(faces[i * 3 + 1]) +
               "," + std::to_string(faces[i * 3 + 2]) + (i + 1 < count ? ";,\n" : ";;\n");
}

// Backslashes pass through unchanged. name must not be null; WriteText tests that before it calls.
std::string Quoted(const char* name)
{
    std::string s;
    for (const char* p = name; *p; ++p)
        if (*p != '"' && *p != '\n' && *p != '\r')
            s += *p; // a quote would end the string early
    return s;
}

// The first 16 characters, "xof 0303txt 0032", are the file header. D3DXSaveMeshToX cuts off
// exactly that many for the compressed form, so the length of the header and the number there must
// agree.
std::string WriteText(const XMeshData& d, const D3DXMATERIAL* materials, DWORD numMaterials)
{
    std::string out = "xof 0303txt 0032\n\nMesh {\n";
    TextList(out, d.positions, 3, " ");
    TextFaces(out, d.faces, " ");
    if (!d.normals.empty()) {
        out += "\n MeshNormals {\n";
        TextList(out, d.normals, 3, "  ");
        // Each vertex carries its own normal, so normal i belongs to position i and the mesh's
        // face indices serve for both lists.
        TextFaces(out, d.faces, "  ");
        out += " }\n";
    }
    if (!d.uvs.empty()) {
        out += "\n MeshTextureCoords {\n";
        TextList(out, d.uvs, 2, "  ");
        out += " }\n";
    }
    // The list holds the number of materials, the number of faces and one index a face, then the
    // materials themselves. Without materials the attributes are not saved at all.
    if (numMaterials > 0) {
        out += "\n MeshMaterialList {\n  " + std::to_string(numMaterials) + ";\n  " +
               std::to_string(d.attributes.size()) + ";\n";
        for (size_t i = 0; i < d.attributes.size(); ++i)
            out += "  " + std::to_string(d.attributes[i]) + (i + 1 < d.attributes.size() ? ",\n" : ";\n");
        for (DWORD m = 0; m < numMaterials; ++m) {
            const D3DMATERIAL9& mat = materials[m].MatD3D;
            // The order is fixed by the format: diffuse with alpha, power, specular, emissive.
            // Ambient has no place in it and is dropped.
            out += "\n  Material {\n   " + F(mat.Diffuse.r) + ";" + F(mat.Diffuse.g) + ";" + F(mat.Diffuse.b) + ";" +
                   F(mat.Diffuse.a) + ";;\n   " + F(mat.Power) + ";\n   " + F(mat.Specular.r) + ";" +
                   F(mat.Specular.g) + ";" + F(mat.Specular.b) + ";;\n   " + F(mat.Emissive.r) + ";" +
                   F(mat.Emissive.g) + ";" + F(mat.Emissive.b) + ";;\n";
            if (materials[m].pTextureFilename && *materials[m].pTextureFilename)
                out += "\n   TextureFilename {\n    \"" + Quoted(materials[m].pTextureFilename) + "\";\n   }\n";
            out += "  }\n";
        }
        out += " }\n";
    }
    out += "}\n";
    return out;
}

// --- binary ------------------------------------------------------------------

enum XToken : WORD {
    TOKEN_NAME = 1, TOKEN_STRING = 2, TOKEN_INTEGER_LIST = 6, TOKEN_FLOAT_LIST = 7,
    TOKEN_OBRACE = 10, TOKEN_CBRACE = 11, TOKEN_SEMICOLON = 20
};

// Builds the token stream by appending to bytes. Numbers go out in the machine's own byte order,
// which the format needs to be little-endian. Nothing checks the nesting, so each Open needs its
// Close from the caller.
class XBinary {
public:
    std::string bytes;
    void Word(WORD w) { bytes.append(reinterpret_cast<const char*>(&w), 2); }
    void DWord(DWORD d) { bytes.append(reinterpret_cast<const char*>(&d), 4); }
    void Name(const std::string& name)
    {
        Word(TOKEN_NAME);
        DWord(DWORD(name.size()));
        bytes += name;
    }
    void Open(const char* name)
    {
        Name(name);
        Word(TOKEN_OBRACE);
    }
    void Close() { Word(TOKEN_CBRACE); }
    // The count is in elements, not bytes: three integers take 2 + 4 + 12 = 18 bytes.
    void Ints(const std::vector<DWORD>& v)
    {
        Word(TOKEN_INTEGER_LIST);
        DWord(DWORD(v.size()));
        for (DWORD d : v)
            DWord(d);
    }
    void Floats(const std::vector<float>& v)
    {
        Word(TOKEN_FLOAT_LIST);
        DWord(DWORD(v.size()));
        bytes.append(reinterpret_cast<const char*>(v.data()), v.size() * 4);
    }
    // The length covers the characters alone; the closing semicolon is a token of its own.
    void String(const std::string& s)
    {
        Word(TOKEN_STRING);
        DWord(DWORD(s.size()));
        bytes += s;
        Word(TOKEN_SEMICOLON);
    }
};

// Puts the face count first and a corner count before each triangle, as one flat list: {0,1,2,
// 2,1,3} becomes {2, 3,0,1,2, 3,2,1,3}.
std::vector<DWORD> FaceInts(const std::vector<DWORD>& faces)
{
    std::vector<DWORD> v{DWORD(faces.size() / 3)};
    for (size_t i = 0; i < faces.size(); i += 3)
        v.insert(v.end(), {3, faces[i], faces[i + 1], faces[i + 2]});
    return v;
}

// Gives the same sections in the same order as WriteText but without the file header, which the
// caller puts in front. A change to the sections of one writer belongs in the other too.
std::string WriteBinaryBody(const XMeshData& d, const D3DXMATERIAL* materials, DWORD numMaterials)
{
    XBinary x;
    x.Open("Mesh");
    x.Ints({DWORD(d.positions.size() / 3)});
    x.Floats(d.positions);
    x.Ints(FaceInts(d.faces));
    if (!d.normals.empty()) {
        x.Open("MeshNormals");
        x.Ints({DWORD(d.normals.size() / 3)});
        x.Floats(d.normals);
        x.Ints(FaceInts(d.faces));
        x.Close();
    }
    if (!d.uvs.empty()) {
        x.Open("MeshTextureCoords");
        x.Ints({DWORD(d.uvs.size() / 2)});
        x.Floats(d.uvs);
        x.Close();
    }
    if (numMaterials > 0) {
        x.Open("MeshMaterialList");
        std::vector<DWORD> ints{numMaterials, DWORD(d.attributes.size())};
        ints.insert(ints.end(), d.attributes.begin(), d.attributes.end());
        x.Ints(ints);
        for (DWORD m = 0; m < numMaterials; ++m) {
            const D3DMATERIAL9& mat = materials[m].MatD3D;
            x.Open("Material");
            // All eleven floats go into one list: four for diffuse, one for power, three each for
            // specular and emissive.
            x.Floats({mat.Diffuse.r, mat.Diffuse.g, mat.Diffuse.b, mat.Diffuse.a, mat.Power, mat.Specular.r,
                      mat.Specular.g, mat.Specular.b, mat.Emissive.r, mat.Emissive.g, mat.Emissive.b});
            if (materials[m].pTextureFilename && *materials[m].pTextureFilename) {
                x.Open("TextureFilename");
                x.String(materials[m].pTextureFilename);
                x.Close();
            }
            x.Close();
        }
        x.Close();
    }
    x.Close();
    return x.bytes;
}

// The whole file's size (header included), then blocks of at most 32 KB of
// the file after the header: WORD size before, WORD size after compression
// (with the signature), "CK", raw deflate.
bool Compress(const std::string& body, std::string& out)
{
    constexpr size_t kBlock = 32768;
    // The 16 stands for the header, which is already in out but not in body.
    const DWORD total = DWORD(16 + body.size());
    out.append(reinterpret_cast<const char*>(&total), 4);
    // A body of 40000 bytes makes two blocks, of 32768 and 7232 bytes, with a stated total of
    // 40016.
    for (size_t at = 0; at < body.size(); at += kBlock) {
        const size_t n = std::min(kBlock, body.size() - at);
        z_stream z{};
        // Negative window bits ask zlib for raw deflate, without its own header and checksum. A
        // new stream for each block means that no block refers back to an earlier one.
        if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            return false;
        // deflateBound gives the worst-case size, so a single call with Z_FINISH can complete the
        // block.
        std::vector<unsigned char> packed(deflateBound(&z, uLong(n)));
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data() + at));
        z.avail_in = uInt(n);
        z.next_out = packed.data();
        z.avail_out = uInt(packed.size());
        const int rc = deflate(&z, Z_FINISH);
        const size_t packedSize = packed.size() - z.avail_out;
        // Comes before the result is tested, so that the stream's memory is released on failure as
        // well.
        deflateEnd(&z);
        // The packed size and its two signature bytes must fit the 16-bit field.
        if (rc != Z_STREAM_END || packedSize + 2 > 0xffff)
            return false;
        const WORD before = WORD(n), after = WORD(packedSize + 2);
        out.append(reinterpret_cast<const char*>(&before), 2);
        out.append(reinterpret_cast<const char*>(&after), 2);
        out += "CK";
        out.append(reinterpret_cast<const char*>(packed.data()), packedSize);
    }
    return true;
}

} // namespace

// Reads the mesh, builds the whole file in memory and writes it in one go, so a bad argument, an
// unknown format or a failed compression leaves the path untouched. The two unnamed parameters are
// ignored.
HRESULT D3DXSaveMeshToX(const char* path, ID3DXMesh* mesh, const DWORD*, const D3DXMATERIAL* materials, const void*,
                        DWORD numMaterials, DWORD format)
{
    if (!path || !mesh || (numMaterials > 0 && !materials))
        return D3DERR_INVALIDCALL;
    const XMeshData d = ReadMesh(mesh);
    std::string file;
    switch (format) {
    case D3DXF_FILEFORMAT_TEXT:
        file = WriteText(d, materials, numMaterials);
        break;
    case D3DXF_FILEFORMAT_BINARY:
        file = "xof 0303bin 0032" + WriteBinaryBody(d, materials, numMaterials);
        break;
    // The compressed flag without the text flag means compressed binary.
    case D3DXF_FILEFORMAT_COMPRESSED:
        file = "xof 0303bzip0032";
        if (!Compress(WriteBinaryBody(d, materials, numMaterials), file))
            return E_FAIL;
        break;
    case D3DXF_FILEFORMAT_TEXT | D3DXF_FILEFORMAT_COMPRESSED:
        file = "xof 0303tzip0032";
        // The plain text header gives way to the "tzip" one, and the compressed data starts right
        // after it.
        if (!Compress(WriteText(d, materials, numMaterials).substr(16), file))
            return E_FAIL;
        break;
    default:
        return D3DERR_INVALIDCALL;
    }
    return FileBufferWrite(file.data(), file.size(), path) ? D3D_OK : E_FAIL;
}
