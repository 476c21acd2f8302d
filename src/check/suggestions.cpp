#include "check/suggestions.h"

#include "script/line_grammar.h"
#include "script/utf8.h"

#include <QStringList>

#include <algorithm>
#include <cstdlib>
#include <iterator>

namespace velmora {

namespace {

constexpr std::string_view keywords[] = {"#back", "#putChar", "#branch", "#jump", "#end"};

struct code_point_range {
    char32_t first;
    char32_t last;
};

// Unicode's Default_Ignorable_Code_Point, unassigned code points among them.
constexpr code_point_range invisible_ranges[] = {
    {0x00AD, 0x00AD}, {0x034F, 0x034F}, {0x061C, 0x061C},   {0x115F, 0x1160},   {0x17B4, 0x17B5},
    {0x180B, 0x180F}, {0x200B, 0x200F}, {0x202A, 0x202E},   {0x2060, 0x206F},   {0x3164, 0x3164},
    {0xFE00, 0xFE0F}, {0xFEFF, 0xFEFF}, {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFF8},   {0x1BCA0, 0x1BCA3},
    {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
};

struct character_entry {
    char32_t code;
    const char* name;
};

// The names of the invisible characters that text copied from elsewhere brings.
constexpr character_entry invisible_names[] = {
    {0x00AD, "SOFT HYPHEN"},
    {0x034F, "COMBINING GRAPHEME JOINER"},
    {0x061C, "ARABIC LETTER MARK"},
    {0x115F, "HANGUL CHOSEONG FILLER"},
    {0x1160, "HANGUL JUNGSEONG FILLER"},
    {0x17B4, "KHMER VOWEL INHERENT AQ"},
    {0x17B5, "KHMER VOWEL INHERENT AA"},
    {0x180B, "MONGOLIAN FREE VARIATION SELECTOR ONE"},
    {0x180C, "MONGOLIAN FREE VARIATION SELECTOR TWO"},
    {0x180D, "MONGOLIAN FREE VARIATION SELECTOR THREE"},
    {0x180E, "MONGOLIAN VOWEL SEPARATOR"},
    {0x180F, "MONGOLIAN FREE VARIATION SELECTOR FOUR"},
    {0x200B, "ZERO WIDTH SPACE"},
    {0x200C, "ZERO WIDTH NON-JOINER"},
    {0x200D, "ZERO WIDTH JOINER"},
    {0x200E, "LEFT-TO-RIGHT MARK"},
    {0x200F, "RIGHT-TO-LEFT MARK"},
    {0x202A, "LEFT-TO-RIGHT EMBEDDING"},
    {0x202B, "RIGHT-TO-LEFT EMBEDDING"},
    {0x202C, "POP DIRECTIONAL FORMATTING"},
    {0x202D, "LEFT-TO-RIGHT OVERRIDE"},
    {0x202E, "RIGHT-TO-LEFT OVERRIDE"},
    {0x2060, "WORD JOINER"},
    {0x2061, "FUNCTION APPLICATION"},
    {0x2062, "INVISIBLE TIMES"},
    {0x2063, "INVISIBLE SEPARATOR"},
    {0x2064, "INVISIBLE PLUS"},
    {0x2066, "LEFT-TO-RIGHT ISOLATE"},
    {0x2067, "RIGHT-TO-LEFT ISOLATE"},
    {0x2068, "FIRST STRONG ISOLATE"},
    {0x2069, "POP DIRECTIONAL ISOLATE"},
    {0x206A, "INHIBIT SYMMETRIC SWAPPING"},
    {0x206B, "ACTIVATE SYMMETRIC SWAPPING"},
    {0x206C, "INHIBIT ARABIC FORM SHAPING"},
    {0x206D, "ACTIVATE ARABIC FORM SHAPING"},
    {0x206E, "NATIONAL DIGIT SHAPES"},
    {0x206F, "NOMINAL DIGIT SHAPES"},
    {0x3164, "HANGUL FILLER"},
    {0xFEFF, "ZERO WIDTH NO-BREAK SPACE"},
    {0xFFA0, "HALFWIDTH HANGUL FILLER"},
    {0xE0001, "LANGUAGE TAG"},
    {0xE007F, "CANCEL TAG"},
};

// The code points of UTF-8 text with where each starts; a byte that starts no
// well-formed sequence is U+FFFD of one byte.
template <typename visit>
void for_each_code_point(std::string_view text, visit&& f)
{
    const auto* const begin = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = begin + text.size();
    for (const unsigned char* p = begin; p < end;) {
        int length = 0;
        const char32_t c = utf8::decode(p, end, &length);
        f(length ? c : char32_t(0xFFFD), size_t(p - begin), size_t(length ? length : 1));
        p += length ? length : 1;
    }
}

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

// The classes of characters are picked by their low bits, so that the letters
// of a script fall in classes of their own.
std::array<std::uint8_t, 32> counts_of(const std::u32string& word)
{
    std::array<std::uint8_t, 32> counts{};
    for (const char32_t c : word) {
        std::uint8_t& n = counts[c % counts.size()];
        n = n == 255 ? n : std::uint8_t(n + 1);
    }
    return counts;
}

// Each edit changes the counts by one at most on either side (a swap not at
// all), so the larger of the surplus and the shortfall bounds the distance.
int counts_gap(const std::array<std::uint8_t, 32>& a, const std::array<std::uint8_t, 32>& b)
{
    int surplus = 0;
    int shortfall = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const int d = int(a[i]) - int(b[i]);
        surplus += std::max(d, 0);
        shortfall += std::max(-d, 0);
    }
    return std::max(surplus, shortfall);
}

// The deletion variants indexed for a label, and made of a name: three
// deletions while a word is short, two past that, where three would give
// thousands of variants a word.
constexpr int least_label_depth = 2;
int label_depth(size_t length) { return length <= 12 ? 3 : least_label_depth; }
int name_depth(size_t length) { return std::min(distance_bound(length), length <= 15 ? 3 : 2); }

// Hashes of the variants of one word, each from the hashes of the pieces
// between its deleted characters: a few multiplications a variant, whatever
// the word's length. The hash of a text is the polynomial of its characters.
class variant_hasher {
public:
    explicit variant_hasher(const std::u32string& word) : prefix_(word.size() + 1), power_(word.size() + 1)
    {
        constexpr std::uint64_t base = 0x9E3779B97F4A7C15ULL;
        power_[0] = 1;
        for (size_t i = 0; i < word.size(); ++i) {
            prefix_[i + 1] = prefix_[i] * base + word[i] + 1;
            power_[i + 1] = power_[i] * base;
        }
    }

    // The hash of the word with the characters at `deleted` (ascending) taken out.
    std::uint64_t without(const int* deleted, int count) const
    {
        const size_t n = prefix_.size() - 1;
        std::uint64_t h = 0;
        size_t from = 0;
        for (int k = 0; k <= count; ++k) {
            const size_t to = k < count ? size_t(deleted[k]) : n;
            h = h * power_[to - from] + (prefix_[to] - prefix_[from] * power_[to - from]);
            from = to + 1;
        }
        // Mixed with the length and spread, as the run of a variant is told
        // by the high bits and its check by the low ones.
        h ^= (n - size_t(count)) * 0xD6E8FEB86659FD93ULL;
        h ^= h >> 32;
        h *= 0xbf58476d1ce4e5b9ULL;
        h ^= h >> 29;
        h *= 0x94d049bb133111ebULL;
        return h ^ (h >> 32);
    }

private:
    std::vector<std::uint64_t> prefix_;
    std::vector<std::uint64_t> power_;
};

// Hashes of the word with each set of `count` (three at most) of its
// characters taken out, of those sets that hold every position in `kept_out`
// (a bit a position, the first 64). A variant made twice (of a doubled
// letter) is there twice, which costs a look-up, not an answer.
void deletion_variants(const variant_hasher& hasher, int n, int count, std::vector<std::uint64_t>& out,
                       std::uint64_t kept_out = 0)
{
    out.clear();
    const auto bit = [](int i) { return i < 64 ? std::uint64_t(1) << i : 0; };
    int d[3] = {};
    switch (count) {
    case 0:
        if (!kept_out)
            out.push_back(hasher.without(d, 0));
        break;
    case 1:
        for (d[0] = 0; d[0] < n; ++d[0]) {
            if ((bit(d[0]) & kept_out) == kept_out)
                out.push_back(hasher.without(d, 1));
        }
        break;
    case 2:
        for (d[0] = 0; d[0] < n; ++d[0]) {
            for (d[1] = d[0] + 1; d[1] < n; ++d[1]) {
                if (((bit(d[0]) | bit(d[1])) & kept_out) == kept_out)
                    out.push_back(hasher.without(d, 2));
            }
        }
        break;
    default:
        for (d[0] = 0; d[0] < n; ++d[0]) {
            for (d[1] = d[0] + 1; d[1] < n; ++d[1]) {
                for (d[2] = d[1] + 1; d[2] < n; ++d[2]) {
                    if (((bit(d[0]) | bit(d[1]) | bit(d[2])) & kept_out) == kept_out)
                        out.push_back(hasher.without(d, 3));
                }
            }
        }
        break;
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

bool is_invisible_character(char32_t c)
{
    const auto at = std::upper_bound(std::begin(invisible_ranges), std::end(invisible_ranges), c,
                                     [](char32_t value, const code_point_range& r) { return value < r.first; });
    return at != std::begin(invisible_ranges) && c <= std::prev(at)->last;
}

QString character_name(char32_t c)
{
    QString out = QStringLiteral("U+") + QString::number(uint(c), 16).toUpper().rightJustified(4, QLatin1Char('0'));
    if (c >= 0xFE00 && c <= 0xFE0F)
        return out + QStringLiteral(" VARIATION SELECTOR-%1").arg(c - 0xFE00 + 1);
    if (c >= 0xE0100 && c <= 0xE01EF)
        return out + QStringLiteral(" VARIATION SELECTOR-%1").arg(c - 0xE0100 + 17);
    const auto at = std::lower_bound(std::begin(invisible_names), std::end(invisible_names), c,
                                     [](const character_entry& e, char32_t value) { return e.code < value; });
    if (at != std::end(invisible_names) && at->code == c)
        out += QLatin1Char(' ') + QLatin1String(at->name);
    return out;
}

QString spelled_suggestion(std::string_view prefix, std::string_view suggestion)
{
    QStringList pieces;
    std::string run(prefix);
    const auto quote_run = [&] {
        pieces.append(QLatin1Char('"') + decode_text(run) + QLatin1Char('"'));
        run.clear();
    };
    for_each_code_point(suggestion, [&](char32_t c, size_t at, size_t length) {
        if (!is_invisible_character(c)) {
            run.append(suggestion.substr(at, length));
            return;
        }
        if (!run.empty())
            quote_run();
        pieces.append(character_name(c));
    });
    if (!run.empty() || pieces.isEmpty())
        quote_run();
    return pieces.join(QStringLiteral(" followed by "));
}

QString invisible_left_out(std::string_view word, std::string_view suggestion)
{
    std::u32string visible_word = to_code_points(word);
    std::u32string visible_suggestion = to_code_points(suggestion);
    std::u32string left_out;
    for (const char32_t c : visible_word) {
        if (is_invisible_character(c) && visible_suggestion.find(c) == std::u32string::npos
            && left_out.find(c) == std::u32string::npos)
            left_out.push_back(c);
    }
    std::erase_if(visible_word, is_invisible_character);
    std::erase_if(visible_suggestion, is_invisible_character);
    if (left_out.empty() || visible_word != visible_suggestion)
        return QString();
    QStringList names;
    for (const char32_t c : left_out)
        names.append(character_name(c));
    return QStringLiteral(", without ") + names.join(QStringLiteral(" and "));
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

label_suggestions::label_suggestions(const std::vector<std::string_view>& labels)
{
    size_t total = 0;
    for (const std::string_view label : labels)
        total += label.size();
    names_.reserve(total); // the views below stay where they point
    labels_.reserve(labels.size());
    for (const std::string_view label : labels) {
        const size_t at = names_.size();
        names_.append(label);
        labels_.push_back(std::string_view(names_).substr(at, label.size()));
    }
}

void label_suggestions::begin_check()
{
    ++check_;
    scan_budget_ = full_scan_budget;
    // Names no longer in the script are let go.
    std::erase_if(cache_, [this](const auto& entry) { return entry.second.check + 1 < check_; });
}

std::optional<label_suggestions::suggestion> label_suggestions::nearest(std::string_view name)
{
    // A name met before in this check has its answer; one met in an earlier
    // check has it when its scan was whole and this check has the budget that
    // the scan spent, as a fresh check would then find the same.
    const auto known = cache_.find(name);
    if (known != cache_.end()) {
        kept_answer& kept = known->second;
        if (kept.check == check_)
            return kept.answer;
        if (!kept.cut && kept.cost <= scan_budget_) {
            scan_budget_ -= kept.cost;
            kept.check = check_;
            return kept.answer;
        }
    }
    const std::int64_t budget = scan_budget_;
    cut_ = false;
    auto found = compute(name);
    const kept_answer answer{found, budget - scan_budget_, cut_, check_};
    if (known != cache_.end())
        known->second = answer;
    else
        cache_.emplace(std::string(name), answer);
    return found;
}

label_suggestions& kept_label_suggestions::for_labels(const std::vector<std::string_view>& labels)
{
    if (!kept_ || !kept_->same_labels(labels))
        kept_.emplace(labels);
    kept_->begin_check();
    return *kept_;
}

constexpr int deletions_shift = 30;
constexpr std::uint32_t label_mask = (std::uint32_t(1) << deletions_shift) - 1;

namespace {

// How many deletion variants a word of `length` characters has, up to `depth`.
size_t variant_count(size_t length, int depth)
{
    size_t count = 0;
    size_t choose = 1; // length choose c
    for (int c = 0; c <= depth && size_t(c) <= length; ++c) {
        count += choose;
        choose = choose * (length - size_t(c)) / size_t(c + 1);
    }
    return count;
}

} // namespace

std::pair<std::uint32_t, std::uint32_t> label_suggestions::entries_of(std::uint64_t hash) const
{
    const std::uint64_t bit = hash >> filter_shift_;
    if (!(filter_[bit / 64] >> (bit % 64) & 1))
        return {0, 0};
    const size_t run = size_t(hash >> shift_);
    return {runs_[run], runs_[run + 1]};
}

void label_suggestions::read_labels()
{
    read_ = true;
    words_.reserve(labels_.size());
    for (size_t i = 0; i < labels_.size(); ++i) {
        label_word w{to_code_points(labels_[i]), 0, {}};
        w.counts = counts_of(w.points);
        w.depth = label_depth(w.points.size());
        alphabet_.insert(alphabet_.end(), w.points.begin(), w.points.end());
        stripped_.emplace(without_white_space(labels_[i]), std::uint32_t(i));
        words_.push_back(std::move(w));
    }
    std::sort(alphabet_.begin(), alphabet_.end());
    alphabet_.erase(std::unique(alphabet_.begin(), alphabet_.end()), alphabet_.end());
}

std::uint64_t label_suggestions::characters_in_no_label(const std::u32string& word, int* count) const
{
    std::uint64_t positions = 0;
    *count = 0;
    for (size_t i = 0; i < word.size(); ++i) {
        if (std::binary_search(alphabet_.begin(), alphabet_.end(), word[i]))
            continue;
        ++*count;
        if (i < 64)
            positions |= std::uint64_t(1) << i;
    }
    return positions;
}

void label_suggestions::build_index()
{
    built_ = true;
    size_t total = 0;
    for (const label_word& w : words_)
        total += variant_count(w.points.size(), w.depth);

    // The variants are placed by the high bits of their hashes, a few to a
    // run, by counting: the runs are counted on a first pass over the labels
    // and filled on a second, so that no list of all the hashes is ever held.
    int bits = 1;
    while (bits < 30 && (size_t(4) << bits) < total)
        ++bits;
    shift_ = 64 - bits;
    // Most variants of a name are in no label: about eight bits an entry
    // answer most look-ups from a table small enough to stay in the cache.
    const int filter_bits = std::min(bits + 5, 34);
    filter_shift_ = 64 - filter_bits;
    filter_.assign((size_t(1) << filter_bits) / 64 + 1, 0);
    runs_.assign((size_t(1) << bits) + 1, 0);
    std::vector<std::uint64_t> hashes;
    for (const label_word& w : words_) {
        const variant_hasher hasher(w.points);
        for (int c = 0; c <= w.depth; ++c) {
            deletion_variants(hasher, int(w.points.size()), c, hashes);
            for (const std::uint64_t h : hashes) {
                ++runs_[size_t(h >> shift_) + 1];
                const std::uint64_t bit = h >> filter_shift_;
                filter_[bit / 64] |= std::uint64_t(1) << (bit % 64);
            }
        }
    }
    for (size_t run = 1; run < runs_.size(); ++run)
        runs_[run] += runs_[run - 1];
    variants_.resize(runs_.back());
    std::vector<std::uint32_t> next(runs_.begin(), runs_.end() - 1);
    for (size_t i = 0; i < words_.size(); ++i) {
        const variant_hasher hasher(words_[i].points);
        for (int c = 0; c <= words_[i].depth; ++c) {
            deletion_variants(hasher, int(words_[i].points.size()), c, hashes);
            const std::uint32_t value = std::uint32_t(i) | std::uint32_t(c) << deletions_shift;
            for (const std::uint64_t h : hashes)
                variants_[next[size_t(h >> shift_)]++] = variant{std::uint32_t(h), value};
        }
    }

    by_length_.resize(words_.size());
    for (size_t i = 0; i < words_.size(); ++i)
        by_length_[i] = std::uint32_t(i);
    std::stable_sort(by_length_.begin(), by_length_.end(), [&](std::uint32_t a, std::uint32_t b) {
        return words_[a].points.size() < words_[b].points.size();
    });
    std::copy_if(by_length_.begin(), by_length_.end(), std::back_inserter(shallow_by_length_),
                 [&](std::uint32_t i) { return words_[i].depth == least_label_depth; });
    seen_.assign(words_.size(), 0);
}

std::optional<label_suggestions::suggestion> label_suggestions::compute(std::string_view name)
{
    if (labels_.empty())
        return std::nullopt;
    if (!read_)
        read_labels();
    const auto same = stripped_.find(without_white_space(name));
    if (same != stripped_.end())
        return suggestion{labels_[same->second], true};

    const std::u32string word = to_code_points(name);
    // Each character that no label has takes an edit of its own: a name made
    // up elsewhere ("missing_place") is set aside without a look at the index.
    int foreign = 0;
    const std::uint64_t foreign_positions = characters_in_no_label(word, &foreign);
    if (foreign > distance_bound(word.size()))
        return std::nullopt;
    if (!built_)
        build_index();
    constexpr std::uint32_t nothing = std::uint32_t(-1);
    std::uint32_t best = nothing;
    int best_distance = distance_bound(word.size()) + 1;
    const character_counts counts = counts_of(word);
    const auto consider = [&](std::uint32_t i) {
        seen_[i] = stamp_;
        if (counts_gap(counts, words_[i].counts) > best_distance)
            return;
        const int d = edit_distance(word, words_[i].points, best_distance);
        // A word with every character changed is no near miss.
        if (d >= int(word.size()))
            return;
        if (d < best_distance || (d == best_distance && best != nothing && i < best)) {
            best_distance = d;
            best = i;
        }
    };

    // Two words within d edits share a variant of at most d deletions each,
    // and the name's variant is one without every character that no label
    // has (such a character is never matched nor swapped). The
    // pairs of variants are tried by their larger number of deletions, one
    // level at a time, until a level finds a label as near as the level: every
    // label nearer or as near has been found by then.
    ++stamp_;
    const int depth = name_depth(word.size());
    const variant_hasher hasher(word);
    std::vector<std::uint64_t> hashes[4];
    int level = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> entries[4]; // of each variant, looked up once
    for (; level <= depth && !(best != nothing && best_distance < level); ++level) {
        deletion_variants(hasher, int(word.size()), level, hashes[level], foreign_positions);
        for (const std::uint64_t h : hashes[level])
            entries[level].push_back(entries_of(h));
        for (int from_name = 0; from_name <= level; ++from_name) {
            for (size_t v = 0; v < hashes[from_name].size(); ++v) {
                const auto [first, end] = entries[from_name][v];
                for (std::uint32_t e = first; e < end; ++e) {
                    if (variants_[e].low_bits != std::uint32_t(hashes[from_name][v]))
                        continue;
                    const std::uint32_t label = variants_[e].value & label_mask;
                    const int from_label = int(variants_[e].value >> deletions_shift);
                    if (std::max(from_name, from_label) == level && seen_[label] != stamp_)
                        consider(label);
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
    // Past the deepest level, only the labels indexed less deep can be missing.
    const std::vector<std::uint32_t>& scanned = searched >= wanted ? shallow_by_length_ : by_length_;
    const size_t shortest = word.size() >= size_t(wanted) ? word.size() - size_t(wanted) : 0;
    auto at = std::partition_point(scanned.begin(), scanned.end(),
                                   [&](std::uint32_t i) { return words_[i].points.size() < shortest; });
    for (; at != scanned.end(); ++at) {
        const label_word& other = words_[*at];
        if (int(other.points.size()) - int(word.size()) > wanted)
            break;
        if (std::min(searched, other.depth) >= wanted || seen_[*at] == stamp_)
            continue;
        if (scan_budget_ < 0) {
            cut_ = true;
            break;
        }
        scan_budget_ -= std::int64_t(word.size() + 1) * std::int64_t(other.points.size() + 1);
        consider(*at);
    }
    if (best == nothing)
        return std::nullopt;
    return suggestion{labels_[best], false};
}

} // namespace velmora
