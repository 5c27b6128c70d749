// A random-access iterator over every step-th double of a contiguous run, so
// that standard algorithms work on one strided view of a vector in place.
//
// A position is kept as the run's first element and an element offset from
// it rather than as a bare address: the end of a strided range may lie up
// to step - 1 elements past the vector, where no pointer may be formed; the
// end is only compared against, never dereferenced.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace kavra {

class StrideIterator {
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = double;
    using difference_type = std::ptrdiff_t;
    using pointer = double*;
    using reference = double&;

    StrideIterator() = default;
    StrideIterator(double* base, int64_t offset, int64_t step) : base_(base), offset_(offset), step_(step) {}

    reference operator*() const { return base_[offset_]; }
    pointer operator->() const { return base_ + offset_; }
    reference operator[](difference_type n) const { return base_[offset_ + n * step_]; }

    StrideIterator& operator++() {
        offset_ += step_;
        return *this;
    }
    StrideIterator operator++(int) {
        StrideIterator before = *this;
        offset_ += step_;
        return before;
    }
    StrideIterator& operator--() {
        offset_ -= step_;
        return *this;
    }
    StrideIterator operator--(int) {
        StrideIterator before = *this;
        offset_ -= step_;
        return before;
    }
    StrideIterator& operator+=(difference_type n) {
        offset_ += n * step_;
        return *this;
    }
    StrideIterator& operator-=(difference_type n) {
        offset_ -= n * step_;
        return *this;
    }
    friend StrideIterator operator+(StrideIterator it, difference_type n) { return it += n; }
    friend StrideIterator operator+(difference_type n, StrideIterator it) { return it += n; }
    friend StrideIterator operator-(StrideIterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const StrideIterator& a, const StrideIterator& b) {
        return (a.offset_ - b.offset_) / a.step_;
    }

    friend bool operator==(const StrideIterator& a, const StrideIterator& b) { return a.offset_ == b.offset_; }
    friend bool operator!=(const StrideIterator& a, const StrideIterator& b) { return a.offset_ != b.offset_; }
    friend bool operator<(const StrideIterator& a, const StrideIterator& b) { return a.offset_ < b.offset_; }
    friend bool operator>(const StrideIterator& a, const StrideIterator& b) { return a.offset_ > b.offset_; }
    friend bool operator<=(const StrideIterator& a, const StrideIterator& b) { return a.offset_ <= b.offset_; }
    friend bool operator>=(const StrideIterator& a, const StrideIterator& b) { return a.offset_ >= b.offset_; }

private:
    double* base_ = nullptr;
    int64_t offset_ = 0;
    int64_t step_ = 1;
};

// The strided range of n doubles with a step of at least 1: elements 0,
// step, 2 step, ... below n, ceil(n / step) of them.
struct StridedRange {
    StrideIterator begin;
    StrideIterator end;
    uint64_t count;
};

inline StridedRange stridedRange(double* data, uint64_t n, int64_t step) {
    const uint64_t count = n == 0 ? 0 : (n - 1) / uint64_t(step) + 1;
    const StrideIterator begin(data, 0, step);
    return StridedRange{begin, begin + std::ptrdiff_t(count), count};
}

} // namespace kavra
