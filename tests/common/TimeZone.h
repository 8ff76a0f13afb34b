#pragma once

// Switches the process's local time zone for the life of the object and puts
// the old one (or its absence) back.

#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>

namespace kavus::test {

class ScopedZone {
public:
    explicit ScopedZone(const char* zone) {
        if (const char* old = ::getenv("TZ")) previous_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ScopedZone() {
        if (previous_) {
            ::setenv("TZ", previous_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    ScopedZone(const ScopedZone&) = delete;
    ScopedZone& operator=(const ScopedZone&) = delete;

private:
    std::optional<std::string> previous_;
};

}  // namespace kavus::test
