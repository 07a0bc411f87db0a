// Image filters by name, with named inputs, as a layer's background filters take them: the
// filter named "CIGaussianBlur" blurs what lies behind the layer by a Gaussian whose deviation
// is its "inputRadius" in points (10 after setDefaults). Other names make a filter that changes
// nothing. Main thread only.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace kit {

class Filter {
 public:
  // A filter of that name with no inputs set yet (the defaults apply where an input is unset).
  static std::shared_ptr<Filter> filterWithName(const std::string& name);

  const std::string& name() const { return name_; }
  // Sets every input to its default.
  void setDefaults();
  void setValue(const std::string& key, double value);
  std::optional<double> valueForKey(const std::string& key) const;

  // The deviation of the Gaussian blur the filter applies, in points (0 for none).
  double blurRadius() const;

  explicit Filter(std::string name) : name_(std::move(name)) {}

 private:
  std::string name_;
  std::map<std::string, double> values_;
};

}  // namespace kit
