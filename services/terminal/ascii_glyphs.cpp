#include "services/terminal/ascii_glyphs.h"

namespace vaq {
namespace {

// Codes 0 to 31: smileys, suits, notes, arrows.
constexpr char kAsciiLow[] = " @@*****#o#mfdd*><|!PS_|^v><L-^v";
static_assert(sizeof kAsciiLow == 33);

// Codes 128 to 255: letters lose their accents, lines become | - = and
// corners +, blocks and shades # . :
constexpr char kAsciiHigh[] =
    "CueaaaaceeeiiiAA"   // 0x80
    "EaAooouuyOUcLYPf"   // 0x90
    "aiounNao?--%%!<>"   // 0xA0
    ".:#|++++++|+++++"   // 0xB0
    "++++-++++++++=++"   // 0xC0
    "+++++++++++#####"   // 0xD0
    "aBGpSsutFTOd8fen"   // 0xE0
    "=+><()/~o..vn2# ";  // 0xF0
static_assert(sizeof kAsciiHigh == 129);

}  // namespace

char Cp437ToAscii(std::uint8_t code) {
  if (code < 32) return kAsciiLow[code];
  if (code == 127) return '^';
  if (code < 128) return static_cast<char>(code);
  return kAsciiHigh[code - 128];
}

}  // namespace vaq
