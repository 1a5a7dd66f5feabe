/*
 * Keeps a set of row ranges sorted and more than kMergeGap rows apart, by merging each new range
 * with those it touches or nearly touches.
 */
#include "platform/RowSpans.h"

#include <algorithm>

void TRowSpans::Add(int top, int bottom)
{
    if (bottom <= top)
        return;
    // The first span that ends at or after the gap before the new one.
    auto first = std::lower_bound(spans_.begin(), spans_.end(), top - kMergeGap,
                                  [](const TRowSpan &s, int row) { return s.Bottom < row; });
    auto last = first;
    // bottom grows with each span taken in, so the next is measured against the merged range.
    while (last != spans_.end() && last->Top <= bottom + kMergeGap) {
        top = std::min(top, last->Top);
        bottom = std::max(bottom, last->Bottom);
        ++last;
    }
    first = spans_.erase(first, last);
    spans_.insert(first, TRowSpan{top, bottom});
}

void TRowSpans::Add(const TRowSpans &other)
{
    for (const TRowSpan &s : other.spans_)
        Add(s.Top, s.Bottom);
}

int TRowSpans::Rows() const
{
    // Spans never overlap, so no row counts twice.
    int n = 0;
    for (const TRowSpan &s : spans_)
        n += s.Bottom - s.Top;
    return n;
}
