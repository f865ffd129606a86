// The marker codes of a JPEG file: the byte after a marker's 0xFF (any
// number of further 0xFF may come between).
#pragma once

namespace JpegMarker {

inline constexpr int SOF0 = 0xC0;  // frames: baseline,
inline constexpr int SOF1 = 0xC1;  // extended sequential,
inline constexpr int SOF2 = 0xC2;  // progressive,
inline constexpr int SOF3 = 0xC3;  // lossless,
inline constexpr int SOF5 = 0xC5;  // hierarchical (5 to 7),
inline constexpr int SOF6 = 0xC6;
inline constexpr int SOF7 = 0xC7;
inline constexpr int SOF9 = 0xC9;  // arithmetic coded (9 to 11, 13 to 15)
inline constexpr int SOF10 = 0xCA;
inline constexpr int SOF11 = 0xCB;
inline constexpr int SOF13 = 0xCD;
inline constexpr int SOF14 = 0xCE;
inline constexpr int SOF15 = 0xCF;
inline constexpr int FIRST_SOF = SOF0;
inline constexpr int LAST_SOF = SOF15;
inline constexpr int DHT = 0xC4;  // Huffman tables, within the frame markers' range
inline constexpr int DAC = 0xCC;  // arithmetic conditioning, likewise
inline constexpr int RST0 = 0xD0;  // restart markers 0 to 7
inline constexpr int RST7 = 0xD7;
inline constexpr int SOI = 0xD8;
inline constexpr int EOI = 0xD9;
inline constexpr int SOS = 0xDA;
inline constexpr int DQT = 0xDB;
inline constexpr int DRI = 0xDD;
inline constexpr int DHP = 0xDE;  // the hierarchical progression's own header
inline constexpr int APP14 = 0xEE;
// A 0xFF in entropy-coded data is followed by this byte.
inline constexpr int STUFFED = 0x00;

}  // namespace JpegMarker
