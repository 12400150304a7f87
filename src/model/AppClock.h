#pragma once

#include "model/Time.h"

namespace tallywick {

// Where "now" comes from; tests inject a fixed instant.
class AppClock {
public:
    virtual ~AppClock() = default;
    virtual TimePoint now() const = 0;
};

class SystemClock final : public AppClock {
public:
    TimePoint now() const override { return std::chrono::system_clock::now(); }
};

class FixedClock final : public AppClock {
public:
    explicit FixedClock(TimePoint now) : now_(now) {}
    TimePoint now() const override { return now_; }

private:
    TimePoint now_;
};

}  // namespace tallywick
