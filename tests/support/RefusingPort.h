#pragma once

namespace tallywick::test {

// A port on 127.0.0.1 that refuses connections: bound, never listening, and held for the
// object's lifetime so nothing else can take it.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    int port() const { return port_; }

private:
    int socket_ = -1;
    int port_ = 0;
};

}  // namespace tallywick::test
