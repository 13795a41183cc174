/*
 * Streams an OSM file through libxml2 and builds ways and labels from it. ReadOsmFile opens and
 * checks the file, then lets a CPass collect nodes, way references and names in Run, with a
 * second, fresh CPass if the first fails on the encoding. Ways hold only node ids while reading;
 * Resolve turns them into positions once the whole file has been read, so nodes may come after the
 * ways that use them. A pass records why it ended in its STOP, SOURCE and XML_ERROR, from which
 * ReadOsmFile picks the message.
 */
#include "transfile/OsmReader.h"

#include "transfile/TrackText.h"

#include <libxml/globals.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlreader.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <string_view>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Longer names are cut (at a character boundary): a label is not a text store.
constexpr size_t kMaxName = 512;

struct NODE {
    int64_t id;
    CVec2Temp<double> position;
};

// The range is half open: first is included, last is not. Indices are kept instead of pointers
// because the reference table moves as it grows.
struct WAY {
    size_t first, last; // its references in the reference table
    std::string name;
};

// Which limit ended a pass. NONE does not mean success: XML and read errors are recorded
// elsewhere.
enum class STOP { NONE, NODES, WAY_NODES, ITEMS };

// The file read through a descriptor of our own: the path never reaches
// libxml2's URI handling, and the bytes are counted against the limit.
struct SOURCE {
    int fd = -1;
    uint64_t read = 0;
    uint64_t limit = 0;
    bool tooLarge = false;
    bool failed = false;
};

// Read callback for libxml2: the number of bytes, 0 at the end of the file, -1 to make the parse
// fail. The flags in SOURCE tell ReadOsmFile which kind of failure it was, since the parser just
// sees -1.
int ReadSource(void* context, char* buffer, int length)
{
    auto* source = static_cast<SOURCE*>(context);
    for (;;) {
        const ssize_t n = ::read(source->fd, buffer, size_t(length));
        // A signal arrived before any data; the read is simply repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            source->failed = true;
            return -1;
        }
        source->read += uint64_t(n);
        // Counted here as well as by the size check before parsing, because the file can grow
        // while it is being read.
        if (source->read > source->limit) {
            source->tooLarge = true;
            return -1;
        }
        return int(n);
    }
}

// Freeing the reader calls this, but the descriptor belongs to ReadOsmFile, which may rewind it
// for a second pass. Closing it here would break that pass.
int CloseSource(void*) { return 0; }

struct ReaderFree {
    void operator()(xmlTextReaderPtr reader) const { xmlFreeTextReader(reader); }
};

// The first real error of a pass; code 0 means none so far.
struct XML_ERROR {
    int code = 0;
    int line = 0;
};

void OnXmlError(void* context, xmlErrorPtr error)
{
    auto* first = static_cast<XML_ERROR*>(context);
    // Warnings are passed over, and later errors too, as they are often just consequences of the
    // first one.
    if (error && error->level >= XML_ERR_ERROR && first->code == 0) {
        // An error without a code is stored as -1, so that it still counts as the first.
        first->code = error->code ? error->code : -1;
        first->line = error->line;
    }
}

void Quiet(void*, const char*, ...) {}

// libxml2 reports encoding and I/O failures on its generic channel (standard
// error); for one read in this thread they go nowhere, the structured
// handler has what counts.
class CQuietGenericErrors {
public:
    // The handler in force is saved here and put back by the destructor, so other users of libxml2
    // in the thread get their own handler back on every way out of the function.
    CQuietGenericErrors() : m_function(xmlGenericError), m_context(xmlGenericErrorContext)
    {
        xmlSetGenericErrorFunc(nullptr, Quiet);
    }
    ~CQuietGenericErrors() { xmlSetGenericErrorFunc(m_context, m_function); }
    // A copy would restore the handler a second time, perhaps over one set since.
    CQuietGenericErrors(const CQuietGenericErrors&) = delete;
    CQuietGenericErrors& operator=(const CQuietGenericErrors&) = delete;

private:
    xmlGenericErrorFunc m_function;
    void* m_context;
};

// A null string becomes an empty view, since building a view from a null pointer is undefined. No
// text is copied.
std::string_view View(const xmlChar* text)
{
    return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

bool ReadId(std::string_view text, int64_t& id)
{
    const char* end = text.data() + text.size();
    const auto [at, ec] = std::from_chars(text.data(), end, id);
    // The whole text must be the number: "12x" and "12 " are refused, while a negative id is
    // accepted.
    return ec == std::errc() && at == end;
}

std::string CutName(std::string_view name)
{
    if (name.size() <= kMaxName)
        return std::string(name);
    size_t size = kMaxName;
    // Steps back while the first byte cut off is a UTF-8 continuation byte. If a three-byte
    // character fills bytes 511 to 513, the size drops from 512 to 511 and the whole character
    // goes.
    while (size > 0 && (static_cast<unsigned char>(name[size]) & 0xC0) == 0x80)
        --size;
    return std::string(name.substr(0, size));
}

// One pass over the file with the encoding given (null: as the file says).
class CPass {
public:
    explicit CPass(const OSM_LIMITS& limits) : m_limits(limits) {}

    // False on an XML or read error, or past a limit (see Stop, Source, Error).
    bool Run(int fd, const char* encoding)
    {
        // The descriptor must stand at the start of the file; the pass reads on from wherever it
        // is.
        m_source.fd = fd;
        m_source.limit = m_limits.bytes;
        // The reader keeps a pointer to m_source, and below to m_error, so the pass must not move
        // while it runs. NONET keeps the parser from fetching anything over the network.
        const std::unique_ptr<xmlTextReader, ReaderFree> reader(
            xmlReaderForIO(ReadSource, CloseSource, &m_source, nullptr, encoding, XML_PARSE_NONET | XML_PARSE_COMPACT));
        if (!reader)
            return false;
        m_reader = reader.get();
        xmlTextReaderSetStructuredErrorHandler(m_reader, OnXmlError, &m_error);
        int result;
        // The reader returns 1 for a node, 0 at a proper end and a negative value on error, hence
        // the final test for 0.
        while ((result = xmlTextReaderRead(m_reader)) == 1) {
            const int type = xmlTextReaderNodeType(m_reader);
            if (type == XML_READER_TYPE_ELEMENT)
                Element();
            else if (type == XML_READER_TYPE_END_ELEMENT && m_kind != KIND::NONE
                     && xmlTextReaderDepth(m_reader) == m_depth)
                Finish();
            if (m_stop != STOP::NONE)
                return false;
        }
        m_reader = nullptr;
        return result == 0;
    }

    // The positions of the references, the ways and labels into data.
    void Resolve(OSM_DATA& data)
    {
        // Stable, so nodes with the same id stay in file order and the one just before the upper
        // bound is the last given.
        std::stable_sort(m_nodes.begin(), m_nodes.end(), [](const NODE& a, const NODE& b) { return a.id < b.id; });
        const auto find = [this](int64_t id) -> const NODE* {
            // A node given twice: its last form counts.
            auto it = std::upper_bound(m_nodes.begin(), m_nodes.end(), id,
                                       [](int64_t value, const NODE& node) { return value < node.id; });
            return it != m_nodes.begin() && (--it)->id == id ? &*it : nullptr;
        };
        data.ways.reserve(m_ways.size());
        for (WAY& way : m_ways) {
            OSM_WAY out;
            int64_t firstRef = 0, lastRef = 0;
            for (size_t i = way.first; i < way.last; ++i) {
                const NODE* node = find(m_refs[i]);
                if (!node)
                    continue;
                if (out.vertices.empty())
                    firstRef = m_refs[i];
                lastRef = m_refs[i];
                out.vertices.push_back(node->position);
            }
            if (out.vertices.size() < 2)
                continue;
            // Refs 1 2 3 1 give four vertices, so the repeat is dropped and a closed triangle
            // remains. Refs 1 2 1 have only three and stay an open line.
            if (firstRef == lastRef && out.vertices.size() >= 4) {
                out.vertices.pop_back();
                out.closed = true;
            }
            // The names are moved out here and the labels below, so a pass can be resolved only
            // once.
            out.name = std::move(way.name);
            data.ways.push_back(std::move(out));
        }
        data.labels = std::move(m_labels);
    }

    STOP Stop() const { return m_stop; }
    const SOURCE& Source() const { return m_source; }
    const XML_ERROR& Error() const { return m_error; }

private:
    // NONE is outside any object, including directly inside the root element. OTHER is a relation,
    // whose content is passed over until its end tag.
    enum class KIND { NONE, NODE, WAY, OTHER };

    std::string_view Name() const { return View(xmlTextReaderConstName(m_reader)); }

    // Calls f(name, value) for every attribute of the current element.
    template <class F>
    void Attributes(F&& f)
    {
        if (xmlTextReaderMoveToFirstAttribute(m_reader) != 1)
            return;
        do
            f(View(xmlTextReaderConstName(m_reader)), View(xmlTextReaderConstValue(m_reader)));
        while (xmlTextReaderMoveToNextAttribute(m_reader) == 1);
        // Puts the reader back from the last attribute onto the element itself.
        xmlTextReaderMoveToElement(m_reader);
    }

    // With no object open, an element may start one; with one open, only its direct children
    // matter.
    void Element()
    {
        const std::string_view name = Name();
        const int depth = xmlTextReaderDepth(m_reader);
        // An empty element such as <node ... /> brings no end event, so it has to be finished
        // right after its start.
        const bool empty = xmlTextReaderIsEmptyElement(m_reader) == 1;
        if (m_kind == KIND::NONE) {
            if (name == "node")
                StartNode();
            else if (name == "way")
                StartWay();
            else if (name == "relation")
                m_kind = KIND::OTHER;
            else
                return;
            m_depth = depth;
            if (empty)
                Finish();
            return;
        }
        if (depth != m_depth + 1)
            return;
        if (name == "tag" && (m_kind == KIND::NODE || m_kind == KIND::WAY)) {
            // Both are gathered first because k and v may come in either order.
            std::string_view key, value;
            Attributes([&](std::string_view n, std::string_view v) {
                if (n == "k")
                    key = v;
                else if (n == "v")
                    value = v;
            });
            // Only the exact key counts, so "name:en" is ignored. With several name tags the last
            // one wins.
            if (key == "name")
                m_name = CutName(value);
        } else if (name == "nd" && m_kind == KIND::WAY) {
            int64_t ref = 0;
            bool found = false;
            Attributes([&](std::string_view n, std::string_view v) {
                if (n == "ref")
                    found = ReadId(v, ref);
            });
            if (!found)
                return;
            // Tested before adding: exactly the limit is accepted and the next reference stops the
            // pass. References of a way deleted later count while it is open.
            if (m_refs.size() >= m_limits.wayNodes) {
                m_stop = STOP::WAY_NODES;
                return;
            }
            m_refs.push_back(ref);
        }
    }

    bool Deleted(std::string_view n, std::string_view v) const
    {
        return (n == "action" && v == "delete") || (n == "visible" && v == "false");
    }

    void StartNode()
    {
        m_kind = KIND::NODE;
        m_name.clear();
        m_deleted = false;
        // An id, a latitude and a longitude must each be present and readable; without one of them
        // the node is dropped in Finish.
        bool hasId = false, hasLat = false, hasLon = false;
        double lat = 0, lon = 0;
        Attributes([&](std::string_view n, std::string_view v) {
            if (n == "id")
                hasId = ReadId(v, m_id);
            else if (n == "lat")
                hasLat = ReadNumber(v, lat);
            else if (n == "lon")
                hasLon = ReadNumber(v, lon);
            else if (Deleted(n, v))
                m_deleted = true;
        });
        m_placed = hasId && hasLat && hasLon && std::isfinite(lat) && std::isfinite(lon) && std::fabs(lat) <= 90
            && std::fabs(lon) <= 180;
        // Longitude is x and latitude is y, the reverse of the usual spoken order.
        m_position = CVec2Temp<double>(lon, lat);
    }

    void StartWay()
    {
        m_kind = KIND::WAY;
        m_name.clear();
        m_deleted = false;
        // The references that follow belong to this way; Finish uses the mark to measure them or
        // to take them back.
        m_wayFirst = m_refs.size();
        Attributes([&](std::string_view n, std::string_view v) {
            if (Deleted(n, v))
                m_deleted = true;
        });
    }

    // Stores the open object, or drops it, and returns to the state outside any object. The early
    // returns skip that reset, but m_stop is then set and Run ends at once.
    void Finish()
    {
        if (m_kind == KIND::NODE && m_placed && !m_deleted) {
            if (m_nodes.size() >= m_limits.nodes) {
                m_stop = STOP::NODES;
                return;
            }
            m_nodes.push_back({m_id, m_position});
            // A named node goes into both tables: it is a label and may be a vertex of a way as
            // well.
            if (!m_name.empty()) {
                if (!CountItem())
                    return;
                m_labels.push_back({std::move(m_name), m_position});
            }
        } else if (m_kind == KIND::WAY) {
            if (m_deleted)
                m_refs.resize(m_wayFirst);
            else if (m_refs.size() - m_wayFirst >= 2) {
                if (!CountItem())
                    return;
                m_ways.push_back({m_wayFirst, m_refs.size(), std::move(m_name)});
            } else {
                m_refs.resize(m_wayFirst);
            }
        }
        m_kind = KIND::NONE;
        m_name.clear();
    }

    // Ways and labels share this one count. A way counts before Resolve, so one dropped there for
    // missing nodes has still used its place.
    bool CountItem()
    {
        if (++m_items > m_limits.items) {
            m_stop = STOP::ITEMS;
            return false;
        }
        return true;
    }

    // Held by reference, so the caller's limits must outlive the pass.
    const OSM_LIMITS& m_limits;
    SOURCE m_source;
    XML_ERROR m_error;
    xmlTextReaderPtr m_reader = nullptr;
    STOP m_stop = STOP::NONE;

    KIND m_kind = KIND::NONE;
    int m_depth = 0;
    std::string m_name;
    bool m_deleted = false;
    int64_t m_id = 0;
    bool m_placed = false;
    CVec2Temp<double> m_position;
    size_t m_wayFirst = 0;

    std::vector<NODE> m_nodes;
    std::vector<int64_t> m_refs;
    std::vector<WAY> m_ways;
    std::vector<OSM_LABEL> m_labels;
    size_t m_items = 0;
};

} // namespace

bool ReadOsmFile(const char* path, OSM_DATA& data, CString& error, const OSM_LIMITS& limits)
{
    data = OSM_DATA();
    error.Empty();
    const char* const shown = path ? path : "";
    struct stat st {};
    // Not blocking: a named pipe must not hold the program until someone writes.
    const int fd = path && *path ? ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK) : -1;
    // The type is checked on the open descriptor, not the path, so it describes the very file that
    // will be read. Directories, pipes and devices are refused.
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0)
            ::close(fd);
        error.Format("无法打开文件：%s", shown);
        return false;
    }
    // Rounded up to whole megabytes: a limit of 1.5 MB is shown as 2, and a small one is not shown
    // as 0.
    const auto tooLarge = [&] {
        error.Format("OSM文件大于 %llu MB，未导入：%s", static_cast<unsigned long long>((limits.bytes + (1u << 20) - 1) >> 20),
                     shown);
    };
    if (uint64_t(st.st_size) > limits.bytes) {
        ::close(fd);
        tooLarge();
        return false;
    }
    // UTF-8 unless the declaration says otherwise; a file that is not valid
    // in its encoding is taken for code page 936, as the other XML importers do.
    const CQuietGenericErrors quiet;
    std::unique_ptr<CPass> pass;
    bool read = false;
    for (const char* encoding : {static_cast<const char*>(nullptr), "GB18030"}) {
        // The first pass has moved the file position, so the second must start again from the
        // beginning.
        if (encoding && ::lseek(fd, 0, SEEK_SET) != 0)
            break;
        // A fresh pass each time, so nothing collected under the wrong encoding, nor its error, is
        // carried over.
        pass = std::make_unique<CPass>(limits);
        read = pass->Run(fd, encoding);
        if (read)
            break;
        const int code = pass->Error().code;
        // Only an encoding error is worth the second try; a limit, a failed read or malformed XML
        // ends it here. The last pass is kept, since the messages below come from it.
        if (pass->Stop() != STOP::NONE || pass->Source().tooLarge || pass->Source().failed
            || (code != XML_ERR_INVALID_CHAR && code != XML_ERR_INVALID_ENCODING))
            break;
    }
    ::close(fd);
    // Limits and read failures come before the general format message, because those also make Run
    // return false and can leave an XML error behind.
    switch (pass->Stop()) {
    case STOP::NODES:
        error.Format("OSM文件的节点多于 %zu 个，未导入：%s", limits.nodes, shown);
        return false;
    case STOP::WAY_NODES:
        error.Format("OSM文件中路线的节点引用多于 %zu 个，未导入：%s", limits.wayNodes, shown);
        return false;
    case STOP::ITEMS:
        error.Format("OSM文件中的路线和地名多于 %zu 个，未导入：%s", limits.items, shown);
        return false;
    case STOP::NONE:
        break;
    }
    if (pass->Source().tooLarge) {
        tooLarge();
        return false;
    }
    if (pass->Source().failed) {
        error.Format("无法读取文件：%s", shown);
        return false;
    }
    if (!read) {
        if (pass->Error().line > 0)
            error.Format("OSM文件第 %d 行格式错误，未导入：%s", pass->Error().line, shown);
        else
            error.Format("OSM文件格式错误，未导入：%s", shown);
        return false;
    }
    pass->Resolve(data);
    return true;
}
