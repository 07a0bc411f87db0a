// Key codes of keyboard events: the platform's virtual key numbers of the US layout, whatever
// the keyboard's layout, so that code written against them (space 49, tab 48) holds here.
#pragma once

namespace kit::KeyCode {

inline constexpr unsigned short a = 0;
inline constexpr unsigned short c = 8;
inline constexpr unsigned short v = 9;
inline constexpr unsigned short q = 12;
inline constexpr unsigned short w = 13;
inline constexpr unsigned short returnKey = 36;
inline constexpr unsigned short tab = 48;
inline constexpr unsigned short space = 49;
inline constexpr unsigned short deleteBackward = 51;
inline constexpr unsigned short escape = 53;
inline constexpr unsigned short keypadEnter = 76;
inline constexpr unsigned short home = 115;
inline constexpr unsigned short f4 = 118;
inline constexpr unsigned short pageUp = 116;
inline constexpr unsigned short deleteForward = 117;
inline constexpr unsigned short end = 119;
inline constexpr unsigned short pageDown = 121;
inline constexpr unsigned short leftArrow = 123;
inline constexpr unsigned short rightArrow = 124;
inline constexpr unsigned short downArrow = 125;
inline constexpr unsigned short upArrow = 126;
// No key of the table (keys the platform has no number for).
inline constexpr unsigned short unknown = 0xFFFF;

}  // namespace kit::KeyCode
