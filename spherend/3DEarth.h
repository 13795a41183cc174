#pragma once
// DirectX::C3DEarth: the whole earth as one textured sphere with its relief.
// Built with a picture it shows that picture; built without one it shows the
// last daylight image of the earth (or the shipped world image) and fetches
// this minute's daylight image in the background, from the service whose
// address is the services.ini key "DaylightEarthService" (nothing is fetched
// while it is empty). The new image is put in place on the GUI thread.

#include "basekit/ThreadEx.h"
#include "gdiplus/GdiplusTypes.h"
#include "spherend/3DTileMesh.h"
#include "win/String.h"

#include <ctime>
#include <functional>
#include <memory>

namespace DirectX {

class C3DEarth : public C3DTileMesh {
public:
    static constexpr const char* SERVICE_KEY = "DaylightEarthService";
    static constexpr const char* IMAGE_REQUEST = "/imagery/earth.png";
    static constexpr int BUFFER_SIZE = 3 * 1024 * 1024;
    static constexpr const char* WORLD_IMAGE = "images/world.jpg";

    C3DEarth();
    // Stops the daylight worker and waits for it (its download is bounded by
    // the web time-outs and ends early when asked).
    ~C3DEarth() override;

    // cols x rows cells; texture null: the daylight image. Non-zero when the
    // sphere was made.
    BOOL CreateEarth(int cols, int rows, const char* texture);

    // CreateEarth in steps, so that the long one runs on a worker: PlanEarth
    // takes the settings and chooses the picture on the interface thread (and
    // starts the daylight worker); BuildSphere reads the heights, makes the
    // meshes and reads the picture, on any thread and without the globe
    // (false when stop said so); TakeEarth puts them in place on the
    // interface thread, non-zero when the sphere was made.
    using STOP = std::function<bool()>;
    struct EARTH_PLAN {
        int cols = 0, rows = 0;
        Gdiplus::PointF factor{1.0f, 0.0f};
        CString image;          // the picture's file
        bool readImage = false; // its texture is not read yet
        unsigned installs = 0;  // daylight images installed before the plan
    };
    struct EARTH_PARTS {
        EARTH_PARTS() = default;
        EARTH_PARTS(const EARTH_PARTS&) = delete;
        EARTH_PARTS& operator=(const EARTH_PARTS&) = delete;
        ~EARTH_PARTS(); // releases what was not taken
        ID3DXMesh* mesh = nullptr;
        ID3DXMesh* ring = nullptr;
        IDirect3DTexture9* texture = nullptr;
        D3DXVECTOR3 vMin, vMax;
    };
    bool PlanEarth(int cols, int rows, const char* texture, EARTH_PLAN& plan);
    static bool BuildSphere(const EARTH_PLAN& plan, EARTH_PARTS& parts, const STOP& stop = {});
    BOOL TakeEarth(const EARTH_PLAN& plan, EARTH_PARTS& parts);
    // Whether a reply is a whole PNG picture's start (its 8-byte signature).
    static bool IsDaylightReply(const char* data, int size);
    // The picture the globe shows now.
    CString GetImage() const { return m_strImage; }
    // Whether the daylight worker still runs.
    BOOL IsLoading() const { return m_thread.IsRunning(); }

    ID3DXMesh* m_pRing = nullptr; // made with the sphere, never drawn
    // The clock the daylight file is named by (tests set it).
    std::function<time_t()> m_now;
    // Called on the GUI thread once a new daylight image is in place.
    std::function<void()> m_onImage;

private:
    static UINT LoadDaylightTexture(C3DEarth* earth);
    UINT OnLoadDaylightTexture();
    // The material and texture of a picture (GUI thread).
    void SetImage(const char* path);
    // texture: the picture's, read on the daylight worker (null: read here).
    void InstallDaylight(const CString& path, IDirect3DTexture9* texture);

    CThreadEx m_thread;
    // Cleared when the globe goes: a queued installation then does nothing.
    std::shared_ptr<C3DEarth*> m_self;
    CString m_strImage, m_strTarget, m_strUrl;
    unsigned m_nInstalls = 0; // daylight images installed
};

} // namespace DirectX
