// Turns a fuzzer's bytes into arguments, and checks shared by the harnesses.
//
// Doubles are taken eight bytes at a time and ints four, as raw bit
// patterns, so every value is reachable: NaNs, infinities, signed zeros,
// subnormals, INT_MIN and INT_MAX. Missing bytes read as zero.
#ifndef KESTRIUM_FUZZ_INPUT_H
#define KESTRIUM_FUZZ_INPUT_H

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../src/difftest/exports.h"
#include "../tests/native/scripted_host.h"

class FuzzInput {
public:
    FuzzInput(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}

    double real() { return take<double>(); }
    int integer() { return take<int>(); }

    // A number of draws: as read when below 1 (the entry then draws
    // nothing), otherwise 1 to 64, so that a run stays short.
    int draw_count()
    {
        const int raw = integer();
        return raw < 1 ? raw : 1 + raw % 64;
    }

    // The rest of the input as doubles: the variates the host will return.
    std::vector<double> rest()
    {
        std::vector<double> v;
        while (pos_ + sizeof(double) <= size_)
            v.push_back(real());
        return v;
    }

private:
    template <class T> T take()
    {
        unsigned char bytes[sizeof(T)] = {};
        for (std::size_t i = 0; i < sizeof(T) && pos_ < size_; ++i)
            bytes[i] = data_[pos_++];
        T value;
        std::memcpy(&value, bytes, sizeof value);
        return value;
    }

    const std::uint8_t *data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// An array of n doubles inside guard values, to catch stray writes.
class Fenced {
public:
    static constexpr std::size_t pad = 8;

    explicit Fenced(std::size_t n, double fill = 0.0) : n_(n), v_(n + 2 * pad)
    {
        for (std::size_t i = 0; i < v_.size(); ++i)
            v_[i] = guard(i);
        for (std::size_t i = 0; i < n; ++i)
            v_[pad + i] = fill;
    }

    double *data() { return v_.data() + pad; }
    double operator[](std::size_t i) const { return v_[pad + i]; }

    bool intact() const
    {
        for (std::size_t i = 0; i < v_.size(); ++i)
            if ((i < pad || i >= pad + n_) && !same_bits(v_[i], guard(i)))
                return false;
        return true;
    }

    static bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

private:
    static double guard(std::size_t i) { return -9876.5 - static_cast<double>(i); }

    std::size_t n_;
    std::vector<double> v_;
};

#define FUZZ_REQUIRE(cond)                                                       \
    do {                                                                         \
        if (!(cond)) {                                                           \
            std::fprintf(stderr, "%s:%d: requirement failed: %s\n", __FILE__,    \
                         __LINE__, #cond);                                       \
            std::abort();                                                        \
        }                                                                        \
    } while (0)

// Copies of input arrays, to check that the library leaves them as it found them.
inline bool unchanged(const double *a, const std::vector<double> &copy)
{
    return std::memcmp(a, copy.data(), copy.size() * sizeof(double)) == 0;
}

#endif
