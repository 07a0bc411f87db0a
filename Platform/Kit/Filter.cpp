/*
 * Keeps numeric inputs by key and derives a blur deviation from them; a name other than
 * CIGaussianBlur gives 0 whatever its inputs are, and an unset radius counts as 10.
 */
#include "Platform/Kit/Filter.h"

namespace kit {

namespace {
constexpr const char* kGaussianBlur = "CIGaussianBlur";
constexpr const char* kRadius = "inputRadius";
constexpr double kDefaultRadius = 10;
}  // namespace

std::shared_ptr<Filter> Filter::filterWithName(const std::string& name) {
  return std::make_shared<Filter>(name);
}

void Filter::setDefaults() {
  values_.clear();
  if (name_ == kGaussianBlur) values_[kRadius] = kDefaultRadius;
}

void Filter::setValue(const std::string& key, double value) {
  values_[key] = value;
}

std::optional<double> Filter::valueForKey(const std::string& key) const {
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

double Filter::blurRadius() const {
  if (name_ != kGaussianBlur) return 0;
  const double r = valueForKey(kRadius).value_or(kDefaultRadius);
  // NaN fails this comparison as well, so it gives 0 just as a negative radius does.
  return r > 0 ? r : 0;
}

}  // namespace kit
