// Bitmap images: named images from the main bundle's Resources, images read from PNG files,
// and window renders. Immutable and shared (std::shared_ptr<Image>); a missing image is null.
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Platform/Kit/Color.h"
#include "Platform/Kit/Geometry.h"

namespace kit {

class Image {
 public:
  // Resources/<name>.png of the main bundle, or Resources/<name>@2x.png (half its pixel size in
  // points) on a double-density main screen when it exists. The same name answers the same
  // image object for the life of the process; null when there is no such resource.
  static std::shared_ptr<Image> imageNamed(const std::string& name);
  // A PNG (or any format the toolkit reads) at one pixel per point; null when unreadable.
  static std::shared_ptr<Image> imageWithContentsOfFile(const std::string& path);

  // The name given to imageNamed, empty for other images.
  const std::string& name() const { return name_; }
  // Size in points; pixels = points x scale.
  Size size() const;
  CGFloat scale() const { return scale_; }
  int pixelsWide() const;
  int pixelsHigh() const;
  // The colour of the pixel under a bottom-up point (in points), none outside the image.
  std::optional<Color> colorAt(Point p) const;
  // Writes the image as PNG; false when the file cannot be written.
  bool writePNG(const std::string& path) const;

  // Kit's backend object (opaque outside Kit).
  struct Impl;
  const Impl& impl() const { return *impl_; }
  Image(std::unique_ptr<Impl> impl, CGFloat scale, std::string name);
  ~Image();

 private:
  std::unique_ptr<Impl> impl_;
  CGFloat scale_;
  std::string name_;
};

}  // namespace kit
