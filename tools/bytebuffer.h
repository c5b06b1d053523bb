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
    void U8(std::uint8_t value) { bytes_.push_back(value); }
    void S8(std::int8_t value) { U8(static_cast<std::uint8_t>(value)); }

    void U16le(std::uint16_t value)
    {
        U8(static_cast<std::uint8_t>(value));
        U8(static_cast<std::uint8_t>(value >> 8));
    }

    void U32le(std::uint32_t value)
    {
        U16le(static_cast<std::uint16_t>(value));
        U16le(static_cast<std::uint16_t>(value >> 16));
    }

    void U16be(std::uint16_t value)
    {
        U8(static_cast<std::uint8_t>(value >> 8));
        U8(static_cast<std::uint8_t>(value));
    }

    // Text in a fixed-width field, padded with `pad`.
    void Text(std::string_view value, std::size_t width, std::uint8_t pad = 0)
    {
        if (value.size() > width)
            throw std::length_error("text does not fit its field: " + std::string(value));
        bytes_.insert(bytes_.end(), value.begin(), value.end());
        bytes_.insert(bytes_.end(), width - value.size(), pad);
    }

    void Zeros(std::size_t count) { bytes_.insert(bytes_.end(), count, 0); }

    void AlignTo(std::size_t boundary) { Zeros((boundary - Size() % boundary) % boundary); }

    void Append(const std::vector<std::uint8_t>& more)
    {
        bytes_.insert(bytes_.end(), more.begin(), more.end());
    }

    void PatchU8(std::size_t at, std::uint8_t value) { bytes_.at(at) = value; }

    void PatchU16le(std::size_t at, std::uint16_t value)
    {
        PatchU8(at, static_cast<std::uint8_t>(value));
        PatchU8(at + 1, static_cast<std::uint8_t>(value >> 8));
    }

    std::size_t Size() const { return bytes_.size(); }
    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

// Writes `bytes` as the whole file at `path`; throws when any of it, the last
// buffered part included, cannot be written.
inline void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    file.close();
    if (!file)
        throw std::runtime_error("cannot write " + path.string());
}
