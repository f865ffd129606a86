// Builds small JPEG streams byte by byte for the decoder tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

using Bytes = std::vector<uint8_t>;

inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A marker segment: FF, marker, 16-bit length (counting itself), payload.
inline Bytes segment(uint8_t marker, const Bytes& payload) {
    const size_t length = payload.size() + 2;
    Bytes out = {0xFF, marker, uint8_t(length >> 8), uint8_t(length)};
    return out + payload;
}

inline Bytes marker(uint8_t code) { return {0xFF, code}; }

struct FrameComponent {
    uint8_t id;
    uint8_t sampling;  // H << 4 | V
    uint8_t quant;
};

inline Bytes frame(uint8_t code, int width, int height, std::initializer_list<FrameComponent> components) {
    Bytes payload = {8, uint8_t(height >> 8), uint8_t(height), uint8_t(width >> 8), uint8_t(width),
                     uint8_t(components.size())};
    for (const FrameComponent& c : components) payload = payload + Bytes{c.id, c.sampling, c.quant};
    return segment(code, payload);
}

struct ScanComponent {
    uint8_t selector;
    uint8_t tables;  // DC << 4 | AC
};

inline Bytes scan(std::initializer_list<ScanComponent> components) {
    Bytes payload = {uint8_t(components.size())};
    for (const ScanComponent& c : components) payload = payload + Bytes{c.selector, c.tables};
    return segment(0xDA, payload + Bytes{0, 63, 0});
}

// One table's definition: class and number, code counts per length, values.
inline Bytes huffmanTable(uint8_t classAndNumber, const std::vector<int>& counts, const Bytes& values) {
    Bytes out = {classAndNumber};
    for (int length = 0; length < 16; length++)
        out.push_back(uint8_t(length < int(counts.size()) ? counts[size_t(length)] : 0));
    return out + values;
}

// Table t of 64 one-byte entries, all `value`.
inline Bytes flatQuant(uint8_t t, uint8_t value) { return segment(0xDB, Bytes{t} + Bytes(64, value)); }

// DC and AC tables 0 that each hold one code of length 1 ("0"): DC value
// `dcSize`, AC value 0x00 (end of block).
inline Bytes oneCodeTables(uint8_t dcSize) {
    return segment(0xC4, huffmanTable(0x00, {1}, {dcSize}) + huffmanTable(0x10, {1}, {0x00}));
}

// A whole grey 8 x 8 picture whose one block has the given entropy bytes.
inline Bytes greyPicture(uint8_t dcSize, const Bytes& entropy) {
    return marker(0xD8) + flatQuant(0, 1) + frame(0xC0, 8, 8, {{1, 0x11, 0}}) + oneCodeTables(dcSize) +
           scan({{1, 0x00}}) + entropy + marker(0xD9);
}
