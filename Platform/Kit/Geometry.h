// Geometry of the window layer: points, sizes and rectangles in points, bottom-up.
//
// Every coordinate in Kit's API has its origin at the bottom left and y growing upwards, in
// views, windows and on the screen alike (screen origin: the bottom left of the primary screen).
// Conversion to the toolkit's top-down pixels happens only inside Kit's backend.
#pragma once

#include <cstddef>
#include <string>

namespace kit {

using CGFloat = double;

struct Point {
  CGFloat x = 0;
  CGFloat y = 0;
  bool operator==(const Point&) const = default;
  Point operator+(const Point& o) const { return {x + o.x, y + o.y}; }
  Point operator-(const Point& o) const { return {x - o.x, y - o.y}; }
};

struct Size {
  CGFloat width = 0;
  CGFloat height = 0;
  bool operator==(const Size&) const = default;
};

struct Rect {
  Point origin;
  Size size;

  Rect() = default;
  Rect(Point o, Size s) : origin(o), size(s) {}
  Rect(CGFloat x, CGFloat y, CGFloat w, CGFloat h) : origin{x, y}, size{w, h} {}
  bool operator==(const Rect&) const = default;

  CGFloat x() const { return origin.x; }
  CGFloat y() const { return origin.y; }
  CGFloat width() const { return size.width; }
  CGFloat height() const { return size.height; }
  CGFloat minX() const { return origin.x; }
  CGFloat minY() const { return origin.y; }
  CGFloat maxX() const { return origin.x + size.width; }
  CGFloat maxY() const { return origin.y + size.height; }
  CGFloat midX() const { return origin.x + size.width / 2; }
  CGFloat midY() const { return origin.y + size.height / 2; }

  // No area (zero or negative width or height).
  bool isEmpty() const { return size.width <= 0 || size.height <= 0; }
  // Exactly the zero rectangle (0, 0, 0, 0).
  bool isZero() const { return *this == Rect(); }
  // Half-open on both axes: minX <= x < maxX and minY <= y < maxY.
  bool contains(Point p) const;
  bool contains(const Rect& r) const;
  bool intersects(const Rect& r) const;
  // The common part; the zero rectangle when the two do not overlap.
  Rect intersection(const Rect& r) const;
  // The smallest rectangle holding both; an empty operand does not count.
  Rect unionWith(const Rect& r) const;
  // Shrinks by dx on the left and right and dy at the bottom and top (negative values grow).
  Rect insetBy(CGFloat dx, CGFloat dy) const;
  Rect offsetBy(CGFloat dx, CGFloat dy) const;
  // Outward to whole points.
  Rect integral() const;
};

// A range of a text, in bytes of its UTF-8 form.
struct Range {
  std::size_t location = 0;
  std::size_t length = 0;
  bool operator==(const Range&) const = default;
  std::size_t end() const { return location + length; }
  bool contains(std::size_t index) const { return index >= location && index < end(); }
};

std::string toString(const Point& p);
std::string toString(const Size& s);
std::string toString(const Rect& r);

}  // namespace kit
