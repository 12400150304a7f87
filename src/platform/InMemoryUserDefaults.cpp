/*
 * Keeps preferences in a map from key to a variant of the four value types, with every access
 * under one mutex. Setters overwrite whatever value the key held; getters go through valueOf,
 * which answers only when the stored alternative has the requested type.
 */
#include "platform/InMemoryUserDefaults.h"

namespace tallywick {

template <typename T>
std::optional<T> InMemoryUserDefaults::valueOf(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    // A key holding another type reads as absent: after setInteger("k", 3), boolean("k") is
    // nullopt, while contains("k") is true.
    if (const T* value = std::get_if<T>(&it->second)) return *value;
    return std::nullopt;
}

bool InMemoryUserDefaults::contains(const std::string& key) const {
    std::lock_guard lock(mutex_);
    return values_.count(key) != 0;
}

std::optional<std::int64_t> InMemoryUserDefaults::integer(const std::string& key) const {
    return valueOf<std::int64_t>(key);
}

std::optional<bool> InMemoryUserDefaults::boolean(const std::string& key) const { return valueOf<bool>(key); }

std::optional<std::vector<std::string>> InMemoryUserDefaults::stringList(const std::string& key) const {
    return valueOf<std::vector<std::string>>(key);
}

std::optional<std::string> InMemoryUserDefaults::string(const std::string& key) const {
    return valueOf<std::string>(key);
}

void InMemoryUserDefaults::setInteger(const std::string& key, std::int64_t value) {
    std::lock_guard lock(mutex_);
    // Assignment replaces the variant wholesale, so a key holding a string becomes an integer
    // here.
    values_[key] = value;
}

void InMemoryUserDefaults::setBoolean(const std::string& key, bool value) {
    std::lock_guard lock(mutex_);
    values_[key] = value;
}

void InMemoryUserDefaults::setStringList(const std::string& key, const std::vector<std::string>& value) {
    std::lock_guard lock(mutex_);
    values_[key] = value;
}

void InMemoryUserDefaults::setString(const std::string& key, const std::string& value) {
    std::lock_guard lock(mutex_);
    values_[key] = value;
}

}  // namespace tallywick
