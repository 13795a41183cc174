#pragma once
// CFileDAE: a COLLADA model file (.dae) read into plain records of images,
// materials, effects, geometries, library nodes and visual scenes, and the
// node trees for drawing built from its first visual scene, either for the
// Direct3D scene graph or for OpenGL.

#include "d3d/D3DXMath.h"
#include "d3d/D3DXMesh.h"
#include "win/String.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class COglNode;
class COglMesh;
class COglMaterial;

namespace DirectX {
class C3DNode;
class C3DMesh;
} // namespace DirectX

class CFileDAE {
public:
    struct FD_ELEMENT {
        virtual ~FD_ELEMENT() = default;
        virtual void GetInfo(CString& text) const;
        CString id, name;
    };
    struct FD_IMAGE : FD_ELEMENT {
        CString file;
    };
    struct FD_EFFECT;
    struct FD_MATERIAL : FD_ELEMENT {
        CString effectRef;
        FD_EFFECT* effect = nullptr; // resolved by FindMaterial, not owned
    };
    struct FD_EFFECT : FD_ELEMENT {
        using Colour = std::array<float, 4>;
        std::unique_ptr<Colour> emission, diffuse, ambient, transparent;
        std::unique_ptr<float> transparency, shininess;
    };
    struct FD_GEOMETRY : FD_ELEMENT {
        struct FD_TRIANGLES {
            CString symbol;
            std::vector<uint32_t> indices; // vertex numbers, three a triangle
        };
        void GetInfo(CString& text) const override;
        // One entry a distinct (position, normal, texture coordinate) corner;
        // no texture coordinates when the file has none for the geometry.
        std::vector<D3DXVECTOR3> positions;
        std::vector<D3DXVECTOR3> normals;
        std::vector<std::array<float, 2>> texCoords;
        std::vector<FD_TRIANGLES> sets;
    };
    struct FD_NODE : FD_ELEMENT {
        FD_NODE();
        void GetInfo(CString& text) const override;
        std::vector<std::unique_ptr<FD_NODE>> children;
        std::unique_ptr<D3DXVECTOR3> translation;
        std::unique_ptr<D3DXVECTOR3> scale;
        std::unique_ptr<std::array<float, 16>> matrix;
        std::vector<D3DXVECTOR4> rotations; // axis x, y, z, angle in degrees
        CString instanceGeometry;
        CString instanceNode;
        std::map<CString, CString> bindings; // material symbol -> material id
        D3DXMATRIX local;                    // row-vector convention
    };
    struct FD_VISUAL_SCENE : FD_ELEMENT {
        std::vector<std::unique_ptr<FD_NODE>> nodes;
    };

    CFileDAE() = default;
    CFileDAE(const CFileDAE&) = delete;
    CFileDAE& operator=(const CFileDAE&) = delete;
    virtual ~CFileDAE();

    // The most vertices (distinct corners) and triangle corners the
    // geometries of a model may have together.
    static constexpr size_t MAX_VERTICES = 16'000'000;
    static constexpr size_t MAX_CORNERS = 48'000'000;
    // The budget Open holds a model to (the tests' models are small).
    size_t m_nMaxVertices = MAX_VERTICES;
    size_t m_nMaxCorners = MAX_CORNERS;

    // Nonzero when at least one visual scene was read. A broken image,
    // material, effect or geometry ends the reading; what was read before
    // stays. A model past the vertex budget is not read at all.
    int Open(const char* path);
    // The first visual scene as a tree under a new root named with the path;
    // the caller owns the root. Both need a successful Open. The nodes that
    // show one geometry with the same materials share its mesh.
    void GetNode(DirectX::C3DNode*& root);
    void GetNode(COglNode*& root);
    // Where and why the last Open stopped; empty when it read the whole file.
    const CString& GetError() const { return m_strError; }

    std::vector<std::unique_ptr<FD_EFFECT>> m_vecEffects;
    std::vector<std::unique_ptr<FD_IMAGE>> m_vecImages;
    std::vector<std::unique_ptr<FD_MATERIAL>> m_vecMaterials;
    std::vector<std::unique_ptr<FD_GEOMETRY>> m_vecGeometries;
    std::vector<std::unique_ptr<FD_VISUAL_SCENE>> m_vecVisualScenes;
    std::vector<std::unique_ptr<FD_NODE>> m_vecLibraryNodes;
    CString m_strPath;

private:
    void Clear();
    using PATH = std::unordered_set<const FD_NODE*>;
    DirectX::C3DNode* BuildNode(const FD_NODE& record, PATH& path);
    COglNode* BuildOglNode(const FD_NODE& record, PATH& path);
    DirectX::C3DMesh* CreateMesh(const FD_NODE& node, const FD_GEOMETRY& geometry);
    std::shared_ptr<COglMesh> CreateOglMesh(const FD_NODE& node, const FD_GEOMETRY& geometry);
    void IndexRecords();
    // The node the record's instance leads to, past the nodes that only pass
    // it on (added to path and passed); null when there is none to build.
    const FD_NODE* Instanced(const FD_NODE& record, PATH& path, std::vector<const FD_NODE*>& passed);
    void FindMaterial(const CString& id, D3DXMATERIAL& material);
    void FindMaterial(const CString& id, COglMaterial& material);
    FD_EFFECT* ResolveEffect(const CString& materialId);
    const FD_NODE* FindLibraryNode(const CString& id) const;
    const FD_GEOMETRY* FindGeometry(const CString& id) const;

    CString m_strError;
    size_t m_nBuilt = 0; // nodes built by the running GetNode
    size_t m_nDepth = 0; // the depth of the node it builds
    // The records by id (the first of an id), made once the file is read.
    std::unordered_map<std::string, const FD_NODE*> m_libraryNodeIndex;
    std::unordered_map<std::string, const FD_GEOMETRY*> m_geometryIndex;
    // The meshes the running GetNode made, for the nodes that show them again.
    struct D3D_SHARED {
        ID3DXMesh* mesh; // a reference held by the first C3DMesh
        D3DXVECTOR3 lo, hi;
    };
    std::unordered_map<const FD_GEOMETRY*, D3D_SHARED> m_d3dMeshes;
    std::unordered_map<std::string, std::shared_ptr<COglMesh>> m_oglMeshes;
};
