#include "Platform/Kit/Internal/KeyMap.h"

#include <Qt>

#include "Platform/Kit/KeyCode.h"

namespace kit {

namespace {

// One row of the table. The text must be a string literal and never null, because
// charactersForKeyCode turns it into a std::string.
struct KeyEntry {
  int qtKey;
  unsigned short code;
  const char* characters;
};

// US-layout virtual key numbers.
constexpr KeyEntry kKeys[] = {
    {Qt::Key_A, 0, "a"},
    {Qt::Key_S, 1, "s"},
    {Qt::Key_D, 2, "d"},
    {Qt::Key_F, 3, "f"},
    {Qt::Key_H, 4, "h"},
    {Qt::Key_G, 5, "g"},
    {Qt::Key_Z, 6, "z"},
    {Qt::Key_X, 7, "x"},
    {Qt::Key_C, 8, "c"},
    {Qt::Key_V, 9, "v"},
    {Qt::Key_B, 11, "b"},
    {Qt::Key_Q, 12, "q"},
    {Qt::Key_W, 13, "w"},
    {Qt::Key_E, 14, "e"},
    {Qt::Key_R, 15, "r"},
    {Qt::Key_Y, 16, "y"},
    {Qt::Key_T, 17, "t"},
    {Qt::Key_1, 18, "1"},
    {Qt::Key_2, 19, "2"},
    {Qt::Key_3, 20, "3"},
    {Qt::Key_4, 21, "4"},
    {Qt::Key_6, 22, "6"},
    {Qt::Key_5, 23, "5"},
    {Qt::Key_Equal, 24, "="},
    {Qt::Key_9, 25, "9"},
    {Qt::Key_7, 26, "7"},
    {Qt::Key_Minus, 27, "-"},
    {Qt::Key_8, 28, "8"},
    {Qt::Key_0, 29, "0"},
    {Qt::Key_BracketRight, 30, "]"},
    {Qt::Key_O, 31, "o"},
    {Qt::Key_U, 32, "u"},
    {Qt::Key_BracketLeft, 33, "["},
    {Qt::Key_I, 34, "i"},
    {Qt::Key_P, 35, "p"},
    {Qt::Key_Return, KeyCode::returnKey, "\r"},
    {Qt::Key_L, 37, "l"},
    {Qt::Key_J, 38, "j"},
    {Qt::Key_Apostrophe, 39, "'"},
    {Qt::Key_K, 40, "k"},
    {Qt::Key_Semicolon, 41, ";"},
    {Qt::Key_Backslash, 42, "\\"},
    {Qt::Key_Comma, 43, ","},
    {Qt::Key_Slash, 44, "/"},
    {Qt::Key_N, 45, "n"},
    {Qt::Key_M, 46, "m"},
    {Qt::Key_Period, 47, "."},
    {Qt::Key_Tab, KeyCode::tab, "\t"},
    {Qt::Key_Backtab, KeyCode::tab, "\t"},
    {Qt::Key_Space, KeyCode::space, " "},
    {Qt::Key_QuoteLeft, 50, "`"},
    {Qt::Key_Backspace, KeyCode::deleteBackward, "\x7f"},
    {Qt::Key_Escape, KeyCode::escape, "\x1b"},
    {Qt::Key_Enter, KeyCode::keypadEnter, "\x03"},
    {Qt::Key_Home, KeyCode::home, ""},
    {Qt::Key_F4, KeyCode::f4, ""},
    {Qt::Key_PageUp, KeyCode::pageUp, ""},
    {Qt::Key_Delete, KeyCode::deleteForward, ""},
    {Qt::Key_End, KeyCode::end, ""},
    {Qt::Key_PageDown, KeyCode::pageDown, ""},
    {Qt::Key_Left, KeyCode::leftArrow, ""},
    {Qt::Key_Right, KeyCode::rightArrow, ""},
    {Qt::Key_Down, KeyCode::downArrow, ""},
    {Qt::Key_Up, KeyCode::upArrow, ""},
};

}  // namespace

// Tab and Backtab both give KeyCode::tab, so a caller that must tell them apart needs the shift
// modifier as well.
unsigned short keyCodeForQtKey(int qtKey) {
  for (const KeyEntry& k : kKeys)
    if (k.qtKey == qtKey) return k.code;
  // A key without a row is not an error; it gives KeyCode::unknown.
  return KeyCode::unknown;
}

// Goes the other way, from code to text: 11 gives "b", in lower case since no modifier is
// considered.
std::string charactersForKeyCode(unsigned short keyCode) {
  for (const KeyEntry& k : kKeys)
    if (k.code == keyCode) return k.characters;
  // A code without a row gives the same empty text as a row that types nothing, such as the
  // arrows, so the result cannot tell the two apart.
  return "";
}

}  // namespace kit
