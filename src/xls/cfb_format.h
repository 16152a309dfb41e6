#pragma once
// The fixed values of the compound file format ([MS-CFB]) shared by its reader and writer.
#include <cstdint>

namespace kpi::xls::cfb {

constexpr char Signature[8] = {'\xD0', '\xCF', '\x11', '\xE0', '\xA1', '\xB1', '\x1A', '\xE1'};
constexpr int HeaderSize = 512;
constexpr int HeaderDifatEntries = 109;
constexpr int EntrySize = 128;
constexpr int MiniSectorSize = 64;
constexpr int MiniStreamCutoff = 4096;  // streams shorter than this live in the mini stream
constexpr int MaxNameLength = 31;       // UTF-16 code units, without the terminating zero

// Sector numbers with a meaning of their own.
constexpr std::uint32_t MaxRegularSector = 0xFFFFFFFA;
constexpr std::uint32_t DifatSector = 0xFFFFFFFC;
constexpr std::uint32_t FatSector = 0xFFFFFFFD;
constexpr std::uint32_t EndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t FreeSector = 0xFFFFFFFF;
constexpr std::uint32_t NoStream = 0xFFFFFFFF;  // no sibling or child entry

// Directory entry types.
constexpr int UnusedEntry = 0;
constexpr int StorageEntry = 1;
constexpr int StreamEntry = 2;
constexpr int RootEntry = 5;

// Header fields, byte offsets.
namespace header {
constexpr int MinorVersion = 24;
constexpr int MajorVersion = 26;
constexpr int ByteOrder = 28;
constexpr int SectorShift = 30;
constexpr int MiniSectorShift = 32;
constexpr int DirectorySectorCount = 40;
constexpr int FatSectorCount = 44;
constexpr int FirstDirectorySector = 48;
constexpr int MiniStreamCutoffSize = 56;
constexpr int FirstMiniFatSector = 60;
constexpr int MiniFatSectorCount = 64;
constexpr int FirstDifatSector = 68;
constexpr int DifatSectorCount = 72;
constexpr int Difat = 76;
}  // namespace header

// Directory entry fields, byte offsets.
namespace entry {
constexpr int NameLength = 64;
constexpr int Type = 66;
constexpr int Colour = 67;
constexpr int Left = 68;
constexpr int Right = 72;
constexpr int Child = 76;
constexpr int Clsid = 80;
constexpr int StateBits = 96;
constexpr int Created = 100;
constexpr int Modified = 108;
constexpr int StartSector = 116;
constexpr int Size = 120;
}  // namespace entry

constexpr int Red = 0;
constexpr int Black = 1;

}  // namespace kpi::xls::cfb
