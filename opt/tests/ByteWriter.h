#pragma once
// Builds expected file bytes by hand, field by field, in the archive layout
// (little-endian; strings as length-prefixed code page 936).

#include "win/Codepage.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class ByteWriter {
public:
    ByteWriter& u8(std::uint8_t v) { return raw(&v, 1); }
    ByteWriter& i32(std::int32_t v) { return raw(&v, 4); }
    ByteWriter& u32(std::uint32_t v) { return raw(&v, 4); }
    ByteWriter& f32(float v) { return raw(&v, 4); }
    ByteWriter& f64(double v) { return raw(&v, 8); }
    // An archive string of the UTF-8 text.
    ByteWriter& str(const std::string& utf8)
    {
        const std::string gbk = win::Utf8ToCp936(utf8);
        if (gbk.size() < 0xFF) {
            u8(std::uint8_t(gbk.size()));
        } else {
            u8(0xFF);
            const std::uint16_t n = std::uint16_t(gbk.size());
            raw(&n, 2);
        }
        return raw(gbk.data(), gbk.size());
    }
    // A font value: face, alignment, colour, format flags, size.
    ByteWriter& font(const std::string& face, std::int32_t align, std::uint32_t argb, std::int32_t flags,
                     std::int32_t size)
    {
        return str(face).i32(align).u32(argb).i32(flags).i32(size);
    }
    ByteWriter& raw(const void* p, size_t n)
    {
        const auto* b = static_cast<const unsigned char*>(p);
        m_bytes.insert(m_bytes.end(), b, b + n);
        return *this;
    }
    const std::vector<unsigned char>& bytes() const { return m_bytes; }

private:
    std::vector<unsigned char> m_bytes;
};
