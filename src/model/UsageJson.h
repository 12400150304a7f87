#pragma once

#include <nlohmann/json.hpp>

#include "model/UsageSnapshot.h"

namespace tallywick {

// JSON objects whose keys are exactly the field names; enumerations as raw values, dates as
// RFC 3339 UTC text, absent optionals left out. Reading fails with a TallywickError naming
// the key on a missing required field, a wrong type or an unknown raw value.
nlohmann::json toJson(const ProductDescriptor& value);
nlohmann::json toJson(const QuotaWindow& value);
nlohmann::json toJson(const UsageDetailItem& value);
nlohmann::json toJson(const UsageDetailGroup& value);

ProductDescriptor productDescriptorFromJson(const nlohmann::json& json);
QuotaWindow quotaWindowFromJson(const nlohmann::json& json);
UsageDetailItem usageDetailItemFromJson(const nlohmann::json& json);
UsageDetailGroup usageDetailGroupFromJson(const nlohmann::json& json);

}  // namespace tallywick
