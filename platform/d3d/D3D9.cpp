// Carries out a part of Direct3D 9 with OpenGL's fixed functions. Buffers and textures are written
// in main memory, and a Bind during a draw takes the last published state to OpenGL. The device's
// setters just record, and a draw call turns the record into OpenGL state through ApplyState and
// BindVertexArrays. Resources put their OpenGL names into a list shared with the device when they
// go, which CollectGarbage empties during Clear, a draw or the device's end. Creating the device,
// clearing and drawing need a current OpenGL context, while creating, locking and unlocking
// resources make no OpenGL call.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include "d3d/D3D9.h"

#include <QOpenGLContext>
#include <QSurfaceFormat>

#include <algorithm>
#include <cstring>

// OpenGL names of released objects, deleted by the GUI thread.
struct D3DGLGarbage {
    // Guards both lists: a resource may be released on one thread while the device empties them on
    // another.
    std::mutex mutex;
    std::vector<GLuint> buffers;
    std::vector<GLuint> textures;
};

// --- resources ---------------------------------------------------------------

ULONG IDirect3DResource9::AddRef() { return ++m_refs; }

// The count is kept in a local because the object, and m_refs with it, is gone after the delete.
ULONG IDirect3DResource9::Release()
{
    const ULONG left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

// Runs from the destructors, possibly on a thread without an OpenGL context, so the name is put
// aside instead of deleted. Name 0 means the resource was not bound once, and there is nothing to
// delete.
void IDirect3DResource9::ForgetName(unsigned name, bool texture)
{
    if (name == 0)
        return;
    std::lock_guard lock(m_garbage->mutex);
    (texture ? m_garbage->textures : m_garbage->buffers).push_back(name);
}

// Copies the whole working memory, not just the locked range, so the published copy is a complete
// state even after a partial lock. The lock keeps a reader on another thread from seeing half of
// it.
void D3DShadowMemory::Publish()
{
    std::lock_guard lock(m_mutex);
    std::memcpy(m_published.data(), m_work.data(), m_work.size());
    m_changed = true;
}

namespace {

// Size 0 passes without an upper check and stands for the rest of the buffer, as in Direct3D. The
// size is compared with what is left after the offset, because offset + size could wrap around in
// 32 bits. In a buffer of 100 bytes, offset 90 takes a size of 10 and refuses 11.
HRESULT LockRange(D3DShadowMemory& memory, UINT offset, UINT size, void** data)
{
    if (!data || offset > memory.Size())
        return D3DERR_INVALIDCALL;
    if (size != 0 && size > memory.Size() - offset)
        return D3DERR_INVALIDCALL;
    *data = memory.Work() + offset;
    return D3D_OK;
}

// Makes the OpenGL name at the first use, so a buffer can be created on a thread without a
// context. The buffer stays bound on return, which the callers rely on: pointers and draw calls
// refer to the bound buffer.
GLuint UploadBuffer(std::atomic<unsigned>& name, D3DShadowMemory& memory, GLenum target)
{
    GLuint n = name.load();
    if (n == 0) {
        glGenBuffers(1, &n);
        name = n;
    }
    glBindBuffer(target, n);
    memory.TakeChange([target](const BYTE* bytes, size_t size) {
        // Replaces the whole store with the published bytes; the size is the same at each upload.
        glBufferData(target, GLsizeiptr(size), bytes, GL_STATIC_DRAW);
    });
    return n;
}

} // namespace

IDirect3DVertexBuffer9::IDirect3DVertexBuffer9(std::shared_ptr<D3DGLGarbage> garbage, UINT length, DWORD fvf)
    : IDirect3DResource9(std::move(garbage)), m_memory(length), m_fvf(fvf)
{
}

IDirect3DVertexBuffer9::~IDirect3DVertexBuffer9() { ForgetName(m_name.load(), false); }

HRESULT IDirect3DVertexBuffer9::Lock(UINT offset, UINT size, void** data, DWORD flags)
{
    // Remembered for Unlock, which skips publishing after a read-only lock and so saves a copy and
    // an upload. There is one flag per buffer, so a lock must be ended before the next begins.
    m_readOnlyLock = (flags & D3DLOCK_READONLY) != 0;
    return LockRange(m_memory, offset, size, data);
}

HRESULT IDirect3DVertexBuffer9::Unlock()
{
    if (!m_readOnlyLock)
        m_memory.Publish();
    m_readOnlyLock = false;
    return D3D_OK;
}

unsigned IDirect3DVertexBuffer9::Bind() { return UploadBuffer(m_name, m_memory, GL_ARRAY_BUFFER); }

IDirect3DIndexBuffer9::IDirect3DIndexBuffer9(std::shared_ptr<D3DGLGarbage> garbage, UINT length, D3DFORMAT format)
    : IDirect3DResource9(std::move(garbage)), m_memory(length), m_format(format)
{
}

IDirect3DIndexBuffer9::~IDirect3DIndexBuffer9() { ForgetName(m_name.load(), false); }

// Works like the vertex buffer's Lock: the pointer leads into the working memory, and a draw sees
// the changes after Unlock.
HRESULT IDirect3DIndexBuffer9::Lock(UINT offset, UINT size, void** data, DWORD flags)
{
    m_readOnlyLock = (flags & D3DLOCK_READONLY) != 0;
    return LockRange(m_memory, offset, size, data);
}

HRESULT IDirect3DIndexBuffer9::Unlock()
{
    if (!m_readOnlyLock)
        m_memory.Publish();
    m_readOnlyLock = false;
    return D3D_OK;
}

// The element array binding is the one glDrawElements takes its indices from.
unsigned IDirect3DIndexBuffer9::Bind() { return UploadBuffer(m_name, m_memory, GL_ELEMENT_ARRAY_BUFFER); }

// Both accepted formats take 4 bytes a pixel. The width is widened to size_t first, so the product
// is not cut off at 32 bits.
IDirect3DTexture9::IDirect3DTexture9(std::shared_ptr<D3DGLGarbage> garbage, UINT width, UINT height,
                                     D3DFORMAT format)
    : IDirect3DResource9(std::move(garbage)), m_memory(size_t(width) * height * 4), m_width(width),
      m_height(height), m_format(format)
{
}

IDirect3DTexture9::~IDirect3DTexture9() { ForgetName(m_name.load(), true); }

HRESULT IDirect3DTexture9::LockRect(UINT level, D3DLOCKED_RECT* locked, const void* rect, DWORD flags)
{
    // There is one level, and it is locked as a whole; a rectangle is refused rather than ignored.
    if (level != 0 || !locked || rect)
        return D3DERR_INVALIDCALL;
    m_readOnlyLock = (flags & D3DLOCK_READONLY) != 0;
    // Rows follow each other without padding: a width of 256 gives a pitch of 1024 bytes. The
    // upload in Bind counts on this.
    locked->Pitch = int(m_width * 4);
    locked->pBits = m_memory.Work();
    return D3D_OK;
}

HRESULT IDirect3DTexture9::UnlockRect(UINT level)
{
    if (level != 0)
        return D3DERR_INVALIDCALL;
    if (!m_readOnlyLock)
        m_memory.Publish();
    m_readOnlyLock = false;
    return D3D_OK;
}

HRESULT IDirect3DTexture9::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) const
{
    if (level != 0 || !desc)
        return D3DERR_INVALIDCALL;
    *desc = {m_format, m_width, m_height};
    return D3D_OK;
}

// Makes the texture at the first use and uploads the published picture if there is a change to
// take. The texture is left bound to the active unit, where ApplyTexture goes on to set its
// parameters.
unsigned IDirect3DTexture9::Bind()
{
    GLuint n = m_name.load();
    const bool fresh = n == 0;
    if (fresh) {
        glGenTextures(1, &n);
        m_name = n;
    }
    glBindTexture(GL_TEXTURE_2D, n);
    if (fresh) {
        // There are no mipmaps; with the top level set to 0 OpenGL takes the single level as a
        // complete texture. Both parameters belong to the texture object, so setting them once is
        // enough.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        // The fourth byte of X8R8G8B8 has no meaning and may hold anything, so alpha reads as 1
        // for that format.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, m_format == D3DFMT_X8R8G8B8 ? GL_ONE : GL_ALPHA);
    }
    const GLsizei w = GLsizei(m_width), h = GLsizei(m_height);
    m_memory.TakeChange([this, w, h](const BYTE* bytes, size_t) {
        // Other code in the same context may have left different unpack settings, which would
        // shear the picture. These match rows of width x 4 bytes.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        // A new picture goes into the storage the texture has: no new
        // allocation (and its clearing) in the driver each time.
        if (m_stored)
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, bytes);
        else
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, bytes);
        m_stored = true;
    });
    return n;
}

// --- device ------------------------------------------------------------------

IDirect3DDevice9* IDirect3DDevice9::Create()
{
    // Returns null unless the calling thread has a current desktop context that still has the
    // fixed functions.
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (!context || context->isOpenGLES())
        return nullptr;
    const QSurfaceFormat format = context->format();
    // A core profile has no matrix stacks, client arrays or built-in lighting, and the drawing
    // here is made of them.
    if (format.profile() == QSurfaceFormat::CoreProfile)
        return nullptr;
    if (format.version() < qMakePair(2, 1))
        return nullptr;
    // glClipControl came into the core with OpenGL 4.5; before that it needs the extension.
    // Without it ApplyState changes the projection instead.
    const bool clip = format.version() >= qMakePair(4, 5) || context->hasExtension("GL_ARB_clip_control");
    return new IDirect3DDevice9(clip);
}

IDirect3DDevice9::IDirect3DDevice9(bool clipControl)
    : m_garbage(std::make_shared<D3DGLGarbage>()), m_clipControl(clipControl)
{
    // Direct3D's defaults.
    auto& rs = m_renderStates;
    rs[D3DRS_ZENABLE] = TRUE;
    rs[D3DRS_ZWRITEENABLE] = TRUE;
    rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
    rs[D3DRS_CULLMODE] = D3DCULL_CCW;
    rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_LIGHTING] = TRUE;
    rs[D3DRS_COLORVERTEX] = TRUE;
    // Render states are DWORDs, so float values are kept as their bit patterns and turned back
    // with D3DBitsFloat when used.
    rs[D3DRS_POINTSIZE] = D3DFloatBits(1.0f);
    rs[D3DRS_POINTSIZE_MIN] = D3DFloatBits(1.0f);
    rs[D3DRS_POINTSIZE_MAX] = D3DFloatBits(64.0f);
    rs[D3DRS_POINTSCALE_A] = D3DFloatBits(1.0f);
    m_sampler[D3DSAMP_ADDRESSU] = D3DTADDRESS_WRAP;
    m_sampler[D3DSAMP_ADDRESSV] = D3DTADDRESS_WRAP;
    m_sampler[D3DSAMP_MAGFILTER] = D3DTEXF_POINT;
    m_sampler[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
    D3DXMatrixIdentity(&m_world);
    D3DXMatrixIdentity(&m_view);
    D3DXMatrixIdentity(&m_projection);
    // The lights get a white diffuse colour and a direction along +z, as Direct3D's default light
    // has.
    for (auto& l : m_lights) {
        l.Diffuse = {1, 1, 1, 0};
        l.Direction = {0, 0, 1};
    }
}

IDirect3DDevice9::~IDirect3DDevice9()
{
    // Gives up the bound resources first: if the device held the last reference, their names reach
    // the garbage list in time for the collection below.
    SetTexture(0, nullptr);
    SetStreamSource(0, nullptr, 0, 0);
    SetIndices(nullptr);
    // OpenGL names can be deleted only under a current context, so the collection is left out
    // without one.
    if (QOpenGLContext::currentContext())
        CollectGarbage();
}

ULONG IDirect3DDevice9::AddRef() { return ++m_refs; }

ULONG IDirect3DDevice9::Release()
{
    const ULONG left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

// Needs the OpenGL context. The lists are swapped out under the lock and deleted after it, so a
// thread releasing a resource does not wait for the driver.
void IDirect3DDevice9::CollectGarbage()
{
    std::vector<GLuint> buffers, textures;
    {
        std::lock_guard lock(m_garbage->mutex);
        buffers.swap(m_garbage->buffers);
        textures.swap(m_garbage->textures);
    }
    if (!buffers.empty())
        glDeleteBuffers(GLsizei(buffers.size()), buffers.data());
    if (!textures.empty())
        glDeleteTextures(GLsizei(textures.size()), textures.data());
}

// Bytes of one vertex laid out by the FVF code, used when SetStreamSource was given stride 0.
// Position, normal, diffuse colour and one texture coordinate pair make 12 + 12 + 4 + 8 = 36. A
// texture coordinate set counts as two floats. BindVertexArrays walks the same layout, so a change
// here belongs there too.
UINT IDirect3DDevice9::VertexSize(DWORD fvf)
{
    UINT size = 0;
    if (fvf & D3DFVF_XYZ)
        size += 12;
    if (fvf & D3DFVF_NORMAL)
        size += 12;
    if (fvf & D3DFVF_PSIZE)
        size += 4;
    if (fvf & D3DFVF_DIFFUSE)
        size += 4;
    if (fvf & D3DFVF_SPECULAR)
        size += 4;
    size += 8 * ((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
    return size;
}

// The rectangles are ignored and the whole target is cleared.
HRESULT IDirect3DDevice9::Clear(DWORD, const void*, DWORD flags, D3DCOLOR colour, float z, DWORD stencil)
{
    CollectGarbage();
    GLbitfield mask = 0;
    if (flags & D3DCLEAR_TARGET) {
        // A D3DCOLOR is 0xAARRGGBB: 0xFF804020 gives red 128/255, green 64/255, blue 32/255 and
        // alpha 1.
        glClearColor(((colour >> 16) & 0xff) / 255.0f, ((colour >> 8) & 0xff) / 255.0f, (colour & 0xff) / 255.0f,
                     ((colour >> 24) & 0xff) / 255.0f);
        // glClear obeys the write masks, so a mask left closed by an earlier draw would keep the
        // old contents. The depth and stencil masks below are opened for the same reason.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if (flags & D3DCLEAR_ZBUFFER) {
        glClearDepth(z);
        glDepthMask(GL_TRUE);
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if (flags & D3DCLEAR_STENCIL) {
        glClearStencil(GLint(stencil));
        glStencilMask(0xff);
        mask |= GL_STENCIL_BUFFER_BIT;
    }
    // The scissor rectangle limits glClear as well, and other code may have left it on.
    glDisable(GL_SCISSOR_TEST);
    glClear(mask);
    return D3D_OK;
}

// Stores the value without an OpenGL call; it takes effect at the next draw, in ApplyState. An
// unsupported value is therefore not reported here, and falls into a default case there.
HRESULT IDirect3DDevice9::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    if (state < 0 || state >= D3DRS_COUNT)
        return D3DERR_INVALIDCALL;
    m_renderStates[size_t(state)] = value;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) const
{
    if (state < 0 || state >= D3DRS_COUNT || !value)
        return D3DERR_INVALIDCALL;
    *value = m_renderStates[size_t(state)];
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value)
{
    // There is one sampler, and the type is used directly as the index into m_sampler, so the
    // range check also guards the array.
    if (sampler != 0 || type < 1 || type > 6)
        return D3DERR_INVALIDCALL;
    m_sampler[type] = value;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) const
{
    if (sampler != 0 || type < 1 || type > 6 || !value)
        return D3DERR_INVALIDCALL;
    *value = m_sampler[type];
    return D3D_OK;
}

// Keeps a copy, so the caller's matrix may change or go away afterwards. The products are formed
// at draw time, which leaves the order of the three calls free.
HRESULT IDirect3DDevice9::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DXMATRIX* matrix)
{
    if (!matrix)
        return D3DERR_INVALIDCALL;
    switch (state) {
    case D3DTS_WORLD: m_world = *matrix; return D3D_OK;
    case D3DTS_VIEW: m_view = *matrix; return D3D_OK;
    case D3DTS_PROJECTION: m_projection = *matrix; return D3D_OK;
    }
    return D3DERR_INVALIDCALL;
}

HRESULT IDirect3DDevice9::GetTransform(D3DTRANSFORMSTATETYPE state, D3DXMATRIX* matrix) const
{
    if (!matrix)
        return D3DERR_INVALIDCALL;
    switch (state) {
    case D3DTS_WORLD: *matrix = m_world; return D3D_OK;
    case D3DTS_VIEW: *matrix = m_view; return D3D_OK;
    case D3DTS_PROJECTION: *matrix = m_projection; return D3D_OK;
    }
    return D3DERR_INVALIDCALL;
}

HRESULT IDirect3DDevice9::SetMaterial(const D3DMATERIAL9* material)
{
    if (!material)
        return D3DERR_INVALIDCALL;
    m_material = *material;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetMaterial(D3DMATERIAL9* material) const
{
    if (!material)
        return D3DERR_INVALIDCALL;
    *material = m_material;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetLight(DWORD index, const D3DLIGHT9* light)
{
    // Directional lights are the one kind ApplyLighting can translate, so others are refused here.
    // Setting a light does not switch it on; that takes LightEnable.
    if (index >= m_lights.size() || !light || light->Type != D3DLIGHT_DIRECTIONAL)
        return D3DERR_INVALIDCALL;
    m_lights[index] = *light;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::LightEnable(DWORD index, BOOL enable)
{
    if (index >= m_lights.size())
        return D3DERR_INVALIDCALL;
    m_lightOn[index] = enable != 0;
    return D3D_OK;
}

namespace {
// Takes the new reference before giving up the old one. If the slot holds the last reference and
// the same object is set again, releasing first would delete it. Null empties the slot.
template <class T> void Rebind(T*& slot, T* object)
{
    if (object)
        object->AddRef();
    if (slot)
        slot->Release();
    slot = object;
}
} // namespace

HRESULT IDirect3DDevice9::SetTexture(DWORD stage, IDirect3DTexture9* texture)
{
    if (stage != 0)
        return D3DERR_INVALIDCALL;
    Rebind(m_texture, texture);
    return D3D_OK;
}

// The device holds a reference, so the caller may release the buffer while it is set. Offset and
// stride are checked at the draw, when the vertex count is known; stride 0 means the size given by
// the FVF code.
HRESULT IDirect3DDevice9::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride)
{
    if (stream != 0)
        return D3DERR_INVALIDCALL;
    Rebind(m_stream, buffer);
    m_streamOffset = offset;
    m_streamStride = stride;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetFVF(DWORD fvf)
{
    m_fvf = fvf;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetFVF(DWORD* fvf) const
{
    if (!fvf)
        return D3DERR_INVALIDCALL;
    *fvf = m_fvf;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetIndices(IDirect3DIndexBuffer9* indices)
{
    Rebind(m_indices, indices);
    return D3D_OK;
}

// The device keeps no viewport of its own and asks OpenGL, so a context must be current. The depth
// range 0 to 1 is what ApplyState sets.
HRESULT IDirect3DDevice9::GetViewport(D3DVIEWPORT9* viewport) const
{
    if (!viewport)
        return D3DERR_INVALIDCALL;
    GLint v[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, v);
    *viewport = {DWORD(v[0]), DWORD(v[1]), DWORD(v[2]), DWORD(v[3]), 0.0f, 1.0f};
    return D3D_OK;
}

// --- drawing -----------------------------------------------------------------

namespace {

// The default covers D3DCMP_ALWAYS and unknown values, which let everything pass. Used for both
// the depth and the alpha test.
GLenum CompareFunc(DWORD f)
{
    switch (f) {
    case D3DCMP_NEVER: return GL_NEVER;
    case D3DCMP_LESS: return GL_LESS;
    case D3DCMP_EQUAL: return GL_EQUAL;
    case D3DCMP_LESSEQUAL: return GL_LEQUAL;
    case D3DCMP_GREATER: return GL_GREATER;
    case D3DCMP_NOTEQUAL: return GL_NOTEQUAL;
    case D3DCMP_GREATEREQUAL: return GL_GEQUAL;
    default: return GL_ALWAYS;
    }
}

// D3DBLEND_ONE comes out of the default, together with values that have no case here.
GLenum BlendFactor(DWORD b)
{
    switch (b) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    default: return GL_ONE;
    }
}

GLint AddressMode(DWORD a)
{
    switch (a) {
    case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
    default: return GL_REPEAT;
    }
}

void SetColour(GLenum face, GLenum which, const D3DCOLORVALUE& c)
{
    const GLfloat v[4] = {c.r, c.g, c.b, c.a};
    glMaterialfv(face, which, v);
}

// Direct3D counts primitives, OpenGL vertices: 4 triangles are 12 vertices as a list and 6 as a
// strip or fan. On false, mode and count are left unset and must not be read. With 0 primitives a
// strip or fan still gives 1 or 2 vertices, from which OpenGL draws nothing.
bool PrimitiveMode(D3DPRIMITIVETYPE type, UINT primitives, GLenum& mode, GLsizei& count)
{
    switch (type) {
    case D3DPT_POINTLIST: mode = GL_POINTS; count = GLsizei(primitives); return true;
    case D3DPT_LINELIST: mode = GL_LINES; count = GLsizei(primitives * 2); return true;
    case D3DPT_LINESTRIP: mode = GL_LINE_STRIP; count = GLsizei(primitives + 1); return true;
    case D3DPT_TRIANGLELIST: mode = GL_TRIANGLES; count = GLsizei(primitives * 3); return true;
    case D3DPT_TRIANGLESTRIP: mode = GL_TRIANGLE_STRIP; count = GLsizei(primitives + 2); return true;
    case D3DPT_TRIANGLEFAN: mode = GL_TRIANGLE_FAN; count = GLsizei(primitives + 2); return true;
    }
    return false;
}

} // namespace

// Sets what a draw depends on anew each time, because other code may use the same context in
// between. The matrices are passed unchanged: Direct3D's rows with row vectors lie in memory just
// as OpenGL's columns with column vectors do.
void IDirect3DDevice9::ApplyState(DWORD fvf)
{
    const auto& rs = m_renderStates;
    // Depth 0..1 as Direct3D's projections give it.
    D3DXMATRIX projection = m_projection;
    if (m_clipControl) {
        // Makes OpenGL clip depth to 0..1 like Direct3D, so the projection can stay as it is.
        glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
    } else {
        // Turns z into 2z - w, which moves depth from 0..1 to OpenGL's -1..1: 0 becomes -1, 0.5
        // becomes 0 and 1 stays 1.
        D3DXMATRIX remap;
        D3DXMatrixIdentity(&remap);
        remap._33 = 2;
        remap._43 = -1;
        projection = m_projection * remap;
    }
    glDepthRange(0, 1);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(&projection._11);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(&m_view._11);
    ApplyLighting(); // lights are given in world space: placed under the view alone
    // With row vectors the world matrix stands on the left, so it is applied first.
    const D3DXMATRIX worldView = m_world * m_view;
    glLoadMatrixf(&worldView._11);

    // A shader program left in use by other code would replace the fixed functions set up here.
    glUseProgram(0);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_FOG);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    if (rs[D3DRS_ZENABLE]) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(CompareFunc(rs[D3DRS_ZFUNC]));
    } else {
        // With the test off OpenGL writes no depth either, whatever the depth mask says.
        glDisable(GL_DEPTH_TEST);
    }
    glDepthMask(rs[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);

    const DWORD fill = rs[D3DRS_FILLMODE];
    glPolygonMode(GL_FRONT_AND_BACK, fill == D3DFILL_POINT ? GL_POINT : fill == D3DFILL_WIREFRAME ? GL_LINE : GL_FILL);

    // Both screens show the same picture (Direct3D's with y down, OpenGL's
    // window with y up), so a turn that looks clockwise there looks
    // clockwise here; the faces OpenGL calls back are the clockwise ones.
    glFrontFace(GL_CCW);
    // The state names the faces to drop. D3DCULL_CCW drops the counter-clockwise ones, which
    // glFrontFace has just made the front, hence GL_FRONT.
    switch (rs[D3DRS_CULLMODE]) {
    case D3DCULL_CW: glEnable(GL_CULL_FACE); glCullFace(GL_BACK); break;
    case D3DCULL_CCW: glEnable(GL_CULL_FACE); glCullFace(GL_FRONT); break;
    default: glDisable(GL_CULL_FACE); break;
    }

    if (rs[D3DRS_ALPHABLENDENABLE]) {
        glEnable(GL_BLEND);
        glBlendEquation(GL_FUNC_ADD);
        glBlendFunc(BlendFactor(rs[D3DRS_SRCBLEND]), BlendFactor(rs[D3DRS_DESTBLEND]));
    } else {
        glDisable(GL_BLEND);
    }
    if (rs[D3DRS_ALPHATESTENABLE]) {
        glEnable(GL_ALPHA_TEST);
        // The reference is a byte, and OpenGL wants a fraction: 128 becomes about 0.502.
        glAlphaFunc(CompareFunc(rs[D3DRS_ALPHAFUNC]), GLclampf((rs[D3DRS_ALPHAREF] & 0xff) / 255.0));
    } else {
        glDisable(GL_ALPHA_TEST);
    }

    // Vertices without a colour are white when unlit; lit ones use the
    // material unless their colour stands for its diffuse part.
    glColor4f(1, 1, 1, 1);
    // The current normal would otherwise be left over from earlier drawing. With a zero normal a
    // light adds no diffuse part.
    if (!(fvf & D3DFVF_NORMAL))
        glNormal3f(0, 0, 0);
    if (rs[D3DRS_LIGHTING] && (fvf & D3DFVF_DIFFUSE) && rs[D3DRS_COLORVERTEX]) {
        // Set before the enable: from that moment the current colour overwrites the chosen
        // material part, and OpenGL's initial choice includes the ambient part.
        glColorMaterial(GL_FRONT_AND_BACK, GL_DIFFUSE);
        glEnable(GL_COLOR_MATERIAL);
    } else {
        glDisable(GL_COLOR_MATERIAL);
    }
    if (rs[D3DRS_NORMALIZENORMALS])
        glEnable(GL_NORMALIZE);
    else
        glDisable(GL_NORMALIZE);
    glShadeModel(GL_SMOOTH);
    ApplyPoints();
    ApplyTexture();
}

// Must run while the modelview matrix holds the view alone, because OpenGL transforms a light's
// position by the matrix in force at the call. Under the world matrix the lights would turn with
// the object.
void IDirect3DDevice9::ApplyLighting()
{
    const auto& rs = m_renderStates;
    for (GLenum i = 0; i < m_lights.size(); ++i) {
        const GLenum light = GL_LIGHT0 + i;
        // With lighting off the single lights are switched off too, so none stays on from an
        // earlier draw.
        if (!rs[D3DRS_LIGHTING] || !m_lightOn[i]) {
            glDisable(light);
            continue;
        }
        const D3DLIGHT9& l = m_lights[i];
        // Direct3D gives the way the light travels, OpenGL wants the way towards it, hence the
        // signs: (0, 0, 1) becomes (0, 0, -1). The 0 in fourth place marks a direction instead of
        // a position.
        const GLfloat toLight[4] = {-l.Direction.x, -l.Direction.y, -l.Direction.z, 0};
        const GLfloat diffuse[4] = {l.Diffuse.r, l.Diffuse.g, l.Diffuse.b, l.Diffuse.a};
        const GLfloat ambient[4] = {l.Ambient.r, l.Ambient.g, l.Ambient.b, l.Ambient.a};
        const GLfloat specular[4] = {l.Specular.r, l.Specular.g, l.Specular.b, l.Specular.a};
        glLightfv(light, GL_POSITION, toLight);
        glLightfv(light, GL_DIFFUSE, diffuse);
        glLightfv(light, GL_AMBIENT, ambient);
        glLightfv(light, GL_SPECULAR, specular);
        glEnable(light);
    }
    if (!rs[D3DRS_LIGHTING]) {
        glDisable(GL_LIGHTING);
        return;
    }
    glEnable(GL_LIGHTING);
    const DWORD a = rs[D3DRS_AMBIENT];
    const GLfloat ambient[4] = {((a >> 16) & 0xff) / 255.0f, ((a >> 8) & 0xff) / 255.0f, (a & 0xff) / 255.0f,
                                ((a >> 24) & 0xff) / 255.0f};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_FALSE);
    SetColour(GL_FRONT_AND_BACK, GL_DIFFUSE, m_material.Diffuse);
    SetColour(GL_FRONT_AND_BACK, GL_AMBIENT, m_material.Ambient);
    SetColour(GL_FRONT_AND_BACK, GL_SPECULAR, m_material.Specular);
    SetColour(GL_FRONT_AND_BACK, GL_EMISSION, m_material.Emissive);
    // OpenGL accepts a shininess from 0 to 128 and refuses other values with an error, which would
    // leave the old one in force.
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, std::clamp(m_material.Power, 0.0f, 128.0f));
}

// Has two modes: sizes that shrink with distance, where OpenGL applies the attenuation and the
// limits, and fixed sizes in pixels, limited here.
void IDirect3DDevice9::ApplyPoints()
{
    const auto& rs = m_renderStates;
    const float size = D3DBitsFloat(rs[D3DRS_POINTSIZE]);
    const float minSize = D3DBitsFloat(rs[D3DRS_POINTSIZE_MIN]);
    const float maxSize = D3DBitsFloat(rs[D3DRS_POINTSIZE_MAX]);
    glPointParameterf(GL_POINT_SIZE_MIN, minSize);
    glPointParameterf(GL_POINT_SIZE_MAX, maxSize);
    glDisable(GL_POINT_SMOOTH);
    if (rs[D3DRS_POINTSCALEENABLE]) {
        // Direct3D: viewport height x size x sqrt(1 / (A + B d + C d^2));
        // OpenGL's attenuation is the same without the height.
        GLint v[4] = {0, 0, 0, 0};
        glGetIntegerv(GL_VIEWPORT, v);
        const GLfloat abc[3] = {D3DBitsFloat(rs[D3DRS_POINTSCALE_A]), D3DBitsFloat(rs[D3DRS_POINTSCALE_B]),
                                D3DBitsFloat(rs[D3DRS_POINTSCALE_C])};
        glPointParameterfv(GL_POINT_DISTANCE_ATTENUATION, abc);
        // The scaled size is a share of the viewport height: 0.01 in a viewport 600 high gives 6
        // pixels before the attenuation.
        glPointSize(std::max(size * float(v[3]), 0.0f));
    } else {
        // Factors 1, 0, 0 mean no change with distance, and undo what a scaled draw has set
        // before.
        const GLfloat none[3] = {1, 0, 0};
        glPointParameterfv(GL_POINT_DISTANCE_ATTENUATION, none);
        // std::clamp needs its bounds in order, so the upper one is lifted to minSize if it lies
        // below: a minimum of 4 and a maximum of 2 give 4.
        glPointSize(std::clamp(size, std::max(minSize, 0.0f), std::max(maxSize, minSize)));
    }
    if (rs[D3DRS_POINTSPRITEENABLE]) {
        glEnable(GL_POINT_SPRITE);
        // Texture coordinates are made across the point, with the origin at the upper left as in
        // Direct3D, so one vertex shows a whole picture the right way up.
        glTexEnvi(GL_POINT_SPRITE, GL_COORD_REPLACE, GL_TRUE);
        glPointParameteri(GL_POINT_SPRITE_COORD_ORIGIN, GL_UPPER_LEFT);
    } else {
        glTexEnvi(GL_POINT_SPRITE, GL_COORD_REPLACE, GL_FALSE);
        glDisable(GL_POINT_SPRITE);
    }
}

void IDirect3DDevice9::ApplyTexture()
{
    glActiveTexture(GL_TEXTURE0);
    // Chooses the unit for glTexCoordPointer, which goes by this setting and not by
    // glActiveTexture.
    glClientActiveTexture(GL_TEXTURE0);
    if (!m_texture) {
        glBindTexture(GL_TEXTURE_2D, 0);
        glDisable(GL_TEXTURE_2D);
        return;
    }
    // Bound before the parameters below, which OpenGL stores in the bound texture. They are
    // written at each draw because the sampler state belongs to the device and may have changed
    // since this texture was last used.
    m_texture->Bind();
    glEnable(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, AddressMode(m_sampler[D3DSAMP_ADDRESSU]));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, AddressMode(m_sampler[D3DSAMP_ADDRESSV]));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER,
                    m_sampler[D3DSAMP_MAGFILTER] == D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                    m_sampler[D3DSAMP_MINFILTER] == D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
    // Stage 0 as Direct3D sets it up: colour = texture x diffuse, alpha =
    // the texture's.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_MODULATE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SRC0_RGB, GL_TEXTURE);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_SRC1_RGB, GL_PRIMARY_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB, GL_SRC_COLOR);
    // The vertex colour's alpha has no part in the result: a diffuse alpha of 0.5 with a texture
    // alpha of 1 gives 1.
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_REPLACE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SRC0_ALPHA, GL_TEXTURE);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA, GL_SRC_ALPHA);
}

// Walks through the vertex in the fixed FVF order: position, normal, point size, diffuse,
// specular, texture coordinates. With position, normal, diffuse and one coordinate pair these
// start at 0, 12, 24 and 28 bytes. Absent parts get their array switched off, so pointers from an
// earlier layout are not read.
void IDirect3DDevice9::BindVertexArrays(DWORD fvf, UINT stride, size_t offset)
{
    // Comes first, because the pointer calls record the buffer bound at that moment and read their
    // address as an offset into it.
    m_stream->Bind();
    // Returns the present offset and then moves on by the size of the part, so the calls below
    // must keep the order of the vertex.
    auto at = [&offset](size_t size) {
        const void* p = reinterpret_cast<const void*>(offset);
        offset += size;
        return p;
    };
    const GLsizei s = GLsizei(stride);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, s, at(12));
    if (fvf & D3DFVF_NORMAL) {
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_FLOAT, s, at(12));
    } else {
        glDisableClientState(GL_NORMAL_ARRAY);
    }
    // The point size in the vertex is not used, but its 4 bytes must be passed over so that the
    // parts behind it are found. The same goes for the specular colour below.
    if (fvf & D3DFVF_PSIZE)
        at(4);
    if (fvf & D3DFVF_DIFFUSE) {
        glEnableClientState(GL_COLOR_ARRAY);
        // A D3DCOLOR lies in memory as blue, green, red, alpha on a little-endian machine; GL_BGRA
        // in place of the count reads it in that order.
        glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, s, at(4));
    } else {
        glDisableClientState(GL_COLOR_ARRAY);
    }
    if (fvf & D3DFVF_SPECULAR)
        at(4);
    if ((fvf & D3DFVF_TEXCOUNT_MASK) != 0) {
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        // The first coordinate set alone is used, matching the one texture stage. Further sets are
        // covered by the stride.
        glTexCoordPointer(2, GL_FLOAT, s, at(8));
    } else {
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    glDisableClientState(GL_SECONDARY_COLOR_ARRAY);
    glDisableClientState(GL_FOG_COORD_ARRAY);
}

// Puts back the settings other OpenGL code in the context is likely to count on. The draw calls do
// not do this themselves, so it has to be called after the last draw and before such code runs.
// The recorded Direct3D state is untouched, and the next draw sets it up again.
void IDirect3DDevice9::LeaveOpenGLDefaults()
{
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_POINT_SPRITE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    if (m_clipControl)
        glClipControl(GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
}

HRESULT IDirect3DDevice9::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount)
{
    GLenum mode;
    GLsizei count;
    // PrimitiveMode stands last: it fills mode and count, and a failure there ends the call before
    // they are used.
    if (!m_stream || !(m_fvf & D3DFVF_XYZ) || !PrimitiveMode(type, primitiveCount, mode, count))
        return D3DERR_INVALIDCALL;
    const UINT stride = m_streamStride ? m_streamStride : VertexSize(m_fvf);
    // The last vertex must end within the buffer. With 144 bytes and a stride of 36 there are 4
    // vertices: a strip of 2 triangles fits from vertex 0, but from vertex 1 it would need 180
    // bytes and is refused.
    if (size_t(m_streamOffset) + size_t(startVertex + UINT(count)) * stride > m_stream->GetSize())
        return D3DERR_INVALIDCALL;
    if (count == 0)
        return D3D_OK;
    // Names of released resources are deleted before the state is set up, since deleting a bound
    // object would change the bindings.
    CollectGarbage();
    ApplyState(m_fvf);
    BindVertexArrays(m_fvf, stride, m_streamOffset);
    glDrawArrays(mode, GLint(startVertex), count);
    return D3D_OK;
}

// The two unnamed arguments, the lowest vertex index and the vertex count, are hints that OpenGL's
// call has no place for.
HRESULT IDirect3DDevice9::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int baseVertex, UINT, UINT,
                                               UINT startIndex, UINT primitiveCount)
{
    GLenum mode;
    GLsizei count;
    if (!m_stream || !m_indices || !(m_fvf & D3DFVF_XYZ) || !PrimitiveMode(type, primitiveCount, mode, count))
        return D3DERR_INVALIDCALL;
    const bool wide = m_indices->GetFormat() == D3DFMT_INDEX32;
    const size_t indexSize = wide ? 4 : 2;
    // Checks the range within the index buffer: 6 indices from index 6 need 12 x 2 = 24 bytes in
    // the 16-bit format. A negative base vertex is refused because it becomes an unsigned offset
    // below.
    if ((size_t(startIndex) + size_t(count)) * indexSize > m_indices->GetSize() || baseVertex < 0)
        return D3DERR_INVALIDCALL;
    if (count == 0)
        return D3D_OK;
    const UINT stride = m_streamStride ? m_streamStride : VertexSize(m_fvf);
    CollectGarbage();
    ApplyState(m_fvf);
    // The base vertex moves the arrays' start, so that OpenGL 2.1 suffices.
    BindVertexArrays(m_fvf, stride, m_streamOffset + size_t(baseVertex) * stride);
    m_indices->Bind();
    // With an index buffer bound, the pointer argument is a byte offset into it: start index 6
    // with 16-bit indices gives 12.
    glDrawElements(mode, count, wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                   reinterpret_cast<const void*>(size_t(startIndex) * indexSize));
    return D3D_OK;
}

// --- creation ----------------------------------------------------------------

HRESULT IDirect3DDevice9::CreateVertexBuffer(UINT length, DWORD, DWORD fvf, D3DPOOL, IDirect3DVertexBuffer9** out,
                                             void*)
{
    // Usage and pool are ignored. No OpenGL call is made, so no context is needed; the name comes
    // with the first Bind. On failure the caller's pointer stays as it was.
    if (!out || length == 0)
        return D3DERR_INVALIDCALL;
    *out = new IDirect3DVertexBuffer9(m_garbage, length, fvf);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateIndexBuffer(UINT length, DWORD, D3DFORMAT format, D3DPOOL,
                                            IDirect3DIndexBuffer9** out, void*)
{
    // The format decides between 2 and 4 bytes per index at the draw, which takes whatever is not
    // D3DFMT_INDEX32 as 16-bit. Other formats must therefore be stopped here.
    if (!out || length == 0 || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    *out = new IDirect3DIndexBuffer9(m_garbage, length, format);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateTexture(UINT width, UINT height, UINT, DWORD, D3DFORMAT format, D3DPOOL,
                                        IDirect3DTexture9** out, void*)
{
    // The number of levels is ignored and one is made, so locking a higher level fails later. Both
    // accepted formats take 4 bytes a pixel, which the memory size and the pitch are built on.
    if (!out || width == 0 || height == 0 || (format != D3DFMT_X8R8G8B8 && format != D3DFMT_A8R8G8B8))
        return D3DERR_INVALIDCALL;
    *out = new IDirect3DTexture9(m_garbage, width, height, format);
    return D3D_OK;
}
