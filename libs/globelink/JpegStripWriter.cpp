/*
 * Compresses RGB rows into an open file through libjpeg and turns the library's errors into false
 * returns. The calls go Start, WriteLines as often as needed, then Finish; the flags in State
 * enforce this, and one object makes one picture, since a second Start is refused once the first
 * has created the compressor. An error inside libjpeg jumps back to the setjmp of the method that
 * made the call, which keeps the message and sets failed.
 */
#include "globelink/JpegStripWriter.h"

#include <csetjmp>
#include <cstddef>

#include <jpeglib.h>

// libjpeg reports errors by calling error_exit, which must not return: it
// jumps back to the call that failed. Only libjpeg's own C frames lie between.
struct CJpegStripWriter::State {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX] = {};
    bool created = false;
    bool started = false;
    bool failed = false;

    // Start stores the State in client_data, which is how this static callback finds the message
    // buffer and the jump target.
    static void OnError(j_common_ptr common)
    {
        auto* state = static_cast<State*>(common->client_data);
        (*common->err->format_message)(common, state->message);
        std::longjmp(state->jump, 1);
    }
    static void OnMessage(j_common_ptr, int) {}
};

CJpegStripWriter::CJpegStripWriter() : m_state(std::make_unique<State>()) {}

CJpegStripWriter::~CJpegStripWriter()
{
    if (m_state->created)
        jpeg_destroy_compress(&m_state->info);
}

bool CJpegStripWriter::Start(std::FILE* file, int width, int height, int quality)
{
    State& s = *m_state;
    if (s.created || !file || width <= 0 || height <= 0 || width > MAX_SIDE || height > MAX_SIDE) {
        m_error = "bad size";
        s.failed = true;
        return false;
    }
    // The error handler has to be in place before jpeg_create_compress, as creating can fail too.
    s.info.err = jpeg_std_error(&s.errors);
    s.errors.error_exit = &State::OnError;
    s.errors.emit_message = &State::OnMessage;
    s.info.client_data = &s;
    if (setjmp(s.jump)) {
        m_error = s.message;
        s.failed = true;
        return false;
    }
    jpeg_create_compress(&s.info);
    s.created = true;
    jpeg_stdio_dest(&s.info, file);
    s.info.image_width = JDIMENSION(width);
    s.info.image_height = JDIMENSION(height);
    s.info.input_components = 3;
    s.info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&s.info);
    jpeg_set_quality(&s.info, quality, TRUE);
    // An optimising pass would keep every coefficient of the picture.
    s.info.optimize_coding = FALSE;
    jpeg_start_compress(&s.info, TRUE);
    s.started = true;
    return true;
}

bool CJpegStripWriter::WriteLines(const unsigned char* rgb, int count, long stride)
{
    State& s = *m_state;
    if (s.failed || !s.started)
        return false;
    // A jump target is valid only while the function that set it is running, so it is set anew
    // here instead of reusing the one from Start.
    if (setjmp(s.jump)) {
        m_error = s.message;
        s.failed = true;
        return false;
    }
    for (int y = 0; y < count; ++y) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb + std::ptrdiff_t(y) * stride);
        if (jpeg_write_scanlines(&s.info, &row, 1) != 1) {
            m_error = "short write";
            s.failed = true;
            return false;
        }
    }
    return true;
}

bool CJpegStripWriter::Finish()
{
    State& s = *m_state;
    if (s.failed || !s.started)
        return false;
    if (setjmp(s.jump)) {
        m_error = s.message;
        s.failed = true;
        return false;
    }
    // libjpeg raises an error here if fewer than image_height lines were written, so an incomplete
    // picture ends in false.
    jpeg_finish_compress(&s.info);
    s.started = false;
    return true;
}
