#pragma once

#include <algorithm>

// Growing waits between attempts at something the server refused or did not
// answer: the first wait, doubled after every further failure, never longer
// than the longest. A success starts it afresh.
class RetryDelay {
public:
    RetryDelay(int firstMs, int longestMs) { setRange(firstMs, longestMs); }

    void setRange(int firstMs, int longestMs)
    {
        m_first = std::max(1, firstMs);
        m_longest = std::max(m_first, longestMs);
    }

    // The wait before the next attempt; the one after it is twice as long.
    int next()
    {
        const int wait = peek();
        if (wait < m_longest)
            ++m_failures;
        return wait;
    }
    // The wait next() would give, without counting a failure.
    int peek() const
    {
        // Doubling stops at the longest wait, so the shift never overflows.
        long long wait = m_first;
        for (int i = 0; i < m_failures && wait < m_longest; ++i)
            wait *= 2;
        return int(std::min<long long>(wait, m_longest));
    }
    void reset() { m_failures = 0; }
    int firstMs() const { return m_first; }
    int longestMs() const { return m_longest; }

private:
    int m_first = 1;
    int m_longest = 1;
    int m_failures = 0;
};
