/*
 * Sets up the one Direct3D device on an offscreen OpenGL context and caches what is drawn with it.
 * Create has to succeed before textures can load, since the other methods and the scene objects
 * reach the device through the global p3dDevice. GetMaterial looks for an equal material first and
 * goes to the texture cache only for a new one. The caches own their contents, and callers get
 * plain pointers that end with this object.
 */
#include "scenecore/DXApp.h"

#include "scenecore/Material.h"

#include <QFont>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QPainter>
#include <QWidget>

#include <cstdarg>
#include <cstring>
#include <tuple>
#include <vector>

namespace DirectX {

CDXApp* the3dApp = nullptr;
IDirect3DDevice9* p3dDevice = nullptr;

CDXApp::CDXApp() = default;

CDXApp::~CDXApp()
{
    // Textures and the device go with a context of the group current, so
    // that their OpenGL names are deleted, not left behind.
    const bool current = m_context && m_surface && m_context->makeCurrent(m_surface.get());
    // Materials go first, as they were made with pointers to the textures released next; the
    // device that made the textures goes last.
    m_materials.clear();
    for (auto& [file, texture] : m_textures)
        if (texture)
            texture->Release();
    m_textures.clear();
    if (p3dDevice) {
        p3dDevice->Release();
        p3dDevice = nullptr;
    }
    if (current)
        m_context->doneCurrent();
}

BOOL CDXApp::Create(QWidget* frame)
{
    QSurfaceFormat required;
    required.setProfile(QSurfaceFormat::CompatibilityProfile);
    required.setVersion(2, 1);
    return Create(frame, required);
}

BOOL CDXApp::Create(QWidget*, const QSurfaceFormat& required)
{
    // A device made earlier is kept, and required is not compared with it.
    if (p3dDevice)
        return TRUE;
    // The windows' contexts share with Qt's global context; without it each
    // window would need its own device.
    QOpenGLContext* group = QOpenGLContext::globalShareContext();
    if (!group)
        return FALSE;
    auto surface = std::make_unique<QOffscreenSurface>();
    surface->setFormat(QSurfaceFormat::defaultFormat());
    surface->create();
    auto context = std::make_unique<QOpenGLContext>();
    context->setFormat(QSurfaceFormat::defaultFormat());
    context->setShareContext(group);
    if (!surface->isValid() || !context->create() || !context->makeCurrent(surface.get()))
        return FALSE;
    const QSurfaceFormat got = context->format();
    // Versions compare as (major, minor) pairs: for a required 2.1, 2.0 fails and 3.0 passes. The
    // format received is checked because Qt may give a different one from that requested.
    const bool fits = got.version() >= required.version() && got.profile() != QSurfaceFormat::CoreProfile &&
                      !context->isOpenGLES();
    IDirect3DDevice9* device = fits ? IDirect3DDevice9::Create() : nullptr;
    context->doneCurrent();
    if (!device)
        return FALSE;
    // Members and the global are set only once everything has succeeded; on an earlier return the
    // local pointers free the surface and context.
    p3dDevice = device;
    m_surface = std::move(surface);
    m_context = std::move(context);
    return TRUE;
}

IDirect3DTexture9* CDXApp::LoadTexture(const CString& file)
{
    // A null entry is a valid hit, meaning an earlier attempt failed. The map keeps the reference,
    // so callers must not release the result.
    auto found = m_textures.find(file);
    if (found != m_textures.end())
        return found->second;
    IDirect3DTexture9* texture = nullptr;
    if (p3dDevice && FAILED(D3DXCreateTextureFromFileA(p3dDevice, file.GetString(), &texture)))
        texture = nullptr;
    m_textures.emplace(file, texture); // a file that failed is not read again either
    return texture;
}

void CDXApp::AddTexture(const CString& file, IDirect3DTexture9* texture)
{
    if (!texture)
        return;
    // Three cases: a new file stores the texture, a file with a texture keeps it and releases this
    // one, and a file recorded as null takes this one.
    auto [kept, added] = m_textures.emplace(file, texture);
    if (added)
        return;
    if (kept->second)
        texture->Release();
    else
        kept->second = texture; // the file could not be read before, now it was

}

CMaterial* CDXApp::GetMaterial(const D3DXMATERIAL& material)
{
    const CString file = material.pTextureFilename ? CString(material.pTextureFilename) : CString();
    const D3DMATERIAL9& m = material.MatD3D;
    auto same = [&m](const D3DMATERIAL9& o) {
        auto key = [](const D3DCOLORVALUE& c) { return std::tie(c.r, c.g, c.b, c.a); };
        return key(m.Diffuse) == key(o.Diffuse) && key(m.Ambient) == key(o.Ambient) &&
               key(m.Specular) == key(o.Specular) && key(m.Emissive) == key(o.Emissive) && m.Power == o.Power;
    };
    // Colours and power must match exactly, so the slightest difference makes another material. A
    // null file name was turned into an empty one above, so the two count as the same.
    for (const auto& existing : m_materials)
        if (same(existing->m_material) && existing->m_strTexture == file)
            return existing.get();
    IDirect3DTexture9* texture = file.IsEmpty() ? nullptr : LoadTexture(file);
    // The vector holds pointers, so growing it does not move the materials that meshes already
    // refer to.
    m_materials.push_back(std::make_unique<CMaterial>(m, file, texture));
    return m_materials.back().get();
}

void CDXApp::PrintText(int x, int y, D3DCOLOR colour, const char* format, ...)
{
    if (!m_pTextTarget || !format)
        return;
    va_list args;
    va_start(args, format);
    // The text is formatted twice, first to measure and then to write. The measuring pass uses up
    // its argument list, hence the copy.
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // One more byte for the terminator: "abc" measures 3 and needs 4. A negative n, a formatting
    // error, still leaves one byte.
    std::vector<char> text(size_t(n > 0 ? n : 0) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);

    if (p3dDevice)
        p3dDevice->LeaveOpenGLDefaults();
    QPainter painter(m_pTextTarget);
    // ARGB is taken apart into QColor's order of red, green, blue, alpha: 0x80FF0000 gives 255, 0,
    // 0, 128, a half-transparent red.
    painter.setPen(QColor((colour >> 16) & 0xff, (colour >> 8) & 0xff, colour & 0xff, (colour >> 24) & 0xff));
    QFont font(QStringLiteral("宋体"));
    font.setPixelSize(12);
    painter.setFont(font);
    // (x, y) is the top-left corner of the text, as on Windows.
    painter.drawText(QRect(x, y, m_pTextTarget->width() - x, m_pTextTarget->height() - y),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, QString::fromUtf8(text.data()));
}

} // namespace DirectX
