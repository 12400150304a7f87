/*
 * Writes product descriptors, quota windows and usage detail items and groups to JSON and reads
 * them back. Enumerations travel as raw values through rawList, enumMember and enumList, messages
 * through toJson and messageFromJson, and absent optional numbers are left out and read back as
 * none. Every reading failure throws JsonDecodingError with a translated text naming the field.
 */
#include "model/UsageJson.h"

#include "model/JsonDecoding.h"
#include "model/Translation.h"

namespace tallywick {

using nlohmann::json;

namespace {

template <typename E>
json rawList(const std::vector<E>& values) {
    json list = json::array();
    for (E v : values) list.push_back(std::string(rawValue(v)));
    return list;
}

// The field and value are filled after translation, so the catalogue holds one text for every
// field.
std::string unknownValue(std::string_view key, const std::string& value) {
    return formatText(tr("field \"{field}\" holds a value that is not known: {value}"),
                      {{"field", key}, {"value", value}});
}

template <typename E>
E enumMember(const json& object, std::string_view key) {
    auto raw = jsondecode::requiredString(object, key);
    auto value = fromRawValue<E>(raw);
    // Only a raw value fromRawValue knows is accepted; any other string throws, quoting the field
    // and the value.
    if (!value) throw JsonDecodingError(unknownValue(key, raw));
    return *value;
}

template <typename E>
std::vector<E> enumList(const json& object, std::string_view key) {
    std::vector<E> result;
    const json* list = jsondecode::optionalArray(object, key);
    // When optionalArray gives no list the field is an error, not an empty list; an empty JSON
    // array does give an empty vector.
    if (!list) throw JsonDecodingError(formatText(tr("field \"{field}\" is missing"), {{"field", key}}));
    for (const auto& item : *list) {
        // The first item that is not a string fails the whole list; no partial list is returned.
        if (!item.is_string())
            throw JsonDecodingError(formatText(tr("field \"{field}\" should be {type}"),
                                               {{"field", key}, {"type", trc("JSON type", "a list of strings")}}));
        auto value = fromRawValue<E>(item.get<std::string>());
        if (!value) throw JsonDecodingError(unknownValue(key, item.get<std::string>()));
        result.push_back(*value);
    }
    return result;
}

// A message member: a plain string (every reading before messages) or a message object.
Message requiredMessage(const json& object, std::string_view key) {
    auto it = object.find(key);
    // Only absence is checked here; the form of the value is left to messageFromJson.
    if (it == object.end()) throw JsonDecodingError(formatText(tr("field \"{field}\" is missing"), {{"field", key}}));
    return messageFromJson(*it);
}

void putOptional(json& object, const char* key, const std::optional<std::int64_t>& value) {
    // An absent value writes no key, so optionalInt64 reads it back as none, while a present 0 is
    // still written.
    if (value) object[key] = *value;
}

}  // namespace

json toJson(const ProductDescriptor& value) {
    json object{{"id", rawValue(value.id)},
                {"displayName", value.displayName},
                {"vendorName", value.vendorName},
                {"shortName", value.shortName},
                {"systemImageName", value.systemImageName},
                {"supportedAuthMethods", rawList(value.supportedAuthMethods)},
                {"capabilities", rawList(value.capabilities)}};
    if (value.assetImageName) object["assetImageName"] = *value.assetImageName;
    return object;
}

json toJson(const QuotaWindow& value) {
    json object{{"kind", rawValue(value.kind)}, {"title", toJson(value.title)}, {"unit", rawValue(value.unit)}};
    // An empty key is left out, and quotaWindowFromJson reads a missing key back as empty, so the
    // two agree.
    if (!value.key.empty()) object["key"] = value.key;
    putOptional(object, "limit", value.limit);
    putOptional(object, "used", value.used);
    putOptional(object, "remaining", value.remaining);
    // formatInternetDateTime drops the fraction: a reset at 18:00:00.5 reads back as 18:00:00, so
    // the round trip need not compare equal.
    if (value.resetDate) object["resetDate"] = formatInternetDateTime(*value.resetDate);
    putOptional(object, "lengthMinutes", value.lengthMinutes);
    // Only true is written; a missing binding reads back as false.
    if (value.binding) object["binding"] = true;
    return object;
}

json toJson(const UsageDetailItem& value) {
    return json{{"title", toJson(value.title)}, {"value", toJson(value.value)}};
}

json toJson(const UsageDetailGroup& value) {
    json items = json::array();
    for (const auto& item : value.items) items.push_back(toJson(item));
    return json{{"title", toJson(value.title)}, {"items", items}};
}

ProductDescriptor productDescriptorFromJson(const json& object) {
    jsondecode::requireObject(object, "ProductDescriptor");
    ProductDescriptor d;
    d.id = enumMember<ProductID>(object, "id");
    d.displayName = jsondecode::requiredString(object, "displayName");
    d.vendorName = jsondecode::requiredString(object, "vendorName");
    d.shortName = jsondecode::requiredString(object, "shortName");
    d.systemImageName = jsondecode::requiredString(object, "systemImageName");
    d.assetImageName = jsondecode::optionalString(object, "assetImageName");
    d.supportedAuthMethods = enumList<AuthMethod>(object, "supportedAuthMethods");
    d.capabilities = enumList<ProviderCapability>(object, "capabilities");
    return d;
}

QuotaWindow quotaWindowFromJson(const json& object) {
    jsondecode::requireObject(object, "QuotaWindow");
    QuotaWindow w;
    w.kind = enumMember<QuotaWindowKind>(object, "kind");
    w.title = requiredMessage(object, "title");
    w.key = jsondecode::optionalString(object, "key").value_or("");
    w.limit = jsondecode::optionalInt64(object, "limit");
    w.used = jsondecode::optionalInt64(object, "used");
    w.remaining = jsondecode::optionalInt64(object, "remaining");
    w.unit = enumMember<MetricUnit>(object, "unit");
    if (auto reset = jsondecode::optionalString(object, "resetDate")) {
        // Any text parseInternetDateTime refuses, one beyond its date range included, fails
        // decoding instead of leaving the date empty.
        w.resetDate = parseInternetDateTime(*reset);
        if (!w.resetDate)
            throw JsonDecodingError(formatText(tr("field \"{field}\" is not a valid time: {value}"),
                                               {{"field", "resetDate"}, {"value", *reset}}));
    }
    w.lengthMinutes = jsondecode::optionalInt64(object, "lengthMinutes");
    w.binding = jsondecode::optionalBool(object, "binding").value_or(false);
    return w;
}

UsageDetailItem usageDetailItemFromJson(const json& object) {
    jsondecode::requireObject(object, "UsageDetailItem");
    return {requiredMessage(object, "title"), requiredMessage(object, "value")};
}

UsageDetailGroup usageDetailGroupFromJson(const json& object) {
    jsondecode::requireObject(object, "UsageDetailGroup");
    UsageDetailGroup g;
    g.title = requiredMessage(object, "title");
    const json* items = jsondecode::optionalArray(object, "items");
    if (!items) throw JsonDecodingError(formatText(tr("field \"{field}\" is missing"), {{"field", "items"}}));
    // Items are decoded in order; the first bad one throws and no group is returned.
    for (const auto& item : *items) g.items.push_back(usageDetailItemFromJson(item));
    return g;
}

}  // namespace tallywick
