#include "check/suggestions.h"

#include "script/line_grammar.h"
#include "script/utf8.h"

#include <algorithm>
#include <cstdlib>

namespace velmora {

namespace {

constexpr std::string_view keywords[] = {"#back", "#putChar", "#branch", "#jump", "#end"};

// The text with every white space character taken out.
std::u32string without_white_space(std::string_view text)
{
    std::u32string out = to_code_points(text);
    std::erase_if(out, [](char32_t c) { return is_white_space(c); });
    return out;
}

// The most edits a name of `length` characters may be from its suggestion:
// a name of a few characters is near any other, so one edit in three at most.
int distance_bound(size_t length) { return std::max(1, int(length) / 3); }

// The deletion variants indexed for a label, and made of a name: three
// deletions while a word is short, two past that, where three would give
// thousands of variants a word.
constexpr int least_label_depth = 2;
int label_depth(size_t length) { return length <= 12 ? 3 : least_label_depth; }
int name_depth(size_t length) { return std::min(distance_bound(length), length <= 15 ? 3 : 2); }

std::uint64_t hash_without(const std::u32string& word, const int* deleted, int count)
{
    std::uint64_t h = 0xcbf29ce484222325ULL ^ (word.size() - size_t(count));
    int next = 0;
    for (size_t i = 0; i < word.size(); ++i) {
        if (next < count && deleted[next] == int(i)) {
            ++next;
            continue;
        }
        h = (h ^ word[i]) * 0x100000001b3ULL;
    }
    // Spread the low bits, which the last characters decide alone.
    h ^= h >> 29;
    h *= 0xbf58476d1ce4e5b9ULL;
    return h ^ (h >> 32);
}

// Hashes of the word with each set of up to `depth` (three at most) of its
// characters taken out, each variant once; out[c] holds those with c taken out.
void deletion_variants(const std::u32string& word, int depth, std::vector<std::uint64_t> (&out)[4])
{
    for (auto& level : out)
        level.clear();
    const int n = int(word.size());
    int deleted[3] = {};
    out[0].push_back(hash_without(word, deleted, 0));
    for (deleted[0] = 0; depth >= 1 && deleted[0] < n; ++deleted[0]) {
        out[1].push_back(hash_without(word, deleted, 1));
        for (deleted[1] = deleted[0] + 1; depth >= 2 && deleted[1] < n; ++deleted[1]) {
            out[2].push_back(hash_without(word, deleted, 2));
            for (deleted[2] = deleted[1] + 1; depth >= 3 && deleted[2] < n; ++deleted[2])
                out[3].push_back(hash_without(word, deleted, 3));
        }
    }
    for (auto& level : out) {
        std::sort(level.begin(), level.end());
        level.erase(std::unique(level.begin(), level.end()), level.end());
    }
}

} // namespace

int edit_distance(std::u32string_view a, std::u32string_view b, int bound)
{
    if (std::abs(int(a.size()) - int(b.size())) > bound)
        return bound + 1;
    // Three rows of the table: the one before the last, the last and the new
    // one; kept between calls, as a suggestion weighs thousands of words.
    thread_local std::vector<int> before, last, row;
    before.assign(b.size() + 1, 0);
    last.resize(b.size() + 1);
    row.assign(b.size() + 1, 0);
    for (size_t j = 0; j <= b.size(); ++j)
        last[j] = int(j);
    for (size_t i = 1; i <= a.size(); ++i) {
        row[0] = int(i);
        int least = row[0];
        for (size_t j = 1; j <= b.size(); ++j) {
            const int change = a[i - 1] == b[j - 1] ? 0 : 1;
            row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + change});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                row[j] = std::min(row[j], before[j - 2] + 1);
            least = std::min(least, row[j]);
        }
        // No cell of later rows is less than the least of two rows before it.
        if (least > bound && i > 1 && *std::min_element(last.begin(), last.end()) > bound)
            return bound + 1;
        std::swap(before, last);
        std::swap(last, row);
    }
    return last[b.size()];
}

std::u32string to_code_points(std::string_view text)
{
    std::u32string out;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    while (p < end) {
        int length = 0;
        const char32_t c = utf8::decode(p, end, &length);
        out.push_back(length ? c : 0xFFFD);
        p += length ? length : 1;
    }
    return out;
}

bool equal_ignoring_case(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
           });
}

std::string_view nearest_keyword(std::string_view word)
{
    // Longer words are comments ("#comment", "#memo" and the like); a byte
    // count bounds the characters from above, so this is a cheap refusal.
    if (word.size() < 2 || word.size() > 40)
        return {};
    for (const std::string_view k : keywords) {
        if (equal_ignoring_case(word, k))
            return k;
    }
    const std::u32string points = to_code_points(word);
    std::string_view best;
    int best_distance = 3;
    for (const std::string_view k : keywords) {
        const std::u32string target(k.begin(), k.end());
        if (points.size() + 2 < target.size() || points.size() > target.size() + 2)
            continue;
        const int d = edit_distance(points, target);
        if (d < best_distance) {
            best_distance = d;
            best = k;
        }
    }
    return best;
}

label_suggestions::label_suggestions(std::vector<std::string_view> labels) : labels_(std::move(labels)) {}

std::optional<label_suggestions::suggestion> label_suggestions::nearest(std::string_view name)
{
    const auto known = cache_.find(name);
    if (known != cache_.end())
        return known->second;
    auto found = compute(name);
    cache_.emplace(name, found);
    return found;
}

void label_suggestions::variant_index::build()
{
    std::sort(entries.begin(), entries.end());
    // About one entry for each run of high bits.
    int bits = 1;
    while (bits < 30 && (size_t(1) << bits) < entries.size())
        ++bits;
    shift = 64 - bits;
    starts.assign((size_t(1) << bits) + 1, 0);
    size_t at = 0;
    for (size_t run = 0; run < (size_t(1) << bits); ++run) {
        starts[run] = std::uint32_t(at);
        while (at < entries.size() && (entries[at].first >> shift) == run)
            ++at;
    }
    starts.back() = std::uint32_t(entries.size());
}

template <typename Visit>
void label_suggestions::variant_index::for_each(std::uint64_t hash, Visit&& visit) const
{
    if (entries.empty())
        return;
    const size_t run = size_t(hash >> shift);
    for (std::uint32_t i = starts[run]; i < starts[run + 1] && entries[i].first <= hash; ++i) {
        if (entries[i].first == hash)
            visit(entries[i].second);
    }
}

void label_suggestions::build_index()
{
    built_ = true;
    words_.reserve(labels_.size());
    std::vector<std::uint64_t> hashes[4];
    for (size_t i = 0; i < labels_.size(); ++i) {
        label_word w{to_code_points(labels_[i]), 0};
        w.depth = label_depth(w.points.size());
        deletion_variants(w.points, w.depth, hashes);
        for (int c = 0; c < 4; ++c) {
            for (const std::uint64_t h : hashes[c])
                variants_[c].entries.emplace_back(h, std::uint32_t(i));
        }
        stripped_.emplace(without_white_space(labels_[i]), std::uint32_t(i));
        words_.push_back(std::move(w));
    }
    for (auto& level : variants_)
        level.build();
    by_length_.resize(words_.size());
    for (size_t i = 0; i < words_.size(); ++i)
        by_length_[i] = std::uint32_t(i);
    std::stable_sort(by_length_.begin(), by_length_.end(), [&](std::uint32_t a, std::uint32_t b) {
        return words_[a].points.size() < words_[b].points.size();
    });
    seen_.assign(words_.size(), 0);
}

std::optional<label_suggestions::suggestion> label_suggestions::compute(std::string_view name)
{
    if (labels_.empty())
        return std::nullopt;
    if (!built_)
        build_index();
    const auto same = stripped_.find(without_white_space(name));
    if (same != stripped_.end())
        return suggestion{labels_[same->second], true};

    const std::u32string word = to_code_points(name);
    constexpr std::uint32_t nothing = std::uint32_t(-1);
    std::uint32_t best = nothing;
    int best_distance = distance_bound(word.size()) + 1;
    const auto consider = [&](std::uint32_t i) {
        seen_[i] = stamp_;
        const int d = edit_distance(word, words_[i].points, best_distance);
        // A word with every character changed is no near miss.
        if (d >= int(word.size()))
            return;
        if (d < best_distance || (d == best_distance && best != nothing && i < best)) {
            best_distance = d;
            best = i;
        }
    };

    // Two words within d edits share a variant of at most d deletions each. The
    // pairs of variants are tried by their larger number of deletions, one
    // level at a time, until a level finds a label as near as the level: every
    // label nearer or as near has been found by then.
    ++stamp_;
    const int depth = name_depth(word.size());
    std::vector<std::uint64_t> hashes[4];
    deletion_variants(word, depth, hashes);
    int level = 0;
    for (; level <= depth && !(best != nothing && best_distance < level); ++level) {
        for (int from_name = 0; from_name <= level; ++from_name) {
            for (int from_label = 0; from_label <= level; ++from_label) {
                if (std::max(from_name, from_label) != level)
                    continue;
                for (const std::uint64_t h : hashes[from_name]) {
                    variants_[from_label].for_each(h, [&](std::uint32_t label) {
                        if (seen_[label] != stamp_)
                            consider(label);
                    });
                }
            }
        }
    }
    const int searched = level - 1; // every label within this many edits and its own depth is found

    // The labels that the index may have missed: those that could still be as
    // near as the best so far (an earlier label at the same distance wins)
    // but lie beyond what their variants and the name's have in common.
    const int wanted = best == nothing ? best_distance - 1 : best_distance;
    if (std::min(searched, least_label_depth) >= wanted)
        return best == nothing ? std::nullopt : std::optional(suggestion{labels_[best], false});
    const size_t shortest = word.size() >= size_t(wanted) ? word.size() - size_t(wanted) : 0;
    auto at = std::partition_point(by_length_.begin(), by_length_.end(),
                                   [&](std::uint32_t i) { return words_[i].points.size() < shortest; });
    for (; at != by_length_.end(); ++at) {
        const label_word& other = words_[*at];
        if (int(other.points.size()) - int(word.size()) > wanted)
            break;
        if (std::min(searched, other.depth) >= wanted || seen_[*at] == stamp_)
            continue;
        consider(*at);
    }
    if (best == nothing)
        return std::nullopt;
    return suggestion{labels_[best], false};
}

} // namespace velmora
