// A growing byte buffer for the tools that write binary files: little- and
// big-endian integers, fixed-width text fields, padding, and patches of
// fields whose values are known only later (sizes, file offsets); and the
// writing of the finished bytes to a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class ByteBuffer {
public:
    void u8(std::uint8_t value) { bytes_.push_back(value); }
    void s8(std::int8_t value) { u8(static_cast<std::uint8_t>(value)); }

    void u16le(std::uint16_t value)
    {
        u8(static_cast<std::uint8_t>(value));
        u8(static_cast<std::uint8_t>(value >> 8));
    }

    void u32le(std::uint32_t value)
    {
        u16le(static_cast<std::uint16_t>(value));
        u16le(static_cast<std::uint16_t>(value >> 16));
    }

    void u16be(std::uint16_t value)
    {
        u8(static_cast<std::uint8_t>(value >> 8));
        u8(static_cast<std::uint8_t>(value));
    }

    // Text in a fixed-width field, padded with `pad`.
    void text(std::string_view value, std::size_t width, std::uint8_t pad = 0)
    {
        if (value.size() > width)
            throw std::length_error("text does not fit its field: " + std::string(value));
        bytes_.insert(bytes_.end(), value.begin(), value.end());
        bytes_.insert(bytes_.end(), width - value.size(), pad);
    }

    void zeros(std::size_t count) { bytes_.insert(bytes_.end(), count, 0); }

    void alignTo(std::size_t boundary) { zeros((boundary - size() % boundary) % boundary); }

    void append(const std::vector<std::uint8_t>& more)
    {
        bytes_.insert(bytes_.end(), more.begin(), more.end());
    }

    void patchU8(std::size_t at, std::uint8_t value) { bytes_.at(at) = value; }

    void patchU16le(std::size_t at, std::uint16_t value)
    {
        patchU8(at, static_cast<std::uint8_t>(value));
        patchU8(at + 1, static_cast<std::uint8_t>(value >> 8));
    }

    std::size_t size() const { return bytes_.size(); }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

// Writes `bytes` as the whole file at `path`; throws when any of it, the last
// buffered part included, cannot be written.
inline void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    file.close();
    if (!file)
        throw std::runtime_error("cannot write " + path.string());
}
