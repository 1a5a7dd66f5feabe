// Rows of a picture as a set of spans: what changed between two frames, or
// what a frame buffer still lacks.
#pragma once

#include <vector>

// Rows [Top, Bottom) of a picture.
struct TRowSpan {
    int Top = 0, Bottom = 0;
    bool operator==(const TRowSpan &) const = default;
};

// Sorted spans that neither overlap nor lie closer than the merge gap: two
// spans a few rows apart cost less fetched or converted as one than as two.
class TRowSpans {
public:
    static constexpr int kMergeGap = 8;

    // Adds rows [top, bottom); an empty span changes nothing.
    void Add(int top, int bottom);
    void Add(const TRowSpans &other);
    void Clear() { spans_.clear(); }
    bool Empty() const { return spans_.empty(); }
    const std::vector<TRowSpan> &Spans() const { return spans_; }
    // The number of rows the spans hold.
    int Rows() const;

private:
    std::vector<TRowSpan> spans_;
};
