/*
 * Feeds a document from a file or from memory through libxml2's SAX2 callbacks into a CXmlHandler.
 * Read peeks at the first chunk for the declared encoding, rewinds the source and calls RunPass,
 * where the parser pulls bytes through Fill and the callbacks share one Pass. When that pass fails
 * on the encoding and the declaration does not rule it out, Read rewinds, tells the handler to
 * Restart and runs a second pass as GB18030. An XML_PROBLEM carries the reason back to the caller.
 */
#include "transfile/XmlStream.h"

#include <libxml/parser.h>
#include <libxml/SAX2.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <cctype>
#include <climits>
#include <filesystem>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr size_t kChunk = 256 * 1024;

// The bytes of a document, a piece at a time.
class Source {
public:
    virtual ~Source() = default;
    // Up to kChunk bytes into out; 0 at the end, -1 on a read error.
    virtual long Next(const char*& out) = 0;
    // Up to length bytes into out, as libxml2 asks for them; -1 on an error.
    virtual int Fill(char* out, int length) = 0;
    // Back to the first byte: Read needs this after peeking with Next, and again before a second
    // pass.
    virtual bool Rewind() = 0;
};

class FileSource : public Source {
public:
    explicit FileSource(FILE* file) : m_file(file), m_buffer(new char[kChunk]) {}
    ~FileSource() override { std::fclose(m_file); }
    long Next(const char*& out) override
    {
        const size_t n = std::fread(m_buffer.get(), 1, kChunk, m_file);
        out = m_buffer.get();
        if (n == 0 && std::ferror(m_file))
            return -1;
        return long(n);
    }
    int Fill(char* out, int length) override
    {
        const size_t n = std::fread(out, 1, size_t(length), m_file);
        // A short read that hit an error still hands over its bytes; ferror stays set, so the next
        // call that gets nothing reports -1.
        return n == 0 && std::ferror(m_file) ? -1 : int(n);
    }
    bool Rewind() override { return std::fseek(m_file, 0, SEEK_SET) == 0; }

private:
    FILE* m_file;
    std::unique_ptr<char[]> m_buffer;
};

class TextSource : public Source {
public:
    // Only views the text: the caller's buffer has to live until the read is over.
    explicit TextSource(std::string_view text) : m_text(text) {}
    long Next(const char*& out) override
    {
        const size_t n = std::min(kChunk, m_text.size() - m_at);
        out = m_text.data() + m_at;
        m_at += n;
        return long(n);
    }
    int Fill(char* out, int length) override
    {
        const size_t n = std::min(size_t(length), m_text.size() - m_at);
        std::memcpy(out, m_text.data() + m_at, n);
        m_at += n;
        return int(n);
    }
    bool Rewind() override
    {
        m_at = 0;
        return true;
    }

private:
    std::string_view m_text;
    size_t m_at = 0;
};

// The encoding the XML declaration names, lower case; empty without one.
std::string DeclaredEncoding(std::string_view head)
{
    // Works on the raw bytes before the parser sees them. A declaration with encoding="GB2312"
    // gives gb2312; either kind of quote will do, but the closing one has to match the opening
    // one. If the declaration's end is not found, 200 bytes from its start are searched.
    size_t at = 0;
    if (head.substr(0, 3) == "\xEF\xBB\xBF")
        at = 3;
    while (at < head.size() && std::isspace(static_cast<unsigned char>(head[at])))
        ++at;
    if (head.substr(at, 5) != "<?xml")
        return std::string();
    const size_t end = head.find("?>", at);
    std::string decl(head.substr(at, end == std::string_view::npos ? 200 : end - at));
    for (char& c : decl)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    const size_t enc = decl.find("encoding");
    if (enc == std::string::npos)
        return std::string();
    const size_t q = decl.find_first_of("\"'", enc);
    if (q == std::string::npos)
        return std::string();
    const size_t close = decl.find(decl[q], q + 1);
    return decl.substr(q + 1, close == std::string::npos ? std::string::npos : close - q - 1);
}

bool IsCp936Name(const std::string& name)
{
    return name == "gbk" || name == "gb2312" || name == "gb18030" || name == "cp936" || name == "x-gbk";
}

bool IsEncodingError(int code)
{
    return code == XML_ERR_INVALID_CHAR || code == XML_ERR_INVALID_ENCODING || code == XML_ERR_UNKNOWN_ENCODING
        || code == XML_ERR_UNSUPPORTED_ENCODING;
}

// State of one pass, kept on RunPass's stack. The SAX callbacks reach it through the context's
// _private, FillFromSource through its own context argument. The vector of attributes is reused
// from tag to tag, and its views are good only during the Start call.
struct Pass {
    CXmlHandler* handler;
    Source* source = nullptr;
    bool readError = false;
    std::string text;
    std::vector<XML_ATTRIBUTE> attributes;
    bool tooLong = false;
    xmlParserCtxtPtr ctxt = nullptr;
};

Pass* PassOf(void* ctx) { return static_cast<Pass*>(static_cast<xmlParserCtxtPtr>(ctx)->_private); }

std::string_view View(const xmlChar* s) { return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view(); }

void OnStart(void* ctx, const xmlChar* local, const xmlChar*, const xmlChar* uri, int, const xmlChar**, int count, int,
             const xmlChar** attributes)
{
    Pass* pass = PassOf(ctx);
    pass->attributes.clear();
    for (int i = 0; i < count; ++i) {
        // libxml2 passes five pointers for each attribute: local name, prefix, URI, value start
        // and value end. The value has no terminating zero, so its length is a[4] - a[3].
        const xmlChar** a = attributes + 5 * i;
        pass->attributes.push_back(
            {View(a[0]), std::string_view(reinterpret_cast<const char*>(a[3]), size_t(a[4] - a[3]))});
    }
    // Text before a child element is dropped here: for an element a that holds x, then a child b
    // with y, then z, End gets y for b and z for a.
    pass->text.clear();
    pass->handler->Start(View(local), View(uri), pass->attributes);
    if (pass->handler->Stopped())
        xmlStopParser(pass->ctxt);
}

void OnEnd(void* ctx, const xmlChar* local, const xmlChar*, const xmlChar* uri)
{
    Pass* pass = PassOf(ctx);
    pass->handler->End(View(local), View(uri), pass->text);
    pass->text.clear();
    if (pass->handler->Stopped())
        xmlStopParser(pass->ctxt);
}

void OnText(void* ctx, const xmlChar* text, int length)
{
    Pass* pass = PassOf(ctx);
    // The parser may deliver one run of text in several calls, and CDATA comes here too, so the
    // pieces add up. The limit, 256 MiB or 268435456 bytes, is tested before the append, so the
    // text does not grow past it.
    if (pass->text.size() + size_t(length) > kXmlMaxText) {
        pass->tooLong = true;
        xmlStopParser(pass->ctxt);
        return;
    }
    pass->text.append(reinterpret_cast<const char*>(text), size_t(length));
}

int FillFromSource(void* context, char* buffer, int length)
{
    Pass* pass = static_cast<Pass*>(context);
    const int n = pass->source->Fill(buffer, length);
    // Marks the failure so that RunPass can report a read error instead of the syntax error that
    // cut-off input would give.
    if (n < 0)
        pass->readError = true;
    return n;
}

// External entities and DTDs are never fetched, from the network or a file.
xmlParserInputPtr NoEntity(void*, const xmlChar*, const xmlChar*) { return nullptr; }
void NoSubset(void*, const xmlChar*, const xmlChar*, const xmlChar*) {}
// libxml2 2.9 loads an external entity that a document refers to through the
// process's one loader, whatever the parser's own hooks say: it refuses all.
xmlParserInputPtr RefuseExternal(const char*, const char*, xmlParserCtxtPtr) { return nullptr; }
// The loader is one setting for the whole process, so other users of libxml2 in it meet the
// refusal as well. The function-local static is initialized once even when several threads arrive
// together.
void SetUp()
{
    static const bool once = [] {
        xmlInitParser(); // once, before readers on several threads
        xmlSetExternalEntityLoader(RefuseExternal);
        return true;
    }();
    (void)once;
}
void Quiet(void*, xmlErrorPtr) {}

std::string WhatFor(int code)
{
    switch (code) {
    case XML_ERR_ENTITY_LOOP:
    case XML_ERR_ENTITY_PE_INTERNAL:
        return "实体展开过多（实体炸弹），已拒绝";
    case XML_ERR_INVALID_CHAR:
    case XML_ERR_INVALID_ENCODING:
    case XML_ERR_UNKNOWN_ENCODING:
    case XML_ERR_UNSUPPORTED_ENCODING:
        return "文字编码错误或含有无效字符";
    case XML_ERR_UNDECLARED_ENTITY:
    case XML_WAR_UNDECLARED_ENTITY:
        return "引用了未定义的实体";
    case XML_ERR_DOCUMENT_EMPTY:
        return "文件中没有 XML 内容";
    case XML_ERR_DOCUMENT_END:
    case XML_ERR_TAG_NOT_FINISHED:
        return "文档不完整，或结束后还有多余内容";
    default:
        return "XML 格式错误";
    }
}

// One pass over the source; true when the document was read to its end.
bool RunPass(Source& source, const char* name, bool gb18030, CXmlHandler& handler, XML_PROBLEM& problem)
{
    xmlSAXHandler sax;
    std::memset(&sax, 0, sizeof sax);
    // Fills in the default SAX2 handlers and marks the struct as version 2, without which
    // startElementNs and endElementNs would not be called. It writes over the struct, so the hooks
    // below have to be set after it.
    xmlSAXVersion(&sax, 2);
    sax.startElementNs = OnStart;
    sax.endElementNs = OnEnd;
    sax.characters = OnText;
    sax.cdataBlock = OnText;
    sax.ignorableWhitespace = OnText;
    sax.resolveEntity = NoEntity;
    sax.externalSubset = NoSubset;
    sax.serror = Quiet;
    sax.warning = nullptr;
    sax.error = nullptr;
    sax.fatalError = nullptr;

    SetUp();
    Pass pass;
    pass.handler = &handler;
    pass.source = &source;
    // Pulled by the parser a piece at a time: faster than pushing pieces,
    // which makes it look ahead for each tag's end.
    xmlParserCtxtPtr ctxt = xmlCreateIOParserCtxt(&sax, nullptr, FillFromSource, nullptr, &pass, XML_CHAR_ENCODING_NONE);
    if (!ctxt) {
        problem.what = "内存不足";
        return false;
    }
    if (name)
        ctxt->input->filename = reinterpret_cast<char*>(xmlStrdup(reinterpret_cast<const xmlChar*>(name)));
    pass.ctxt = ctxt;
    ctxt->_private = &pass;
    // Entities are replaced by their text (internal ones only: nothing is
    // loaded); no XML_PARSE_HUGE, so libxml2's expansion limits hold.
    xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_NOENT | XML_PARSE_NOWARNING | XML_PARSE_NOERROR
                                | (gb18030 ? XML_PARSE_IGNORE_ENC : 0));
    ctxt->loadsubset = 0;
    ctxt->validate = 0;
    // The text may declare utf-8 on a second pass, so the declaration is ignored and the decoder
    // set by hand. GB18030 contains GBK and GB2312, so one decoder serves the names in
    // IsCp936Name.
    if (gb18030)
        xmlSwitchToEncoding(ctxt, xmlFindCharEncodingHandler("GB18030"));

    xmlParseDocument(ctxt);
    // A handler that stopped by itself counts as success, although the rest of the document was
    // not parsed.
    bool ok = handler.Stopped() || (!pass.readError && !pass.tooLong && ctxt->wellFormed);
    if (pass.readError)
        problem.what = "读取文件出错";
    // A read error has its text already and leaves the code at 0, so Read does not try another
    // encoding for it.
    if (!ok && problem.what.empty()) {
        const xmlError* error = xmlCtxtGetLastError(ctxt);
        problem.code = error ? error->code : 0;
        problem.line = error && error->line > 0 ? error->line : xmlSAX2GetLineNumber(ctxt);
        problem.what = pass.tooLong ? "一个元素的文字过长" : WhatFor(problem.code);
        if (pass.tooLong)
            problem.line = xmlSAX2GetLineNumber(ctxt);
    }
    // The default handlers still create a document, which holds the declared entities, and
    // xmlFreeParserCtxt does not free it.
    if (ctxt->myDoc)
        xmlFreeDoc(ctxt->myDoc);
    ctxt->myDoc = nullptr;
    xmlFreeParserCtxt(ctxt);
    return ok;
}

bool Read(Source& source, const char* name, CXmlHandler& handler, XML_PROBLEM& problem)
{
    const char* head = nullptr;
    const long n = source.Next(head);
    if (n < 0 || !source.Rewind()) {
        problem.what = "读取文件出错";
        return false;
    }
    const std::string declared = DeclaredEncoding(std::string_view(head, size_t(n)));
    const bool cp936 = IsCp936Name(declared);
    problem = XML_PROBLEM();
    if (RunPass(source, name, cp936, handler, problem))
        return true;
    // Not UTF-8 although it claims to be or says nothing: code page 936, as
    // Chinese Windows programs write it.
    if (cp936 || !IsEncodingError(problem.code) || !(declared.empty() || declared == "utf-8" || declared == "utf8"))
        return false;
    if (!source.Rewind())
        return false;
    // The first pass may have delivered elements before it met the bad byte; without Restart the
    // handler would have them twice.
    handler.Restart();
    XML_PROBLEM second;
    if (RunPass(source, name, true, handler, second)) {
        problem = XML_PROBLEM();
        return true;
    }
    problem = second;
    return false;
}

} // namespace

std::string XML_PROBLEM::Text(const char* path) const
{
    std::string out = path ? path : "";
    if (line > 0)
        out += " 第 " + std::to_string(line) + " 行";
    out += "：" + what;
    return out;
}

bool ReadXmlFile(const char* path, CXmlHandler& handler, XML_PROBLEM& problem)
{
    problem = XML_PROBLEM();
    std::error_code error;
    FILE* file = path && std::filesystem::is_regular_file(path, error) ? std::fopen(path, "rb") : nullptr;
    if (!file) {
        problem.what = "无法打开文件";
        return false;
    }
    // As large as the readers before this one took: items cost memory.
    if (std::filesystem::file_size(path, error) >= size_t(INT_MAX)) {
        // FileSource does not own the file yet, so it is closed by hand. file_size gives the
        // largest value when it fails, so that case ends here too.
        std::fclose(file);
        problem.what = "文件过大";
        return false;
    }
    FileSource source(file);
    return Read(source, path, handler, problem);
}

bool ReadXmlText(std::string_view text, CXmlHandler& handler, XML_PROBLEM& problem)
{
    TextSource source(text);
    return Read(source, nullptr, handler, problem);
}
