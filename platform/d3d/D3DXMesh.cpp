/*
 * Creates triangle meshes and answers geometry questions about them. D3DXCreateMeshFVF makes the
 * mesh and its device buffers, which callers then fill between lock and unlock calls; attribute
 * edits reach DrawSubset by being published on unlock. Adjacency, normals and ray tests read the
 * geometry back through Position and Face, which lock the buffer for one vertex or one face at a
 * time, so their cost grows with the number of lookups.
 */
#include "d3d/D3DXMesh.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <numeric>
#include <tuple>

// The mesh holds its own device reference for its whole life. Both device buffers are still null
// here, because D3DXCreateMeshFVF fills them in afterwards.
ID3DXMesh::ID3DXMesh(IDirect3DDevice9* device, DWORD faces, DWORD vertices, DWORD options, DWORD fvf)
    : m_device(device), m_faces(faces), m_vertices(vertices), m_options(options), m_fvf(fvf),
      m_attributes(size_t(faces) * sizeof(DWORD))
{
    m_device->AddRef();
}

ID3DXMesh::~ID3DXMesh()
{
    // Either buffer can be null when D3DXCreateMeshFVF gives up halfway and releases the mesh.
    if (m_vb)
        m_vb->Release();
    if (m_ib)
        m_ib->Release();
    m_device->Release();
}

ULONG ID3DXMesh::AddRef() { return ++m_refs; }

ULONG ID3DXMesh::Release()
{
    // The new count is kept in a local because m_refs is gone once the object deletes itself.
    const ULONG left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

HRESULT ID3DXMesh::GetDevice(IDirect3DDevice9** device) const
{
    if (!device)
        return D3DERR_INVALIDCALL;
    // The caller receives a reference of its own and has to release it.
    m_device->AddRef();
    *device = m_device;
    return D3D_OK;
}

HRESULT ID3DXMesh::LockVertexBuffer(DWORD flags, void** data) { return m_vb->Lock(0, 0, data, flags); }
HRESULT ID3DXMesh::UnlockVertexBuffer() { return m_vb->Unlock(); }
HRESULT ID3DXMesh::LockIndexBuffer(DWORD flags, void** data) { return m_ib->Lock(0, 0, data, flags); }
HRESULT ID3DXMesh::UnlockIndexBuffer() { return m_ib->Unlock(); }

// Hands out the working copy whatever the flags are. Edits stay out of the drawn attributes until
// UnlockAttributeBuffer publishes them.
HRESULT ID3DXMesh::LockAttributeBuffer(DWORD, DWORD** data)
{
    if (!data)
        return D3DERR_INVALIDCALL;
    *data = reinterpret_cast<DWORD*>(m_attributes.Work());
    return D3D_OK;
}

HRESULT ID3DXMesh::UnlockAttributeBuffer()
{
    m_attributes.Publish();
    return D3D_OK;
}

D3DXVECTOR3 ID3DXMesh::Position(DWORD vertex)
{
    void* data = nullptr;
    m_vb->Lock(0, 0, &data, D3DLOCK_READONLY);
    D3DXVECTOR3 p;
    // The position is the first thing in a vertex, so the stride alone gives the offset: with
    // position and normal a vertex has 24 bytes, and vertex 2 starts at byte 48.
    std::memcpy(&p, static_cast<const BYTE*>(data) + size_t(vertex) * GetNumBytesPerVertex(), sizeof p);
    m_vb->Unlock();
    return p;
}

void ID3DXMesh::Face(DWORD face, DWORD out[3])
{
    void* data = nullptr;
    m_ib->Lock(0, 0, &data, D3DLOCK_READONLY);
    for (int k = 0; k < 3; ++k) {
        const size_t i = size_t(face) * 3 + size_t(k);
        // The element width must follow the option the index buffer was created with; 16-bit
        // values are widened, so callers handle one type. Face 1 reads elements 3, 4 and 5.
        out[k] = (m_options & D3DXMESH_32BIT) ? static_cast<const DWORD*>(data)[i]
                                              : static_cast<const WORD*>(data)[i];
    }
    m_ib->Unlock();
}

HRESULT ID3DXMesh::DrawSubset(DWORD attribId)
{
    // The callback gets a size in bytes, so dividing by sizeof(DWORD) gives the number of faces.
    // The loop below reads this private copy, not the working attributes a caller may be editing.
    m_attributes.TakeChange([this](const BYTE* bytes, size_t size) {
        m_drawnAttributes.resize(size / sizeof(DWORD));
        std::memcpy(m_drawnAttributes.data(), bytes, size);
    });
    m_device->SetStreamSource(0, m_vb, 0, GetNumBytesPerVertex());
    m_device->SetFVF(m_fvf);
    m_device->SetIndices(m_ib);
    // Runs of neighbouring faces of the subset, one draw each.
    HRESULT result = D3D_OK;
    // With attributes {1, 0, 0, 1} and attribId 0, f stops at 1, end runs to 3, and one call draws
    // two faces from index 3. A failed draw does not stop the later runs; the last failure is
    // returned.
    for (DWORD f = 0; f < m_drawnAttributes.size();) {
        if (m_drawnAttributes[f] != attribId) {
            ++f;
            continue;
        }
        DWORD end = f;
        while (end < m_drawnAttributes.size() && m_drawnAttributes[end] == attribId)
            ++end;
        const HRESULT hr = m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, m_vertices, f * 3, end - f);
        if (FAILED(hr))
            result = hr;
        f = end;
    }
    return result;
}

HRESULT ID3DXMesh::GenerateAdjacency(float epsilon, DWORD* adjacency)
{
    if (!adjacency)
        return D3DERR_INVALIDCALL;
    // Vertices at one place (within epsilon) share one representative.
    std::map<std::tuple<long long, long long, long long>, DWORD> cells;
    std::vector<DWORD> rep(m_vertices);
    const double step = epsilon > 0 ? double(epsilon) : 0.0;
    for (DWORD i = 0; i < m_vertices; ++i) {
        const D3DXVECTOR3 p = Position(i);
        // With a positive epsilon each coordinate becomes a whole number of steps, so 2.0 at
        // epsilon 0.001 gives 2000, and vertices with equal triples are merged. Otherwise the raw
        // float bits form the key and positions must match bit for bit.
        auto key = step > 0 ? std::make_tuple(std::llround(p.x / step), std::llround(p.y / step), std::llround(p.z / step))
                            : std::make_tuple((long long)std::bit_cast<std::uint32_t>(p.x),
                                              (long long)std::bit_cast<std::uint32_t>(p.y),
                                              (long long)std::bit_cast<std::uint32_t>(p.z));
        // emplace leaves an existing entry alone, so the representative is the lowest vertex index
        // in the cell.
        rep[i] = cells.emplace(key, i).first->second;
    }
    std::map<std::pair<DWORD, DWORD>, std::vector<std::pair<DWORD, int>>> edges;
    std::vector<DWORD> faces(size_t(m_faces) * 3);
    for (DWORD f = 0; f < m_faces; ++f) {
        Face(f, &faces[size_t(f) * 3]);
        for (int e = 0; e < 3; ++e) {
            const DWORD a = rep[faces[f * 3 + e]], b = rep[faces[f * 3 + (e + 1) % 3]];
            // Ordering the two ends puts both directions of an edge under one key. Faces (0, 1, 2)
            // and (2, 1, 3) meet at {1, 2}: as edge 1 of the first and edge 0 of the second.
            edges[{std::min(a, b), std::max(a, b)}].push_back({f, e});
        }
    }
    std::fill(adjacency, adjacency + size_t(m_faces) * 3, 0xffffffffu);
    for (const auto& [edge, users] : edges) {
        if (users.size() != 2)
            continue; // an open or a non-manifold edge has no single neighbour
        // A slot is face * 3 + edge, so for those two faces slot 1 receives 1 and slot 3 receives
        // 0.
        adjacency[users[0].first * 3 + DWORD(users[0].second)] = users[1].first;
        adjacency[users[1].first * 3 + DWORD(users[1].second)] = users[0].first;
    }
    return D3D_OK;
}

HRESULT ID3DXMesh::OptimizeInplace(DWORD flags, const DWORD* adjacencyIn, DWORD* adjacencyOut, DWORD* faceRemap,
                                   void** vertexRemap)
{
    if (vertexRemap)
        *vertexRemap = nullptr;
    // order[n] is the old number of the face that ends up at n. Without one of the two sorting
    // flags it stays the identity and the faces keep their places.
    std::vector<DWORD> order(m_faces);
    std::iota(order.begin(), order.end(), 0);
    DWORD* attributes = reinterpret_cast<DWORD*>(m_attributes.Work());
    // The comparison reads the live attributes, so the sort has to finish before the loop below
    // rewrites them.
    if (flags & (D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_VERTEXCACHE))
        std::stable_sort(order.begin(), order.end(), [attributes](DWORD a, DWORD b) { return attributes[a] < attributes[b]; });

    const size_t indexSize = (m_options & D3DXMESH_32BIT) ? 4 : 2;
    void* data = nullptr;
    m_ib->Lock(0, 0, &data, 0);
    BYTE* indices = static_cast<BYTE*>(data);
    // The faces are rewritten in place, so the old indices and attributes are copied first;
    // otherwise an early write could destroy a face that is still to be moved.
    std::vector<BYTE> oldIndices(indices, indices + size_t(m_faces) * 3 * indexSize);
    std::vector<DWORD> oldAttributes(attributes, attributes + m_faces);
    std::vector<DWORD> newIndexOf(m_faces);
    for (DWORD n = 0; n < m_faces; ++n) {
        std::memcpy(indices + size_t(n) * 3 * indexSize, oldIndices.data() + size_t(order[n]) * 3 * indexSize,
                    3 * indexSize);
        attributes[n] = oldAttributes[order[n]];
        // This is the inverse of order: {2, 0, 1} gives {1, 2, 0}.
        newIndexOf[order[n]] = n;
        if (faceRemap)
            faceRemap[n] = order[n];
    }
    m_ib->Unlock();
    m_attributes.Publish();
    if (adjacencyOut) {
        std::vector<DWORD> in(size_t(m_faces) * 3, 0xffffffffu);
        if (adjacencyIn)
            in.assign(adjacencyIn, adjacencyIn + size_t(m_faces) * 3);
        else
            GenerateAdjacency(0, in.data());
        for (DWORD n = 0; n < m_faces; ++n)
            for (int e = 0; e < 3; ++e) {
                const DWORD a = in[size_t(order[n]) * 3 + size_t(e)];
                // For an adjacencyIn in the old numbering, the row moves with its face and the
                // neighbour it names is renumbered as well. 0xffffffff is no face number and must
                // not be used as an index.
                adjacencyOut[size_t(n) * 3 + size_t(e)] = a == 0xffffffffu ? a : newIndexOf[a];
            }
    }
    return D3D_OK;
}

HRESULT D3DXCreateMeshFVF(DWORD numFaces, DWORD numVertices, DWORD options, DWORD fvf, IDirect3DDevice9* device,
                          ID3DXMesh** mesh)
{
    if (!device || !mesh || numFaces == 0 || numVertices == 0 || !(fvf & D3DFVF_XYZ))
        return D3DERR_INVALIDCALL;
    const bool wide = (options & D3DXMESH_32BIT) != 0;
    // A 16-bit index reaches 0 to 65535, so 65536 vertices is the limit without D3DXMESH_32BIT.
    if (!wide && numVertices > 0x10000)
        return D3DERR_INVALIDCALL;
    auto* m = new ID3DXMesh(device, numFaces, numVertices, options, fvf);
    HRESULT hr = device->CreateVertexBuffer(numVertices * IDirect3DDevice9::VertexSize(fvf), 0, fvf,
                                            D3DPOOL_MANAGED, &m->m_vb, nullptr);
    if (SUCCEEDED(hr))
        hr = device->CreateIndexBuffer(numFaces * 3 * (wide ? 4 : 2), 0, wide ? D3DFMT_INDEX32 : D3DFMT_INDEX16,
                                       D3DPOOL_MANAGED, &m->m_ib, nullptr);
    if (FAILED(hr)) {
        // This drops the sole reference, so the destructor frees whatever buffer was made and the
        // device reference. The caller's pointer is left as it was.
        m->Release();
        return hr;
    }
    // Publishing the initial attributes gives DrawSubset a face list even if the caller does not
    // lock the attribute buffer.
    m->m_attributes.Publish();
    *mesh = m;
    return D3D_OK;
}

HRESULT D3DXComputeNormals(ID3DXMesh* mesh, const DWORD*)
{
    if (!mesh || !(mesh->GetFVF() & D3DFVF_NORMAL))
        return D3DERR_INVALIDCALL;
    const DWORD n = mesh->GetNumVertices();
    std::vector<D3DXVECTOR3> sums(n);
    for (DWORD f = 0; f < mesh->GetNumFaces(); ++f) {
        DWORD v[3];
        mesh->Face(f, v);
        // A bad index ends the call before the vertex buffer is written, so the old normals
        // survive.
        if (v[0] >= n || v[1] >= n || v[2] >= n)
            return D3DERR_INVALIDCALL;
        const D3DXVECTOR3 p0 = mesh->Position(v[0]), e1 = mesh->Position(v[1]) - p0, e2 = mesh->Position(v[2]) - p0;
        D3DXVECTOR3 normal; // twice the area long
        // The cross product is left unnormalised so that larger faces weigh more. Edges (0, 2, 0)
        // and (2, 0, 0) give (0, 0, -4), for an area of 2.
        D3DXVec3Cross(&normal, &e1, &e2);
        for (DWORD i : v)
            sums[i] += normal;
    }
    void* data = nullptr;
    mesh->LockVertexBuffer(0, &data);
    const DWORD stride = mesh->GetNumBytesPerVertex();
    for (DWORD i = 0; i < n; ++i) {
        D3DXVec3Normalize(&sums[i], &sums[i]);
        // The normal follows the three position floats, hence byte 12. A vertex that no face uses
        // gets a zero normal.
        std::memcpy(static_cast<BYTE*>(data) + size_t(i) * stride + 12, &sums[i], 12);
    }
    mesh->UnlockVertexBuffer();
    return D3D_OK;
}

HRESULT D3DXIntersect(ID3DXMesh* mesh, const D3DXVECTOR3* rayPos, const D3DXVECTOR3* rayDir, BOOL* hit,
                      DWORD* faceIndex, float* u, float* v, float* dist, void** allHits, DWORD* countOfHits)
{
    if (!mesh || !rayPos || !rayDir || !hit)
        return D3DERR_INVALIDCALL;
    // No list of hits is built; callers get just the nearest hit and the count.
    if (allHits)
        *allHits = nullptr;
    *hit = FALSE;
    DWORD count = 0;
    float best = 0;
    for (DWORD f = 0; f < mesh->GetNumFaces(); ++f) {
        DWORD idx[3];
        mesh->Face(f, idx);
        const D3DXVECTOR3 p0 = mesh->Position(idx[0]), p1 = mesh->Position(idx[1]), p2 = mesh->Position(idx[2]);
        float fu, fv, fd;
        if (!D3DXIntersectTri(&p0, &p1, &p2, rayPos, rayDir, &fu, &fv, &fd))
            continue;
        ++count;
        // *hit also tells whether best holds a distance yet. On a tie the earlier face stays, and
        // count has already included this one. Without a hit, the face, u, v and distance outputs
        // are not written.
        if (*hit && fd >= best)
            continue;
        *hit = TRUE;
        best = fd;
        if (faceIndex)
            *faceIndex = f;
        if (u)
            *u = fu;
        if (v)
            *v = fv;
        if (dist)
            *dist = fd;
    }
    if (countOfHits)
        *countOfHits = count;
    return D3D_OK;
}

HRESULT D3DXCreateTorus(IDirect3DDevice9* device, float innerRadius, float outerRadius, UINT sides, UINT rings,
                        ID3DXMesh** mesh, void** adjacency)
{
    if (adjacency)
        *adjacency = nullptr;
    if (!device || !mesh || sides < 3 || rings < 3 || innerRadius < 0)
        return D3DERR_INVALIDCALL;
    const DWORD vertices = sides * rings, faces = 2 * sides * rings;
    ID3DXMesh* m = nullptr;
    // The index width chosen here decides how the indices are stored at the end.
    HRESULT hr = D3DXCreateMeshFVF(faces, vertices, vertices > 0xffff ? D3DXMESH_MANAGED | D3DXMESH_32BIT : D3DXMESH_MANAGED,
                                   D3DFVF_XYZ | D3DFVF_NORMAL, device, &m);
    if (FAILED(hr))
        return hr;
    void* data = nullptr;
    m->LockVertexBuffer(0, &data);
    auto* out = static_cast<float*>(data);
    for (UINT r = 0; r < rings; ++r) {
        const float theta = 2 * D3DX_PI * float(r) / float(rings);
        for (UINT s = 0; s < sides; ++s) {
            const float phi = 2 * D3DX_PI * float(s) / float(sides);
            // theta goes round the z axis and phi round the tube. At theta = phi = 0 with radii
            // 0.5 and 2, the normal is (1, 0, 0) and the vertex (2.5, 0, 0).
            const D3DXVECTOR3 normal(std::cos(phi) * std::cos(theta), std::cos(phi) * std::sin(theta), std::sin(phi));
            const D3DXVECTOR3 centre(outerRadius * std::cos(theta), outerRadius * std::sin(theta), 0);
            const D3DXVECTOR3 p = centre + normal * innerRadius;
            *out++ = p.x, *out++ = p.y, *out++ = p.z;
            *out++ = normal.x, *out++ = normal.y, *out++ = normal.z;
        }
    }
    m->UnlockVertexBuffer();
    std::vector<DWORD> idx;
    idx.reserve(size_t(faces) * 3);
    for (UINT r = 0; r < rings; ++r) {
        const UINT r1 = (r + 1) % rings;
        for (UINT s = 0; s < sides; ++s) {
            const UINT s1 = (s + 1) % sides;
            // Corner numbers repeat the order in which the vertices were written, and the modulo
            // closes both seams without duplicate vertices. With 8 sides, r = 0 and s = 7 give a =
            // 7, b = 0, c = 15 and d = 8.
            const DWORD a = r * sides + s, b = r * sides + s1, c = r1 * sides + s, d = r1 * sides + s1;
            idx.insert(idx.end(), {a, b, c, b, d, c});
        }
    }
    m->LockIndexBuffer(0, &data);
    if (m->GetOptions() & D3DXMESH_32BIT)
        std::memcpy(data, idx.data(), idx.size() * 4);
    else
        std::transform(idx.begin(), idx.end(), static_cast<WORD*>(data), [](DWORD i) { return WORD(i); });
    m->UnlockIndexBuffer();
    *mesh = m;
    return D3D_OK;
}
