/*
 * Builds a chunked 3D Studio file in a memory buffer and writes it out in one go, or walks the
 * chunks of an existing file. Save samples elevations on a grid planned by Layout, cuts that grid
 * into strips of columns that fit 16-bit counts and writes each strip as one object; SavePlane
 * does the same for a fixed square. Both begin with WriteHead, which leaves two chunks open, and
 * finish with WriteBuffer, which empties the buffer. BeginChunk and EndChunk must pair up, because
 * m_open is the stack of chunks still waiting for their length. Load works on its own local data.
 */
#include "transfile/File3ds.h"

#include "basekit/FileUtil.h"
#include "d3d/D3DXMath.h"
#include "geodex/Coordinate.h"
#include "geodex/Math.h"
#include "opt/Option.h"
#include "opt/RegFile.h"
#include "terrainkit/SRTM.h"
#include "win/Codepage.h"
#include "win/MessageBox.h"

#include <QFile>

#include <algorithm>
#include <cstring>

namespace {

// Chunk ids. Load enters the containers among them and steps over any other chunk by its length,
// so an id unknown to it does no harm.
constexpr uint16_t kMain = 0x4D4D;
constexpr uint16_t kVersion = 0x0002;
constexpr uint16_t kEditor = 0x3D3D;
constexpr uint16_t kMasterScale = 0x0100;
constexpr uint16_t kAmbient = 0x2100;
constexpr uint16_t kMaterial = 0xAFFF;
constexpr uint16_t kMaterialName = 0xA000;
constexpr uint16_t kTextureMap = 0xA200;
constexpr uint16_t kMapName = 0xA300;
constexpr uint16_t kObject = 0x4000;
constexpr uint16_t kMesh = 0x4100;
constexpr uint16_t kVertices = 0x4110;
constexpr uint16_t kAxes = 0x4160;
constexpr uint16_t kTexCoords = 0x4140;
constexpr uint16_t kFaces = 0x4120;
constexpr uint16_t kFaceMaterial = 0x4130;
// Written as the material's name and again in each mesh's face list; the two must stay equal, or
// the faces refer to a material that is not in the file.
constexpr const char* kMaterialText = "mervmaterial";
// Chunk lengths are 32 bits.
constexpr uint64_t kMaxFile = 0xFFFFFFFFull;

} // namespace

CFile3ds::CFile3ds() = default;
CFile3ds::~CFile3ds() = default;

// Low byte first: 0x4110 becomes the bytes 10 41.
void CFile3ds::PutU16(uint16_t value)
{
    m_buffer.push_back(uint8_t(value));
    m_buffer.push_back(uint8_t(value >> 8));
}

void CFile3ds::PutU32(uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        m_buffer.push_back(uint8_t(value >> (8 * i)));
}

// Goes through the bit pattern so that the byte order is that of PutU32, whatever the machine's
// own order.
void CFile3ds::PutFloat(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    PutU32(bits);
}

// The + 1 copies the terminating zero too, which is how Load finds the end of an object's name.
void CFile3ds::PutString(const char* bytes)
{
    m_buffer.insert(m_buffer.end(), bytes, bytes + std::strlen(bytes) + 1);
}

// Remembers where the chunk starts and writes a zero length as a placeholder, since the size is
// known only once the content and the nested chunks are in the buffer.
void CFile3ds::BeginChunk(uint16_t id)
{
    m_open.push_back(m_buffer.size());
    PutU16(id);
    PutU32(0);
}

// Closes the innermost open chunk; one must be open. The length counts the 6 header bytes: a chunk
// begun at offset 100 with a 2-byte value ends at 108, so 8 goes into bytes 102 to 105. An outer
// chunk closed later covers the inner ones without further sums.
void CFile3ds::EndChunk()
{
    const size_t start = m_open.back();
    m_open.pop_back();
    const uint32_t length = uint32_t(m_buffer.size() - start);
    for (int i = 0; i < 4; ++i)
        m_buffer[start + 2 + size_t(i)] = uint8_t(length >> (8 * i));
}

// The colour sits in a chunk of its own inside chunk id, low byte of bgr first: the inner length
// is 6 + 3 = 9, the outer one 6 + 9 = 15.
void CFile3ds::WriteColor(uint16_t id, uint32_t bgr)
{
    BeginChunk(id);
    BeginChunk(0x0011);
    m_buffer.push_back(uint8_t(bgr));
    m_buffer.push_back(uint8_t(bgr >> 8));
    m_buffer.push_back(uint8_t(bgr >> 16));
    EndChunk();
    EndChunk();
}

void CFile3ds::WriteWordPercent(uint16_t id, uint16_t value)
{
    BeginChunk(id);
    BeginChunk(0x0030);
    PutU16(value);
    EndChunk();
    EndChunk();
}

void CFile3ds::WriteWord(uint16_t id, uint16_t value)
{
    BeginChunk(id);
    PutU16(value);
    EndChunk();
}

// Copies four raw bytes, whatever their type: WriteHead passes an integer for the version and
// floats elsewhere. value must point to at least four readable bytes.
void CFile3ds::WriteFloat(uint16_t id, const void* value)
{
    BeginChunk(id);
    const auto* bytes = static_cast<const unsigned char*>(value);
    m_buffer.insert(m_buffer.end(), bytes, bytes + 4);
    EndChunk();
}

// The main and editor chunks stay open on return. The caller adds its objects between them and
// then owes two EndChunk calls, editor first.
void CFile3ds::WriteHead(const std::string& textureName)
{
    const float one = 1.0f, zero = 0.0f;
    const int32_t version = 3;
    BeginChunk(kMain);
    WriteFloat(kVersion, &version);
    BeginChunk(kEditor);
    WriteFloat(kMasterScale, &one);
    WriteColor(kAmbient, 0);
    BeginChunk(kMaterial);
    BeginChunk(kMaterialName);
    PutString(kMaterialText);
    EndChunk();
    WriteColor(0xA010, 0x969696);
    WriteColor(0xA020, 0x969696);
    WriteColor(0xA030, 0xE5E5E5);
    WriteWordPercent(0xA040, 10);
    WriteWordPercent(0xA041, 0);
    WriteWordPercent(0xA050, 0);
    WriteWordPercent(0xA052, 0);
    WriteWordPercent(0xA053, 0);
    WriteWord(0xA100, 3);
    WriteWordPercent(0xA084, 0);
    BeginChunk(kTextureMap);
    BeginChunk(0x0030);
    PutU16(100);
    EndChunk();
    BeginChunk(kMapName);
    PutString(textureName.c_str());
    EndChunk();
    WriteFloat(0xA354, &one);
    WriteFloat(0xA356, &one);
    WriteFloat(0xA358, &zero);
    WriteFloat(0xA35A, &zero);
    WriteWord(0xA351, 0);
    EndChunk(); // texture map
    EndChunk(); // material
}

// Swapping with an empty vector gives the memory back, which clear() would not do; a terrain can
// take gigabytes. This happens on failure too, so the object can be used again either way.
bool CFile3ds::WriteBuffer(const char* path)
{
    const bool written = FileBufferWrite(m_buffer.data(), m_buffer.size(), path) != 0;
    std::vector<unsigned char>().swap(m_buffer);
    m_open.clear();
    return written;
}

// Plans the grid without touching any file. A step is the box's side divided by samples, but not
// finer than the minimum for the elevation source. A side of 1 degree with 1500 samples would give
// 0.00067; the minimum 0.00083333335 wins, and the quotient 1199.99998 is cut to 1199 columns.
CFile3ds::GRID CFile3ds::Layout(double width, double height, long samples, int demSource)
{
    GRID grid;
    // 2.
    const double minimum = demSource == 2 ? 0.00027777778 : 0.00083333335;
    // 3.
    if (samples < 1)
        samples = 1;
    grid.stepX = std::max(width / double(samples), minimum);
    grid.stepY = std::max(height / double(samples), minimum);
    const double columns = width / grid.stepX, rows = height / grid.stepY;
    // The range test comes before the conversion because turning an oversized or NaN double into
    // an int is undefined. An empty or inverted box has a quotient of zero or less and gets 0 as
    // well.
    grid.columns = columns > 0 && columns < 2e9 ? int(columns) : 0;
    grid.rows = rows > 0 && rows < 2e9 ? int(rows) : 0;
    // 4. Every count of an object must stay within 16 bits: faces
    // 2 × B × (rows − 1) and vertices rows × (B + 1).
    if (grid.rows >= 2 && grid.rows <= MAX_ROWS && grid.columns >= 1)
        grid.perObject = std::min({grid.columns, 32767 / (grid.rows - 1), 65535 / grid.rows - 1});
    // With 1500 rows the face limit is 32767 / 1499 = 21 and the vertex limit 65535 / 1500 - 1 =
    // 42, so an object takes 21 columns: 62958 faces and 33000 vertices. At 32767 rows both limits
    // still give 1. Outside the tested ranges perObject stays 0.
    return grid;
}

// The dot is kept because only three characters are cut: "map.3ds" becomes "map.jpg". A name
// shorter than three characters just gets "jpg" appended.
CString CFile3ds::TextureName(const char* path)
{
    CString name = GetFileName(path);
    if (name.GetLength() >= 3)
        name = name.Left(name.GetLength() - 3);
    return name + "jpg";
}

int CFile3ds::Save(const char* path, CVec2Temp<double> lt, CVec2Temp<double> rb)
{
    // 1.
    Gdiplus::PointF factor(1.0f, 0.0f);
    // These defaults hold when there is no registry file: heights unscaled and unshifted, 1500
    // samples a side, the mesh on the globe.
    long samples = 1500;
    int plain = 0;
    if (theRegFile) {
        factor = theRegFile->GetPointF("DEM_FACTOR", factor);
        samples = theRegFile->GetLong("DEM_SAMPLE", samples);
        plain = theRegFile->GetBool("Exp3dsPlain", 0);
    }
    // 2.
    const int source = theOption ? theOption->m_nDemSource : 1;
    const int resolution = source == 2 ? 30 : 90;
    // 3., 4.
    const double width = rb.x - lt.x, height = lt.y - rb.y;
    const GRID grid = Layout(width, height, samples, source);
    // Triangles need two rows and one column of cells; a smaller box ends here without a message.
    if (grid.rows < 2 || grid.columns < 1)
        return 0;
    // Must come before the loops below: perObject is 0 for such a grid, and a step of 0 would keep
    // them from ever advancing.
    if (grid.rows > MAX_ROWS) {
        AfxMessageBox("采样行数超过3ds文件的上限(32767)，请减小采样数或区域。");
        return 0;
    }
    const int rows = grid.rows, columns = grid.columns, per = grid.perObject;
    // An estimate in 64 bits, made before anything is allocated: 2000 for the head and 200 for the
    // small chunks of each object. A vertex takes 12 bytes of position and 8 of texture
    // coordinates, a face 8 bytes of indices and 2 in the material list.
    uint64_t size = 2000;
    for (int first = 0; first < columns; first += per) {
        const uint64_t cells = uint64_t(std::min(first + per, columns) - first);
        const uint64_t vertices = uint64_t(rows) * (cells + 1), faces = 2 * cells * uint64_t(rows - 1);
        size += 200 + vertices * 20 + faces * 10;
    }
    if (size > kMaxFile) {
        AfxMessageBox("3ds文件将超过4GB，请减小采样数或区域。");
        return 0;
    }

    // 5.
    const std::string texture = win::Utf8ToCp936(TextureName(path).str());
    m_buffer.clear();
    m_buffer.reserve(size_t(size));
    m_open.clear();
    // 6.
    WriteHead(texture);
    // Divides by the whole counts instead of using stepX and stepY, which were rounded down to
    // them; this way column number columns falls on the right edge of the box.
    const double dx = width / columns, dy = height / rows;
    std::vector<float> heights;
    std::vector<double> longitudes;
    for (int k = 0, first = 0; first < columns; ++k, first += per) {
        // Neighbouring objects repeat the column they share, so no gap shows between them: with 21
        // columns each, the first covers 0 to 21 and the next 21 to 42. Hence n is cells + 1.
        const int last = std::min(first + per, columns);
        const int cells = last - first, n = cells + 1;
        CString name;
        name.Format("ggobj%d", k);
        BeginChunk(kObject);
        PutString(name);
        BeginChunk(kMesh);
        // 7.
        BeginChunk(kVertices);
        PutU16(uint16_t(rows * n));
        for (int r = 0; r < rows; ++r) {
            const double latitude = lt.y - r * dy;
            for (int c = first; c <= last; ++c) {
                const double longitude = lt.x + c * dx;
                // Starting from NO_DATA lets one test below cover both a missing elevation source
                // and a point without data; either becomes height 0 before the factor is applied.
                float e = CSRTM::NO_DATA;
                if (theSrtm) {
                    CVec2Temp<double> at(longitude, latitude);
                    theSrtm->GetAltitude(at, e, resolution);
                }
                if (e == CSRTM::NO_DATA)
                    e = 0;
                // Scale and offset first, then thousandths: with the factor (1, 0) an elevation of
                // 1500 becomes 1.5. The flat mesh scales its x and y by the same 0.001.
                const float h = (factor.X * e + factor.Y) * 0.001f;
                if (plain) {
                    double x = longitude, y = latitude;
                    CCoordinate::ConvertCoordniteLnglat2MCT(x, y);
                    PutFloat(float(x * 0.001));
                    PutFloat(float(y * 0.001));
                    PutFloat(h);
                } else {
                    D3DXVECTOR3 v;
                    CMath::LnglatToXyz(CVec2Temp<double>(longitude, latitude), v, h);
                    // y and z change places here, while the flat branch writes x, y and height in
                    // order.
                    PutFloat(v.x);
                    PutFloat(v.z);
                    PutFloat(v.y);
                }
            }
        }
        EndChunk();
        BeginChunk(kAxes);
        for (float value : {1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f})
            PutFloat(value);
        EndChunk();
        // 8.
        BeginChunk(kTexCoords);
        PutU16(uint16_t(rows * n));
        for (int r = 0; r < rows; ++r) {
            const double latitude = lt.y - r * dy;
            for (int c = first; c <= last; ++c) {
                const double longitude = lt.x + c * dx;
                // Texture coordinates pair with vertices by position, so these loops must run in
                // the same order as those above. u is c / columns, which carries one image on
                // across all objects; v is -r / rows, 0 in the top row and negative below.
                PutFloat(float((longitude - lt.x) / width));
                PutFloat(float((latitude - lt.y) / height));
            }
        }
        EndChunk();
        // 9.
        const int faces = 2 * cells * (rows - 1);
        BeginChunk(kFaces);
        PutU16(uint16_t(faces));
        for (int r = 0; r < rows - 1; ++r) {
            for (int j = 0; j < cells; ++j) {
                // a is a cell's upper left vertex and b the one below it; the cell splits into the
                // triangles a, b, a + 1 and a + 1, b, b + 1, each followed by a zero word. With n
                // = 3 the first cell writes 0 3 1 0 and 1 3 4 0. Indices start from 0 in every
                // object.
                const int a = r * n + j, b = (r + 1) * n + j;
                for (int index : {a, b, a + 1, 0, a + 1, b, b + 1, 0})
                    PutU16(uint16_t(index));
            }
        }
        // Opened before the face chunk is closed, because the material list is nested in it,
        // behind the faces. It names every face of the object.
        BeginChunk(kFaceMaterial);
        PutString(kMaterialText);
        PutU16(uint16_t(faces));
        for (int f = 0; f < faces; ++f)
            PutU16(uint16_t(f));
        EndChunk();
        EndChunk(); // faces
        EndChunk(); // mesh
        EndChunk(); // object
    }
    EndChunk(); // editor
    EndChunk(); // main
    // 10.
    if (!WriteBuffer(path)) {
        AfxMessageBox(CString("无法写入文件: ") + path);
        return 0;
    }
    return 1;
}

// Four corners of a square with sides of 100 at z = 0, and two triangles, 0 1 2 and 0 2 3, that
// share a diagonal.
int CFile3ds::SavePlane(const char* path)
{
    m_buffer.clear();
    m_open.clear();
    WriteHead(win::Utf8ToCp936("墙1.bmp"));
    BeginChunk(kObject);
    PutString("plane02");
    BeginChunk(kMesh);
    BeginChunk(kVertices);
    PutU16(4);
    for (float value : {0.f, 0.f, 0.f, 100.f, 0.f, 0.f, 100.f, 100.f, 0.f, 0.f, 100.f, 0.f})
        PutFloat(value);
    EndChunk();
    BeginChunk(kAxes);
    for (float value : {1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f})
        PutFloat(value);
    EndChunk();
    BeginChunk(kTexCoords);
    PutU16(4);
    for (float value : {0.f, 0.f, 1.f, 0.f, 1.f, 1.f, 0.f, 1.f})
        PutFloat(value);
    EndChunk();
    BeginChunk(kFaces);
    PutU16(2);
    for (uint16_t index : {0, 1, 2, 0, 0, 2, 3, 0})
        PutU16(index);
    BeginChunk(kFaceMaterial);
    PutString(kMaterialText);
    PutU16(2);
    PutU16(0);
    PutU16(1);
    // Closes, from the inside out, the face material, faces, mesh and object chunks, then the
    // editor and main chunks left open by WriteHead.
    EndChunk();
    EndChunk();
    EndChunk();
    EndChunk();
    EndChunk();
    EndChunk();
    return WriteBuffer(path) ? 1 : 0;
}

// Walks with an explicit stack instead of recursion, so deep nesting costs heap and not call
// stack. An empty file counts as walked to its end and gives 1.
int CFile3ds::Load(const char* path)
{
    QFile file(QString::fromUtf8(path ? path : ""));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray bytes = file.readAll();
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const size_t size = size_t(bytes.size());

    // Each open chunk's end; a chunk is walked inside its parent's end.
    std::vector<size_t> ends{size};
    size_t at = 0;
    while (!ends.empty()) {
        if (at >= ends.back()) {
            at = ends.back();
            ends.pop_back();
            continue;
        }
        // One to five bytes left over in a parent cannot hold a chunk header and end the walk.
        if (ends.back() - at < 6)
            return 0;
        const uint16_t id = uint16_t(data[at] | data[at + 1] << 8);
        const uint32_t length = uint32_t(data[at + 2]) | uint32_t(data[at + 3]) << 8 | uint32_t(data[at + 4]) << 16 |
                                uint32_t(data[at + 5]) << 24;
        // A length of at least 6 makes every step move forward, and a child may not reach past its
        // parent, so no read leaves the data.
        if (length < 6 || length > ends.back() - at)
            return 0;
        const size_t end = at + length;
        size_t body = at + 6;
        bool enter = false;
        switch (id) {
        case kMain:
        case kEditor:
        case kMaterial:
        case kTextureMap:
        case kMesh:
            enter = true;
            break;
        // An object's name stands before its nested chunks and has to be skipped up to and
        // including its zero.
        case kObject:
            while (body < end && data[body] != 0)
                ++body;
            if (body >= end)
                return 0;
            ++body;
            enter = true;
            break;
        // The nested chunks follow the face array: with a count of 2 they start 2 + 16 bytes into
        // the body.
        case kFaces: {
            if (end - body < 2)
                return 0;
            const size_t count = size_t(data[body] | data[body + 1] << 8);
            if (end - body < 2 + 8 * count)
                return 0;
            body += 2 + 8 * count;
            enter = true;
            break;
        }
        default:
            break;
        }
        if (enter) {
            ends.push_back(end);
            at = body;
        } else {
            at = end;
        }
    }
    return 1;
}
