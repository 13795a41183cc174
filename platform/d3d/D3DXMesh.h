#pragma once
// The D3DX meshes, textures and files the scene code uses, on the device of
// D3D9.h: a mesh is a vertex buffer, an index buffer and one attribute (the
// subset number) a face; its buffers follow the device's rules for threads.

#include "d3d/D3D9.h"

#include <vector>

constexpr DWORD D3DXMESH_32BIT = 0x001;
constexpr DWORD D3DXMESH_MANAGED = 0x220;
constexpr DWORD D3DXMESHOPT_COMPACT = 0x01000000;
constexpr DWORD D3DXMESHOPT_ATTRSORT = 0x02000000;
constexpr DWORD D3DXMESHOPT_VERTEXCACHE = 0x04000000;

struct D3DXMATERIAL {
    D3DMATERIAL9 MatD3D;
    char* pTextureFilename = nullptr;
};

class ID3DXMesh {
public:
    ID3DXMesh(const ID3DXMesh&) = delete;
    ID3DXMesh& operator=(const ID3DXMesh&) = delete;
    ULONG AddRef();
    ULONG Release();

    DWORD GetNumFaces() const { return m_faces; }
    DWORD GetNumVertices() const { return m_vertices; }
    DWORD GetFVF() const { return m_fvf; }
    DWORD GetOptions() const { return m_options; }
    DWORD GetNumBytesPerVertex() const { return IDirect3DDevice9::VertexSize(m_fvf); }
    HRESULT GetDevice(IDirect3DDevice9** device) const;

    HRESULT LockVertexBuffer(DWORD flags, void** data);
    HRESULT UnlockVertexBuffer();
    HRESULT LockIndexBuffer(DWORD flags, void** data);
    HRESULT UnlockIndexBuffer();
    HRESULT LockAttributeBuffer(DWORD flags, DWORD** data);
    HRESULT UnlockAttributeBuffer();

    // Draws the faces whose attribute is attribId (GUI thread).
    HRESULT DrawSubset(DWORD attribId);
    // Three entries a face: the face across each edge (v0-v1, v1-v2, v2-v0),
    // 0xffffffff where none; vertices within epsilon of each other count as one.
    HRESULT GenerateAdjacency(float epsilon, DWORD* adjacency);
    // Sorts the faces by attribute, keeping their order within one attribute
    // (the vertex-cache order is the input order). faceRemap[new] = old.
    HRESULT OptimizeInplace(DWORD flags, const DWORD* adjacencyIn, DWORD* adjacencyOut, DWORD* faceRemap,
                            void** vertexRemap);

    // Readers for this library (positions, faces); any thread.
    D3DXVECTOR3 Position(DWORD vertex);
    void Face(DWORD face, DWORD out[3]);

private:
    friend HRESULT D3DXCreateMeshFVF(DWORD, DWORD, DWORD, DWORD, IDirect3DDevice9*, ID3DXMesh**);
    ID3DXMesh(IDirect3DDevice9* device, DWORD faces, DWORD vertices, DWORD options, DWORD fvf);
    ~ID3DXMesh();

    std::atomic<ULONG> m_refs{1};
    IDirect3DDevice9* m_device;
    DWORD m_faces, m_vertices, m_options, m_fvf;
    IDirect3DVertexBuffer9* m_vb = nullptr;
    IDirect3DIndexBuffer9* m_ib = nullptr;
    D3DShadowMemory m_attributes;
    std::vector<DWORD> m_drawnAttributes; // GUI thread's copy of the published attributes
};

HRESULT D3DXCreateMeshFVF(DWORD numFaces, DWORD numVertices, DWORD options, DWORD fvf, IDirect3DDevice9* device,
                          ID3DXMesh** mesh);
// Vertex normals as the normalised sum of the normals of the faces around a
// vertex, each weighed by its area; a face's normal points to the side from
// which its vertices turn clockwise.
HRESULT D3DXComputeNormals(ID3DXMesh* mesh, const DWORD* adjacency);
// The nearest face the ray meets (either side); u, v and dist as
// D3DXIntersectTri gives them.
HRESULT D3DXIntersect(ID3DXMesh* mesh, const D3DXVECTOR3* rayPos, const D3DXVECTOR3* rayDir, BOOL* hit,
                      DWORD* faceIndex, float* u, float* v, float* dist, void** allHits, DWORD* countOfHits);
// A torus about the z axis: sides x rings vertices (XYZ | NORMAL), twice as
// many faces.
HRESULT D3DXCreateTorus(IDirect3DDevice9* device, float innerRadius, float outerRadius, UINT sides, UINT rings,
                        ID3DXMesh** mesh, void** adjacency);

// Textures: one level, 32 bits a texel.
HRESULT D3DXCreateTexture(IDirect3DDevice9* device, UINT width, UINT height, UINT mipLevels, DWORD usage,
                          D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture);
// Any picture the GDI+ layer reads; a missing or unreadable file fails.
HRESULT D3DXCreateTextureFromFileA(IDirect3DDevice9* device, const char* path, IDirect3DTexture9** texture);
enum D3DXIMAGE_FILEFORMAT : int { D3DXIFF_BMP = 0, D3DXIFF_JPG = 1, D3DXIFF_PNG = 3 };
HRESULT D3DXSaveTextureToFileA(const char* path, D3DXIMAGE_FILEFORMAT format, IDirect3DTexture9* texture,
                               const void* palette);

// .x files: the mesh with its normals, texture coordinates and materials.
constexpr DWORD D3DXF_FILEFORMAT_BINARY = 0;
constexpr DWORD D3DXF_FILEFORMAT_TEXT = 1;
constexpr DWORD D3DXF_FILEFORMAT_COMPRESSED = 2;
HRESULT D3DXSaveMeshToX(const char* path, ID3DXMesh* mesh, const DWORD* adjacency, const D3DXMATERIAL* materials,
                        const void* effectInstances, DWORD numMaterials, DWORD format);
