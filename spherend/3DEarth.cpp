/*
 * Builds the globe as a latitude-longitude mesh with relief and changes its picture when a newer
 * one has been fetched. CreateEarth runs PlanEarth, BuildSphere and TakeEarth in turn; a caller
 * can also run BuildSphere on a worker, since it touches only the plan, the parts and globals.
 * PlanEarth may start a second worker, which saves the fetched picture, reads its texture and
 * queues InstallDaylight to the application's thread. The two paths meet in m_nInstalls: a plan
 * made before an installation must not bring back its older picture.
 */
#include "spherend/3DEarth.h"

#include "spherend/DaylightReply.h"

#include "basekit/AtomicFile.h"
#include "basekit/FileUtil.h"
#include "basekit/Trace.h"
#include "geodex/Math.h"
#include "opt/Option.h"
#include "opt/RegFile.h"
#include "opt/Services.h"
#include "scenecore/DXApp.h"
#include "scenecore/Material.h"
#include "terrainkit/SRTM.h"
#include "webfetch/WebData.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaObject>

#include <cfloat>
#include <cstring>
#include <vector>

namespace DirectX {

namespace {
constexpr float RING_INNER = 63.781372f, RING_OUTER = 7079.7324f;
} // namespace

C3DEarth::C3DEarth() : m_self(std::make_shared<C3DEarth*>(this)) {}

// The worker uses members of this object, so it is stopped and waited for before anything is
// released. Clearing *m_self then disarms an installation that is still queued; that flag has no
// lock, so the globe must be destroyed on the thread that runs the queue.
C3DEarth::~C3DEarth()
{
    m_thread.RequestQuit();
    m_thread.CloseThread(INFINITE);
    *m_self = nullptr;
    if (m_pRing)
        m_pRing->Release();
}

bool C3DEarth::IsDaylightReply(const char* data, int size)
{
    return IsPngReply(data, size);
}

void C3DEarth::SetImage(const char* path)
{
    D3DXMATERIAL material{};
    material.MatD3D.Diffuse = {1, 1, 1, 0};
    material.MatD3D.Ambient = {1, 1, 1, 0};
    std::string name = path ? path : "";
    material.pTextureFilename = name.data();
    SetMaterials(&material, 1);
    m_strImage = name.c_str();
    // Render draws the texture part: the picture goes there as well.
    IDirect3DTexture9* texture = m_vecMaterials.empty() ? nullptr : m_vecMaterials[0]->m_pTexture;
    // The new reference is taken before the old one is dropped, so the order also holds when both
    // are the same texture.
    if (texture)
        texture->AddRef();
    if (m_pTexture)
        m_pTexture->Release();
    m_pTexture = texture;
}

C3DEarth::EARTH_PARTS::~EARTH_PARTS()
{
    if (mesh)
        mesh->Release();
    if (ring)
        ring->Release();
    if (texture)
        texture->Release();
}

BOOL C3DEarth::CreateEarth(int cols, int rows, const char* texture)
{
    EARTH_PLAN plan;
    if (!PlanEarth(cols, rows, texture, plan))
        return FALSE;
    // Whatever TakeEarth does not take is released by the destructor on return. Without a stop
    // function BuildSphere cannot be cut short, so its result is not needed here.
    EARTH_PARTS parts;
    BuildSphere(plan, parts);
    return TakeEarth(plan, parts);
}

bool C3DEarth::PlanEarth(int cols, int rows, const char* texture, EARTH_PLAN& plan)
{
    if (cols < 1 || rows < 1)
        return false;
    plan.cols = cols;
    plan.rows = rows;
    // X scales the heights and Y is added to them in metres; the default (1, 0) leaves them as
    // they are.
    plan.factor =
        theRegFile ? theRegFile->GetPointF("DEM_FACTOR", Gdiplus::PointF(1.0f, 0.0f)) : Gdiplus::PointF(1.0f, 0.0f);
    plan.installs = m_nInstalls;
    if (texture) {
        plan.image = texture;
    } else if (theOption) {
        // The picture stored under EARIMG comes first; if its file is gone, the world image takes
        // its place.
        const CString world = theOption->m_strExePath + WORLD_IMAGE;
        CString current = theRegFile ? theRegFile->GetString("EARIMG", world.GetString()) : world;
        if (!QFileInfo::exists(QString::fromUtf8(current.GetString())))
            current = world;
        const time_t now = m_now ? m_now() : time(nullptr);
        char stamp[32] = "";
        struct tm local {};
        localtime_r(&now, &local);
        std::strftime(stamp, sizeof stamp, "%y-%m-%d %H-%M", &local);
        // The name is exact to the minute: plans made at 14:05:10 and 14:05:50 both end in
        // "14-05.png". Once that file is the current picture, the comparison below stops a second
        // fetch within the minute.
        m_strTarget.Format("%sdownload/earth %s.png", theOption->m_strCachePath.GetString(), stamp);
        plan.image = current;
        const CString host = theServices ? theServices->GetValue(SERVICE_KEY) : CString();
        if (m_strTarget != current && !host.IsEmpty()) {
            // The worker reads m_strUrl and m_strTarget without a lock, so both must be set before
            // it starts.
            m_strUrl = host + IMAGE_REQUEST;
            m_thread.StartThread("DaylightEarth", [this] { return LoadDaylightTexture(this); });
        }
    }
    // Read once a process: the material cache keeps the texture of a file.
    plan.readImage = !plan.image.IsEmpty() && the3dApp && !the3dApp->HasTexture(plan.image);
    return true;
}

bool C3DEarth::BuildSphere(const EARTH_PLAN& plan, EARTH_PARTS& parts, const STOP& stop)
{
    const int cols = plan.cols, rows = plan.rows;
    if (cols < 1 || rows < 1)
        return false;
    if (plan.readImage && p3dDevice &&
        FAILED(D3DXCreateTextureFromFileA(p3dDevice, plan.image.GetString(), &parts.texture)))
        parts.texture = nullptr;
    if (stop && stop())
        return false;
    // The result true means only "not stopped": a sphere without a mesh also returns true, and
    // TakeEarth then reports FALSE. For 36 x 18 cells this asks for 1296 triangles and 37 x 19 =
    // 703 vertices. Without D3DXMESH_32BIT the indices are 16 bits wide, which bounds the vertex
    // count.
    if (FAILED(D3DXCreateMeshFVF(DWORD(cols * rows * 2), DWORD((cols + 1) * (rows + 1)), D3DXMESH_MANAGED, FVF,
                                 p3dDevice, &parts.mesh)) ||
        !parts.mesh) {
        parts.mesh = nullptr;
        return true;
    }
    ID3DXMesh* mesh = parts.mesh;
    void* data = nullptr;
    if (FAILED(mesh->LockVertexBuffer(0, &data))) {
        mesh->Release();
        parts.mesh = nullptr;
        return true;
    }
    auto* vertex = static_cast<TILE_VERTEX*>(data);
    D3DXVECTOR3 vMin(FLT_MAX, FLT_MAX, FLT_MAX), vMax(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (int j = 0; j <= rows; ++j) {
        // Stop is asked once a row. The buffer has to be unlocked first; the mesh itself stays in
        // parts, whose destructor releases it.
        if (stop && stop()) {
            mesh->UnlockVertexBuffer();
            return false;
        }
        // Integer division cuts to whole degrees: with 7 columns, i = 1 gives 360 / 7 = 51, so
        // longitude -129 and u = 51 / 360. Taking u and v from the rounded degrees keeps the
        // picture aligned with the ground. The last column repeats the meridian of the first, with
        // u = 1 instead of 0, so the picture closes without a seam cell running backwards.
        for (int i = 0; i <= cols; ++i) {
            // Vertices on whole degrees; each takes the picture at its own place.
            const int lat = 90 - 180 * j / rows, lon = 360 * i / cols - 180;
            CVec2Temp<double> point(lon, lat);
            float metres = -9999;
            if (theSrtm)
                theSrtm->GetAltitude(point, metres, 1);
            // The preset -9999 stands for an unknown height, as when theSrtm is null, and counts
            // as 0 m.
            if (metres == -9999)
                metres = 0;
            D3DXVECTOR3 position;
            // Metres become kilometres: with a factor of (2, 100), a height of 1500 m gives 3.1.
            CMath::LnglatToXyz(point, position, (plan.factor.X * metres + plan.factor.Y) * 0.001f);
            *vertex++ = {position.x, position.y, position.z, float(lon + 180) / 360.0f, float(90 - lat) / 180.0f};
            vMin = {std::min(vMin.x, position.x), std::min(vMin.y, position.y), std::min(vMin.z, position.z)};
            vMax = {std::max(vMax.x, position.x), std::max(vMax.y, position.y), std::max(vMax.z, position.z)};
        }
    }
    mesh->UnlockVertexBuffer();
    parts.vMin = vMin;
    parts.vMax = vMax;
    FillGridIndices(mesh, cols, rows);
    D3DXCreateTorus(p3dDevice, RING_INNER, RING_OUTER, 30, 30, &parts.ring, nullptr);
    return true;
}

BOOL C3DEarth::TakeEarth(const EARTH_PLAN& plan, EARTH_PARTS& parts)
{
    // The texture enters the cache before SetImage asks for the picture by its path. The cache
    // takes over the reference, hence the null.
    if (the3dApp && parts.texture) {
        the3dApp->AddTexture(plan.image, parts.texture);
        parts.texture = nullptr;
    }
    // A daylight image that came in meanwhile is newer than the planned one.
    if (!plan.image.IsEmpty() && plan.installs == m_nInstalls)
        SetImage(plan.image.GetString());
    SetMesh(parts.mesh); // the mesh's reference goes with it
    parts.mesh = nullptr;
    // Without a mesh the earlier ring and bounds stay as they were.
    if (!m_pMesh)
        return FALSE;
    UpdateBB(parts.vMin, parts.vMax);
    if (m_pRing)
        m_pRing->Release();
    m_pRing = parts.ring;
    parts.ring = nullptr;
    return TRUE;
}

// The loading has several early returns; with the ready and exit reports kept out here, each of
// them still passes through both.
UINT C3DEarth::LoadDaylightTexture(C3DEarth* earth)
{
    earth->m_thread.ReportReady();
    const UINT code = earth->OnLoadDaylightTexture();
    earth->m_thread.OnThreadExit();
    return code;
}

UINT C3DEarth::OnLoadDaylightTexture()
{
    std::vector<char> buffer(BUFFER_SIZE);
    const int n = GetWebDataUntil(m_strUrl.GetString(), buffer.data(), BUFFER_SIZE,
                                  [this] { return m_thread.IsRequestQuited(0) != FALSE; });
    // A reply cut at the buffer's end is refused by GetWebData (too large).
    if (n <= 0 || !IsDaylightReply(buffer.data(), n)) {
        AfxTraceTime("daylight earth image: no picture (%d)", n);
        return 1;
    }
    if (m_thread.IsRequestQuited(0))
        return 1;
    CreatePath(m_strTarget.GetString());
    if (!FileBufferWriteAtomic(m_strTarget.GetString(), buffer.data(), size_t(n)))
        return 1;
    // The picture is read here, not on the interface thread.
    IDirect3DTexture9* read = nullptr;
    // A failed read is not fatal: a null texture is passed on, and InstallDaylight then caches
    // nothing and leaves the picture to SetImage.
    if (p3dDevice && FAILED(D3DXCreateTextureFromFileA(p3dDevice, m_strTarget.GetString(), &read)))
        read = nullptr;
    // Released also when the installation never runs (the program ends first).
    std::shared_ptr<IDirect3DTexture9> texture(read, [](IDirect3DTexture9* t) {
        if (t)
            t->Release();
    });
    // The queued call may run after the globe is gone, so it captures a weak reference and a copy
    // of the path, not this.
    std::weak_ptr<C3DEarth*> self = m_self;
    const CString target = m_strTarget;
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app,
            [self, target, texture] {
                if (auto alive = self.lock(); alive && *alive)
                    (*alive)->InstallDaylight(target, texture.get());
            },
            Qt::QueuedConnection);
    return 1;
}

void C3DEarth::InstallDaylight(const CString& path, IDirect3DTexture9* texture)
{
    if (the3dApp && texture) {
        texture->AddRef(); // the cache's own reference
        the3dApp->AddTexture(path, texture);
    }
    ++m_nInstalls;
    SetImage(path.GetString());
    if (theRegFile)
        theRegFile->SetString("EARIMG", path.GetString());
    // Called last, so that the callback finds the new picture and the stored setting already in
    // place.
    if (m_onImage)
        m_onImage();
}

} // namespace DirectX
