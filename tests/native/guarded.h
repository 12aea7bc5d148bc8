// Arrays with guard values on both sides, to catch writes out of bounds.
#ifndef KESTRIUM_TESTS_GUARDED_H
#define KESTRIUM_TESTS_GUARDED_H

#include <cstddef>
#include <cstring>
#include <vector>

class Guarded {
public:
    static constexpr double guard = -12345.678;
    static constexpr std::size_t pad = 4;

    explicit Guarded(std::size_t n, double fill = guard) : n_(n), v_(n + 2 * pad, guard)
    {
        for (std::size_t i = 0; i < n; ++i)
            v_[pad + i] = fill;
    }

    double *data() { return v_.data() + pad; }
    double operator[](std::size_t i) const { return v_[pad + i]; }
    std::size_t size() const { return n_; }

    // True when every guard still holds its value, bit for bit.
    bool guards_intact() const
    {
        for (std::size_t i = 0; i < v_.size(); ++i) {
            if (i >= pad && i < pad + n_)
                continue;
            if (std::memcmp(&v_[i], &guard, sizeof guard) != 0)
                return false;
        }
        return true;
    }

private:
    std::size_t n_;
    std::vector<double> v_;
};

#endif
