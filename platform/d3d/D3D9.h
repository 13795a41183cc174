#pragma once
// A Direct3D-9-like device over OpenGL's fixed-function pipeline (a
// compatibility-profile context), with the members the scene code calls.
//
// Buffers and textures are CPU-side copies: Lock/Unlock and LockRect/
// UnlockRect work on memory from any thread; Unlock publishes what was
// written, and the device uploads a published change the next time it draws
// the object, on the GUI thread with a context current. Release may come from
// any thread; the OpenGL names of a released object are deleted later, on
// the GUI thread. All windows share one context group, so one device serves
// them all; it sets every OpenGL state a draw depends on at each draw, since
// each window has its own context and state.
//
// Direct3D's conventions are absorbed here: row-vector matrices go to OpenGL
// as they are, projections map depth to 0..1, cull modes and windings are
// those of Direct3D's screen (y down), colours are ARGB double words.

#include "d3d/D3D9Types.h"
#include "d3d/D3DXMath.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class IDirect3DDevice9;
struct D3DGLGarbage;

// The reference-counted base of the device's objects. The last Release
// deletes the object on the calling thread; its OpenGL names wait for the GUI
// thread.
class IDirect3DResource9 {
public:
    IDirect3DResource9(const IDirect3DResource9&) = delete;
    IDirect3DResource9& operator=(const IDirect3DResource9&) = delete;

    ULONG AddRef();
    ULONG Release();

protected:
    explicit IDirect3DResource9(std::shared_ptr<D3DGLGarbage> garbage) : m_garbage(std::move(garbage)) {}
    virtual ~IDirect3DResource9() = default;
    void ForgetName(unsigned name, bool texture);

    std::shared_ptr<D3DGLGarbage> m_garbage;

private:
    std::atomic<ULONG> m_refs{1};
};

// Bytes written under a lock on any thread, published at the unlock and
// uploaded by the GUI thread when it draws.
class D3DShadowMemory {
public:
    explicit D3DShadowMemory(size_t size) : m_work(size), m_published(size) {}
    // Writers: Lock keeps the last content (Direct3D's discard may keep it too).
    BYTE* Work() { return m_work.data(); }
    size_t Size() const { return m_work.size(); }
    void Publish();
    // Drawing thread: calls upload(bytes, size) when something was published
    // since the last call; returns whether it did.
    template <class F> bool TakeChange(F&& upload)
    {
        std::lock_guard lock(m_mutex);
        if (!m_changed)
            return false;
        upload(m_published.data(), m_published.size());
        m_changed = false;
        return true;
    }

private:
    std::vector<BYTE> m_work;
    std::mutex m_mutex;
    std::vector<BYTE> m_published;
    bool m_changed = true;
};

class IDirect3DVertexBuffer9 : public IDirect3DResource9 {
public:
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags);
    HRESULT Unlock();
    DWORD GetFVF() const { return m_fvf; }
    UINT GetSize() const { return UINT(m_memory.Size()); }

private:
    friend class IDirect3DDevice9;
    IDirect3DVertexBuffer9(std::shared_ptr<D3DGLGarbage> garbage, UINT length, DWORD fvf);
    ~IDirect3DVertexBuffer9() override;
    unsigned Bind(); // GUI thread

    D3DShadowMemory m_memory;
    DWORD m_fvf;
    bool m_readOnlyLock = false;
    std::atomic<unsigned> m_name{0};
};

class IDirect3DIndexBuffer9 : public IDirect3DResource9 {
public:
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags);
    HRESULT Unlock();
    D3DFORMAT GetFormat() const { return m_format; }
    UINT GetSize() const { return UINT(m_memory.Size()); }

private:
    friend class IDirect3DDevice9;
    IDirect3DIndexBuffer9(std::shared_ptr<D3DGLGarbage> garbage, UINT length, D3DFORMAT format);
    ~IDirect3DIndexBuffer9() override;
    unsigned Bind(); // GUI thread

    D3DShadowMemory m_memory;
    D3DFORMAT m_format;
    bool m_readOnlyLock = false;
    std::atomic<unsigned> m_name{0};
};

struct D3DSURFACE_DESC {
    D3DFORMAT Format = D3DFMT_UNKNOWN;
    UINT Width = 0, Height = 0;
};

// One level, 32 bits a texel (B, G, R, A bytes); X8R8G8B8 reads as opaque.
class IDirect3DTexture9 : public IDirect3DResource9 {
public:
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const void* rect, DWORD flags);
    HRESULT UnlockRect(UINT level);
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) const;
    UINT GetLevelCount() const { return 1; }

private:
    friend class IDirect3DDevice9;
    IDirect3DTexture9(std::shared_ptr<D3DGLGarbage> garbage, UINT width, UINT height, D3DFORMAT format);
    ~IDirect3DTexture9() override;
    unsigned Bind(); // GUI thread

    D3DShadowMemory m_memory;
    UINT m_width, m_height;
    D3DFORMAT m_format;
    bool m_readOnlyLock = false;
    bool m_stored = false; // the GL texture has its storage (drawing thread)
    std::atomic<unsigned> m_name{0};
};

class IDirect3DDevice9 {
public:
    // Needs a current OpenGL context of the compatibility profile, 2.1 or
    // later; null without one.
    static IDirect3DDevice9* Create();

    IDirect3DDevice9(const IDirect3DDevice9&) = delete;
    IDirect3DDevice9& operator=(const IDirect3DDevice9&) = delete;
    ULONG AddRef();
    ULONG Release();

    HRESULT BeginScene() { return D3D_OK; }
    // Leaves OpenGL's defaults behind, for whoever draws next in the context.
    HRESULT EndScene()
    {
        LeaveOpenGLDefaults();
        return D3D_OK;
    }
    // Draws leave their states set (the next draw sets all it needs again);
    // before Qt's painter or other OpenGL code draws into the same context
    // the defaults come back through this (or EndScene).
    void LeaveOpenGLDefaults();
    HRESULT Clear(DWORD count, const void* rects, DWORD flags, D3DCOLOR colour, float z, DWORD stencil);

    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value);
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) const;
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value);
    HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) const;
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DXMATRIX* matrix);
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DXMATRIX* matrix) const;
    HRESULT SetMaterial(const D3DMATERIAL9* material);
    HRESULT GetMaterial(D3DMATERIAL9* material) const;
    HRESULT SetLight(DWORD index, const D3DLIGHT9* light);
    HRESULT LightEnable(DWORD index, BOOL enable);
    HRESULT SetTexture(DWORD stage, IDirect3DTexture9* texture);
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride);
    HRESULT SetFVF(DWORD fvf);
    HRESULT GetFVF(DWORD* fvf) const;
    HRESULT SetIndices(IDirect3DIndexBuffer9* indices);
    // The viewport of the current context (the window drawn into).
    HRESULT GetViewport(D3DVIEWPORT9* viewport) const;

    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount);
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int baseVertex, UINT minIndex, UINT numVertices,
                                 UINT startIndex, UINT primitiveCount);

    // Any thread. The pool makes no difference: no device is ever lost here.
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** out,
                               void* shared);
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** out,
                              void* shared);
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9** out, void* shared);

    // GUI thread, a context of the group current: deletes the OpenGL names of
    // released objects (drawing does it as well).
    void CollectGarbage();

    static UINT VertexSize(DWORD fvf);

private:
    IDirect3DDevice9(bool clipControl);
    ~IDirect3DDevice9();
    void ApplyState(DWORD fvf);
    void ApplyLighting();
    void ApplyPoints();
    void ApplyTexture();
    void BindVertexArrays(DWORD fvf, UINT stride, size_t offset);

    std::atomic<ULONG> m_refs{1};
    std::shared_ptr<D3DGLGarbage> m_garbage;
    bool m_clipControl;
    std::array<DWORD, D3DRS_COUNT> m_renderStates{};
    DWORD m_sampler[7]{};
    D3DXMATRIX m_world, m_view, m_projection;
    D3DMATERIAL9 m_material;
    std::array<D3DLIGHT9, 8> m_lights{};
    std::array<bool, 8> m_lightOn{};
    DWORD m_fvf = 0;
    IDirect3DTexture9* m_texture = nullptr;
    IDirect3DVertexBuffer9* m_stream = nullptr;
    UINT m_streamOffset = 0, m_streamStride = 0;
    IDirect3DIndexBuffer9* m_indices = nullptr;
};
