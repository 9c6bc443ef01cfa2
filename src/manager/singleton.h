#pragma once

// One process-wide T, created on first use (thread-safe function-local static, no Qt parent) and
// destroyed by the runtime at process exit.
template <typename T>
class Singleton {
public:
    static T& instance() {
        static T object;
        return object;
    }
    virtual ~Singleton() = default;

protected:
    Singleton() = default;
    Singleton(const Singleton&) = delete;
    Singleton& operator=(const Singleton&) = delete;
};
