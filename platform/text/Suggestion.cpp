#include "platform/text/Suggestion.h"

#include <algorithm>
#include <vector>

#include "platform/text/AsciiCase.h"

namespace platform::text {
namespace {

// Optimal string alignment distance over case-folded characters.
std::size_t editDistance(std::string_view a, std::string_view b) {
    const std::size_t n = a.size(), m = b.size();
    std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1));
    for (std::size_t i = 0; i <= n; ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= m; ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= n; ++i) {
        for (std::size_t j = 1; j <= m; ++j) {
            const std::size_t cost = folded(a[i - 1]) == folded(b[j - 1]) ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            if (i > 1 && j > 1 && folded(a[i - 1]) == folded(b[j - 2]) &&
                folded(a[i - 2]) == folded(b[j - 1])) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[n][m];
}

// One slip in a short word, about one in three characters of a long one.
std::size_t allowedEdits(std::string_view word) {
    return std::max<std::size_t>(1, word.size() / 3);
}

}  // namespace

std::optional<std::size_t> nearest(std::string_view word, std::span<const std::string> candidates) {
    // Huge words (a pasted file, say) are no slip of the keyboard, and would cost time.
    constexpr std::size_t kLongestWord = 200;
    if (word.empty() || word.size() > kLongestWord) return std::nullopt;
    std::optional<std::size_t> best;
    std::size_t bestDistance = allowedEdits(word) + 1;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const std::size_t distance = editDistance(word, candidates[i]);
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

std::string didYouMean(std::string_view word, std::span<const std::string> candidates) {
    const auto i = nearest(word, candidates);
    return i ? "; did you mean " + candidates[*i] + "?" : std::string();
}

}  // namespace platform::text
