#include "check/suggestions.h"
#include "script/language.h"

#include "script/line_grammar.h"
#include "script/utf8.h"

#include <QStringList>

#include <algorithm>
#include <cstdlib>
#include <cstring>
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

// The text with every white space character taken out, into `out`, as
// UTF-8: a byte that starts no well-formed sequence is U+FFFD, so that two
// texts are the same here when their characters are.
void without_white_space(std::string_view text, std::string& out)
{
    out.clear();
    for_each_code_point(text, [&](char32_t c, size_t at, size_t length) {
        if (c == 0xFFFD)
            out.append("\xEF\xBF\xBD");
        else if (!is_white_space(c))
            out.append(text.substr(at, length));
    });
}

// A hash of bytes, eight at a time.
std::uint64_t hash_of_text(std::string_view text)
{
    std::uint64_t h = 0x9E3779B97F4A7C15ULL ^ text.size();
    size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, text.data() + i, 8);
        h = (h ^ w) * 0xbf58476d1ce4e5b9ULL;
        h ^= h >> 31;
    }
    std::uint64_t w = 0;
    if (i < text.size()) // an empty view may have no bytes to point at
        std::memcpy(&w, text.data() + i, text.size() - i);
    h = (h ^ w) * 0x94d049bb133111ebULL;
    h ^= h >> 29;
    h *= 0xbf58476d1ce4e5b9ULL;
    return h ^ (h >> 32);
}

// The most edits a name of `length` characters may be from its suggestion:
// a name of a few characters is near any other, so one edit in three at most.
int distance_bound(size_t length) { return std::max(1, int(length) / 3); }

// The classes of characters are picked by their low bits, so that the letters
// of a script fall in classes of their own.
std::array<std::uint8_t, 32> counts_of(std::u32string_view word)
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
    // `prefix` and `power` are room for its tables, kept by the caller.
    variant_hasher(std::u32string_view word, std::vector<std::uint64_t>& prefix, std::vector<std::uint64_t>& power)
        : prefix_(prefix), power_(power)
    {
        constexpr std::uint64_t base = 0x9E3779B97F4A7C15ULL;
        prefix_.resize(word.size() + 1);
        power_.resize(word.size() + 1);
        prefix_[0] = 0;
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
    std::vector<std::uint64_t>& prefix_;
    std::vector<std::uint64_t>& power_;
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
    // Only the cells within `bound` of the diagonal are filled: a cell
    // further off costs more than the bound to reach, and so does every
    // cell after it, as the cells at the band's edges read as past it.
    thread_local std::vector<int> before, last, row;
    const std::ptrdiff_t n = std::ptrdiff_t(b.size());
    const std::ptrdiff_t band = std::min<std::ptrdiff_t>(bound, std::max<std::ptrdiff_t>(std::ptrdiff_t(a.size()), n));
    const int past = bound + 1;
    before.assign(size_t(n) + 1, past);
    last.assign(size_t(n) + 1, past);
    row.assign(size_t(n) + 1, past);
    for (std::ptrdiff_t j = 0; j <= std::min(n, band); ++j)
        last[size_t(j)] = int(j);
    int least_last = 0; // of the last row
    for (std::ptrdiff_t i = 1; i <= std::ptrdiff_t(a.size()); ++i) {
        const std::ptrdiff_t from = std::max<std::ptrdiff_t>(1, i - band);
        const std::ptrdiff_t to = std::min(n, i + band);
        row[size_t(from - 1)] = from == 1 ? int(i) : past;
        int least = row[size_t(from - 1)];
        for (std::ptrdiff_t j = from; j <= to; ++j) {
            const size_t x = size_t(j);
            const int change = a[size_t(i) - 1] == b[x - 1] ? 0 : 1;
            int cell = std::min({last[x] + 1, row[x - 1] + 1, last[x - 1] + change});
            if (i > 1 && j > 1 && a[size_t(i) - 1] == b[x - 2] && a[size_t(i) - 2] == b[x - 1])
                cell = std::min(cell, before[x - 2] + 1);
            row[x] = cell;
            least = std::min(least, cell);
        }
        if (to < n)
            row[size_t(to) + 1] = past;
        // No cell of later rows is less than the least of two rows before it.
        if (least > bound && i > 1 && least_last > bound)
            return past;
        least_last = least;
        std::swap(before, last);
        std::swap(last, row);
    }
    return last[size_t(n)];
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
    //: %1 and %2 are pieces of a spelling: a quoted run of letters or the name of an invisible character
    const QString followed_by = translate("checker", "%1 followed by %2");
    QString spelt = pieces.front();
    for (qsizetype i = 1; i < pieces.size(); ++i)
        spelt = followed_by.arg(spelt, pieces[i]);
    return spelt;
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
    //: %1 and %2 are names of invisible characters, such as "U+200B ZERO WIDTH SPACE", in a list
    const QString and_then = translate("checker", "%1 and %2");
    QString names = character_name(left_out.front());
    for (size_t i = 1; i < left_out.size(); ++i)
        names = and_then.arg(names, character_name(left_out[i]));
    return names;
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

std::uint32_t label_suggestions::text_table::find(std::string_view text) const
{
    return find(text, hash_of_text(text));
}

std::uint32_t label_suggestions::text_table::find(std::string_view text, std::uint64_t hash) const
{
    if (slots_.empty())
        return none;
    const std::uint64_t tag = hash >> 32 << 32;
    for (size_t slot = hash & (slots_.size() - 1);; slot = (slot + 1) & (slots_.size() - 1)) {
        const std::uint64_t held = slots_[slot];
        if (held == std::uint64_t(-1))
            return none;
        if ((held & ~std::uint64_t(0xFFFFFFFF)) == tag && this->text(std::uint32_t(held)) == text)
            return std::uint32_t(held);
    }
}

std::string_view label_suggestions::text_table::text(std::uint32_t i) const
{
    const size_t end = i + 1 < starts_.size() ? starts_[i + 1] : texts_.size();
    return std::string_view(texts_).substr(starts_[i], end - starts_[i]);
}

void label_suggestions::text_table::grow()
{
    slots_.assign(std::max<size_t>(64, slots_.size() * 2), std::uint64_t(-1));
    for (std::uint32_t i = 0; i < size(); ++i) {
        const std::uint64_t hash = hash_of_text(text(i));
        size_t slot = hash & (slots_.size() - 1);
        while (slots_[slot] != std::uint64_t(-1))
            slot = (slot + 1) & (slots_.size() - 1);
        slots_[slot] = hash >> 32 << 32 | i;
    }
}

std::uint32_t label_suggestions::text_table::insert(std::string_view text, bool* added)
{
    const std::uint64_t hash = hash_of_text(text);
    const std::uint32_t known = find(text, hash);
    if (added)
        *added = known == none;
    if (known != none)
        return known;
    const std::uint32_t i = size();
    starts_.push_back(texts_.size());
    texts_.append(text);
    if ((size_t(size()) + 1) * 2 > slots_.size()) {
        grow(); // places the new text too
        return i;
    }
    size_t slot = hash & (slots_.size() - 1);
    while (slots_[slot] != std::uint64_t(-1))
        slot = (slot + 1) & (slots_.size() - 1);
    slots_[slot] = hash >> 32 << 32 | i;
    return i;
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
    const auto gone = [this](const kept_answer& kept) { return kept.check + 1 < check_; };
    if (std::none_of(cache_.begin(), cache_.end(), gone))
        return;
    text_table names;
    std::vector<kept_answer> answers;
    for (std::uint32_t i = 0; i < cache_names_.size(); ++i) {
        if (gone(cache_[i]))
            continue;
        names.insert(cache_names_.text(i));
        answers.push_back(cache_[i]);
    }
    cache_names_ = std::move(names);
    cache_ = std::move(answers);
}

std::optional<label_suggestions::suggestion> label_suggestions::nearest(std::string_view name)
{
    // A name met before in this check has its answer; one met in an earlier
    // check has it when its scan was whole and this check has the budget that
    // the scan spent, as a fresh check would then find the same.
    bool added = false;
    const std::uint32_t known = cache_names_.insert(name, &added);
    if (!added) {
        kept_answer& kept = cache_[known];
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
    if (added)
        cache_.push_back(answer);
    else
        cache_[known] = answer;
    return found;
}

label_suggestions& kept_label_suggestions::for_labels(const std::vector<std::string_view>& labels)
{
    if (!kept_ || !kept_->same_labels(labels))
        kept_.emplace(labels);
    kept_->begin_check();
    return *kept_;
}

namespace {

// How many deletion variants of `count` deletions a word of `length` characters has.
size_t variants_of_count(size_t length, int count)
{
    size_t choose = 1; // length choose c
    for (int c = 0; c < count; ++c)
        choose = choose * (length - size_t(c)) / size_t(c + 1);
    return size_t(count) <= length ? choose : 0;
}

} // namespace

std::pair<std::uint32_t, std::uint32_t> label_suggestions::variant_bucket::entries_of(std::uint64_t hash) const
{
    if (runs.empty())
        return {0, 0};
    const std::uint64_t bit = hash >> filter_shift;
    if (!(filter[bit / 64] >> (bit % 64) & 1))
        return {0, 0};
    const size_t run = size_t(hash >> shift);
    return {runs[run], runs[run + 1]};
}

void label_suggestions::read_labels()
{
    read_ = true;
    words_.reserve(labels_.size());
    stripped_label_.reserve(labels_.size());
    points_.reserve(names_.size());
    for (size_t i = 0; i < labels_.size(); ++i) {
        label_word w;
        w.from = points_.size();
        for_each_code_point(labels_[i], [&](char32_t c, size_t, size_t) { points_.push_back(c); });
        w.size = std::uint32_t(points_.size() - w.from);
        const std::u32string_view points = std::u32string_view(points_).substr(w.from, w.size);
        w.counts = counts_of(points);
        w.depth = label_depth(w.size);
        without_white_space(labels_[i], stripped_name_);
        bool added = false;
        stripped_.insert(stripped_name_, &added);
        if (added)
            stripped_label_.push_back(std::uint32_t(i));
        words_.push_back(w);
    }
    alphabet_ = points_;
    std::sort(alphabet_.begin(), alphabet_.end());
    alphabet_.erase(std::unique(alphabet_.begin(), alphabet_.end()), alphabet_.end());

    by_length_.resize(words_.size());
    size_t longest = 0;
    for (size_t i = 0; i < words_.size(); ++i) {
        by_length_[i] = std::uint32_t(i);
        longest = std::max<size_t>(longest, words_[i].size);
    }
    std::stable_sort(by_length_.begin(), by_length_.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return words_[a].size < words_[b].size; });
    std::copy_if(by_length_.begin(), by_length_.end(), std::back_inserter(shallow_by_length_),
                 [&](std::uint32_t i) { return words_[i].depth == least_label_depth; });
    seen_.assign(words_.size(), 0);
    buckets_.resize((longest + 1) * 4);
    bucket_made_.assign(buckets_.size(), false);
}

std::uint64_t label_suggestions::characters_in_no_label(std::u32string_view word, int* count) const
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

const label_suggestions::variant_bucket* label_suggestions::bucket(size_t length, int deletions)
{
    const size_t at = length * 4 + size_t(deletions);
    if (at >= buckets_.size() || label_depth(length) < deletions)
        return nullptr;
    if (!bucket_made_[at]) {
        bucket_made_[at] = true;
        auto made = std::make_unique<variant_bucket>();
        build_bucket(*made, length, deletions);
        if (!made->variants.empty())
            buckets_[at] = std::move(made);
    }
    return buckets_[at].get();
}

void label_suggestions::build_bucket(variant_bucket& b, size_t length, int deletions) const
{
    const auto first = std::partition_point(by_length_.begin(), by_length_.end(),
                                            [&](std::uint32_t i) { return words_[i].size < length; });
    const auto last = std::partition_point(first, by_length_.end(),
                                           [&](std::uint32_t i) { return words_[i].size <= length; });
    const size_t total = size_t(last - first) * variants_of_count(length, deletions);
    if (total == 0)
        return;

    // The variants are placed by the high bits of their hashes, a few to a
    // run, by counting: the runs are counted on a first pass over the labels
    // and filled on a second, so that no list of all the hashes is ever held.
    int bits = 1;
    while (bits < 30 && (size_t(4) << bits) < total)
        ++bits;
    b.shift = 64 - bits;
    // Most variants of a name are in no label: about eight bits an entry
    // answer most look-ups from a table small enough to stay in the cache.
    const int filter_bits = std::min(bits + 5, 34);
    b.filter_shift = 64 - filter_bits;
    b.filter.assign((size_t(1) << filter_bits) / 64 + 1, 0);
    b.runs.assign((size_t(1) << bits) + 1, 0);
    std::vector<std::uint64_t> hashes;
    std::vector<std::uint64_t> prefix;
    std::vector<std::uint64_t> power;
    for (auto at = first; at != last; ++at) {
        const variant_hasher hasher(points_of(*at), prefix, power);
        deletion_variants(hasher, int(length), deletions, hashes);
        for (const std::uint64_t h : hashes) {
            ++b.runs[size_t(h >> b.shift) + 1];
            const std::uint64_t bit = h >> b.filter_shift;
            b.filter[bit / 64] |= std::uint64_t(1) << (bit % 64);
        }
    }
    for (size_t run = 1; run < b.runs.size(); ++run)
        b.runs[run] += b.runs[run - 1];
    b.variants.resize(b.runs.back());
    std::vector<std::uint32_t> next(b.runs.begin(), b.runs.end() - 1);
    for (auto at = first; at != last; ++at) {
        const variant_hasher hasher(points_of(*at), prefix, power);
        deletion_variants(hasher, int(length), deletions, hashes);
        for (const std::uint64_t h : hashes)
            b.variants[next[size_t(h >> b.shift)]++] = variant{std::uint32_t(h), *at};
    }
}

std::optional<label_suggestions::suggestion> label_suggestions::compute(std::string_view name)
{
    if (labels_.empty())
        return std::nullopt;
    if (!read_)
        read_labels();
    without_white_space(name, stripped_name_);
    const std::uint32_t same = stripped_.find(stripped_name_);
    if (same != text_table::none)
        return suggestion{labels_[stripped_label_[same]], true};

    word_.clear();
    for_each_code_point(name, [&](char32_t c, size_t, size_t) { word_.push_back(c); });
    const std::u32string_view word = word_;
    // Each character that no label has takes an edit of its own: a name made
    // up elsewhere ("missing_place") is set aside without a look at the index.
    int foreign = 0;
    const std::uint64_t foreign_positions = characters_in_no_label(word, &foreign);
    if (foreign > distance_bound(word.size()))
        return std::nullopt;
    constexpr std::uint32_t nothing = std::uint32_t(-1);
    std::uint32_t best = nothing;
    int best_distance = distance_bound(word.size()) + 1;
    const character_counts counts = counts_of(word);
    const auto consider = [&](std::uint32_t i) {
        seen_[i] = stamp_;
        if (counts_gap(counts, words_[i].counts) > best_distance)
            return;
        const int d = edit_distance(word, points_of(i), best_distance);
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
    // label nearer or as near has been found by then. A variant of a name
    // with `from_name` deletions is the variant of a label with `from_label`
    // when the label is as long as the variant with those taken out.
    ++stamp_;
    const int depth = name_depth(word.size());
    const variant_hasher hasher(word, prefix_, power_);
    int level = 0;
    for (; level <= depth && !(best != nothing && best_distance < level); ++level) {
        deletion_variants(hasher, int(word.size()), level, hashes_[level], foreign_positions);
        for (int from_name = 0; from_name <= level; ++from_name) {
            if (hashes_[from_name].empty())
                continue;
            for (int from_label = from_name == level ? 0 : level; from_label <= level; ++from_label) {
                const variant_bucket* const b = bucket(word.size() - size_t(from_name) + size_t(from_label), from_label);
                if (!b)
                    continue;
                for (const std::uint64_t h : hashes_[from_name]) {
                    const auto [first, end] = b->entries_of(h);
                    for (std::uint32_t e = first; e < end; ++e) {
                        const std::uint32_t label = b->variants[e].label;
                        if (b->variants[e].low_bits == std::uint32_t(h) && seen_[label] != stamp_)
                            consider(label);
                    }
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
                                   [&](std::uint32_t i) { return words_[i].size < shortest; });
    for (; at != scanned.end(); ++at) {
        const label_word& other = words_[*at];
        if (int(other.size) - int(word.size()) > wanted)
            break;
        if (std::min(searched, other.depth) >= wanted || seen_[*at] == stamp_)
            continue;
        if (scan_budget_ < 0) {
            cut_ = true;
            break;
        }
        scan_budget_ -= std::int64_t(word.size() + 1) * std::int64_t(other.size + 1);
        consider(*at);
    }
    if (best == nothing)
        return std::nullopt;
    return suggestion{labels_[best], false};
}

} // namespace velmora
