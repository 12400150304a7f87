#pragma once

#include <functional>
#include <mutex>
#include <vector>

namespace tallywick {

// Callbacks to run after a change. notify() runs them outside the lock, so an observer may
// read the object that changed (or add and remove observers) without deadlocking.
class ObserverList {
public:
    using Token = int;

    Token add(std::function<void()> observer) {
        std::lock_guard lock(mutex_);
        observers_.push_back({++lastToken_, std::move(observer)});
        return lastToken_;
    }

    void remove(Token token) {
        std::lock_guard lock(mutex_);
        std::erase_if(observers_, [&](const Entry& e) { return e.token == token; });
    }

    void notify() const {
        std::vector<Entry> copy;
        {
            std::lock_guard lock(mutex_);
            copy = observers_;
        }
        for (const auto& entry : copy) entry.observer();
    }

private:
    struct Entry {
        Token token;
        std::function<void()> observer;
    };
    mutable std::mutex mutex_;
    std::vector<Entry> observers_;
    Token lastToken_ = 0;
};

}  // namespace tallywick
