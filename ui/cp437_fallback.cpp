#include "ui/cp437_fallback.h"

#include <array>
#include <string_view>

namespace paxlnk {
namespace {

// Which way the lines of a box-drawing glyph (0xB3 to 0xDA) run from its centre.
enum Arms : std::uint8_t { Up = 1, Down = 2, Left = 4, Right = 8 };
constexpr std::uint8_t kFirstBoxCode = 0xB3, kLastBoxCode = 0xDA;
constexpr std::array<std::uint8_t, kLastBoxCode - kFirstBoxCode + 1> kBoxArms = {
    Up | Down,                 // B3 │
    Up | Down | Left,          // B4 ┤
    Up | Down | Left,          // B5 ╡
    Up | Down | Left,          // B6 ╢
    Down | Left,               // B7 ╖
    Down | Left,               // B8 ╕
    Up | Down | Left,          // B9 ╣
    Up | Down,                 // BA ║
    Down | Left,               // BB ╗
    Up | Left,                 // BC ╝
    Up | Left,                 // BD ╜
    Up | Left,                 // BE ╛
    Down | Left,               // BF ┐
    Up | Right,                // C0 └
    Up | Left | Right,         // C1 ┴
    Down | Left | Right,       // C2 ┬
    Up | Down | Right,         // C3 ├
    Left | Right,              // C4 ─
    Up | Down | Left | Right,  // C5 ┼
    Up | Down | Right,         // C6 ╞
    Up | Down | Right,         // C7 ╟
    Up | Right,                // C8 ╚
    Down | Right,              // C9 ╔
    Up | Left | Right,         // CA ╩
    Down | Left | Right,       // CB ╦
    Up | Down | Right,         // CC ╠
    Left | Right,              // CD ═
    Up | Down | Left | Right,  // CE ╬
    Up | Left | Right,         // CF ╧
    Up | Left | Right,         // D0 ╨
    Down | Left | Right,       // D1 ╤
    Down | Left | Right,       // D2 ╥
    Up | Right,                // D3 ╙
    Up | Right,                // D4 ╘
    Down | Right,              // D5 ╒
    Down | Right,              // D6 ╓
    Up | Down | Left | Right,  // D7 ╫
    Up | Down | Left | Right,  // D8 ╪
    Up | Left,                 // D9 ┘
    Down | Right,              // DA ┌
};

bool isBoxCode(std::uint8_t code) {
  return code >= kFirstBoxCode && code <= kLastBoxCode;
}

// The DEC special graphics byte for a glyph whose lines run `arms`.
char decLine(std::uint8_t arms) {
  switch (arms) {
    case Up | Down:
      return 'x';  // │
    case Left | Right:
      return 'q';  // ─
    case Down | Right:
      return 'l';  // ┌
    case Down | Left:
      return 'k';  // ┐
    case Up | Right:
      return 'm';  // └
    case Up | Left:
      return 'j';  // ┘
    case Up | Down | Left:
      return 'u';  // ┤
    case Up | Down | Right:
      return 't';  // ├
    case Down | Left | Right:
      return 'w';  // ┬
    case Up | Left | Right:
      return 'v';  // ┴
    default:
      return 'n';  // ┼
  }
}

char asciiLine(std::uint8_t arms) {
  if (arms == (Up | Down)) return '|';
  if (arms == (Left | Right)) return '-';
  return '+';
}

// ASCII look-alikes of the glyphs outside printable ASCII and the box lines, 32 per row.
constexpr std::string_view kLowGlyphs = " oo*****#o#mfdd*><|!PS-|^v><L-^v";  // 00-1F ☺ ... ▼
constexpr std::string_view kHighGlyphs =
    "CueaaaaceeeiiiAAEaAooouuyOUcLYPf"          // 80-9F Ç ü é ... ₧ ƒ
    "aiounNao?--%%!<>:##"                       // A0-B2 á í ó ... « » ░ ▒ ▓
    "                                        "  // B3-DA: the box lines, from kBoxArms
    "#####"                                     // DB-DF █ ▄ ▌ ▐ ▀
    "aBGpSsutFTOd8pen"                          // E0-EF α ß Γ ... ∩
    "=+><||/~o..vn2# ";                         // F0-FF ≡ ± ≥ ... ■ and the no-break space
static_assert(kLowGlyphs.size() == 32 && kHighGlyphs.size() == 128);

// The glyphs besides the box lines that the DEC set has.
char decSymbol(std::uint8_t code) {
  switch (code) {
    case 0x04:
      return '`';  // ◆
    case 0x9C:
      return '}';  // £
    case 0xB1:
      return 'a';  // ▒
    case 0xE3:
      return '{';  // π
    case 0xF1:
      return 'g';  // ±
    case 0xF2:
      return 'z';  // ≥
    case 0xF3:
      return 'y';  // ≤
    case 0xF8:
      return 'f';  // °
    case 0xF9:     // ∙
    case 0xFA:
      return '~';  // ·
    default:
      return 0;
  }
}

}  // namespace

char asciiGlyph(std::uint8_t code) {
  if (code < 0x20) return kLowGlyphs[code];
  if (code < 0x7F) return static_cast<char>(code);
  if (code == 0x7F) return '^';  // ⌂
  if (isBoxCode(code)) return asciiLine(kBoxArms[code - kFirstBoxCode]);
  return kHighGlyphs[code - 0x80];
}

FallbackGlyph decGraphicsGlyph(std::uint8_t code) {
  if (isBoxCode(code)) return {decLine(kBoxArms[code - kFirstBoxCode]), true};
  if (const char symbol = decSymbol(code); symbol != 0) return {symbol, true};
  return {asciiGlyph(code), false};
}

}  // namespace paxlnk
