#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// "Did you mean": the keyword nearest to a word that is none of the five, and
// the label nearest to a name that no label line carries, by edit distance.
namespace velmora {

// The distance between two words in single-character edits (an insertion, a
// deletion, a change, or a swap of two neighbours); some number past `bound`
// once the distance is known to exceed it.
int edit_distance(std::u32string_view a, std::u32string_view b, int bound = 1 << 30);

// The code points of UTF-8 text; a byte that starts no well-formed sequence is U+FFFD.
std::u32string to_code_points(std::string_view text);

// Whether two words are the same but for the case of ASCII letters.
bool equal_ignoring_case(std::string_view a, std::string_view b);

// The one of the five keywords that a word is the same as, or differs from
// only in case or by one or two letters; empty when there is none.
std::string_view nearest_keyword(std::string_view word);

// Whether a character takes no room and shows nothing (the characters that
// Unicode marks Default_Ignorable_Code_Point): a zero-width space, a joiner, a
// direction mark, a variation selector, a soft hyphen, a byte-order mark.
bool is_invisible_character(char32_t c);

// "U+200B ZERO WIDTH SPACE": the code point, and its Unicode name where it is one
// of the invisible characters met in scripts.
QString character_name(char32_t c);

// A suggested word as a report gives it after "did you mean": `prefix` and the
// word in quotes ("## top"), each invisible character in it named outside the
// quotes ("## top" followed by U+200B ZERO WIDTH SPACE), so that a suggestion
// never looks the same as the word it replaces.
QString spelled_suggestion(std::string_view prefix, std::string_view suggestion);

// The names of the invisible characters that the suggestion lacks ("U+200B
// ZERO WIDTH SPACE and U+2060 WORD JOINER") when `word` differs from
// `suggestion` only by them; empty otherwise. A report gives them in a
// sentence of its own ("did you mean %2, without %3?").
QString invisible_left_out(std::string_view word, std::string_view suggestion);

// The nearest label to each missing name: the first label in script order at
// the least distance, within an edit in three characters of the name (one at
// least), or the label that differs from the name only in white space.
//
// Near labels are found through an index of the labels' deletion variants (the
// label with up to a few of its characters taken out): two words within d
// edits share a variant of at most d deletions each, so a name is compared only
// with the labels that share one of its variants. Distances past what the index
// holds are left to a scan of the labels of a near length.
class label_suggestions {
public:
    // The label names in script order, copied.
    explicit label_suggestions(const std::vector<std::string_view>& labels);

    // Whether `labels` are the names this was made of, in the same order.
    bool same_labels(const std::vector<std::string_view>& labels) const { return labels == labels_; }

    // Starts the names of one check of a script: the answers of earlier checks
    // are kept where a check of this script alone would give the same.
    void begin_check();

    struct suggestion {
        std::string_view label;
        bool white_space_only = false; // the names differ only in white space
    };
    // Each name's answer is kept, under a copy of the name.
    std::optional<suggestion> nearest(std::string_view name);

private:
    // Texts kept one after another in one buffer, each numbered in the order
    // it was first added, and found by an open-addressing table of numbers
    // with a part of each text's hash beside it.
    class text_table {
    public:
        static constexpr std::uint32_t none = std::uint32_t(-1);
        std::uint32_t find(std::string_view text) const;
        // The number of `text`, added when it is not there yet; `added` says which.
        std::uint32_t insert(std::string_view text, bool* added = nullptr);
        std::uint32_t size() const { return std::uint32_t(starts_.size()); }
        std::string_view text(std::uint32_t i) const;

    private:
        std::uint32_t find(std::string_view text, std::uint64_t hash) const;
        void grow();
        std::string texts_;
        std::vector<size_t> starts_;
        std::vector<std::uint64_t> slots_; // a hash's top half and a number; `free` when free
    };

    // How many characters of a word fall in each of a few classes: the
    // difference of two words' counts is a lower bound of their distance.
    using character_counts = std::array<std::uint8_t, 32>;
    struct label_word {
        size_t from = 0; // in points_
        std::uint32_t size = 0;
        int depth = 0; // the most deletions its indexed variants have
        character_counts counts{};
    };
    std::u32string_view points_of(std::uint32_t label) const
    {
        return std::u32string_view(points_).substr(words_[label].from, words_[label].size);
    }
    void read_labels();
    // The positions (the first 64) of the word's characters that are in no
    // label, and in `count` how many there are: a bound of its distance to
    // every label from below.
    std::uint64_t characters_in_no_label(std::u32string_view word, int* count) const;
    std::optional<suggestion> compute(std::string_view name);
    std::string names_; // the labels' names, one after another
    std::vector<std::string_view> labels_; // into names_
    std::u32string points_; // the labels' characters, one label after another
    std::vector<label_word> words_;
    std::vector<std::uint32_t> by_length_; // indexes into words_, shortest first
    std::vector<std::uint32_t> shallow_by_length_; // those indexed with the fewest deletions

    // The deletion index, in buckets by the labels' length and the number of
    // characters taken out, each made the first time a name asks for it: of
    // each variant the low bits of its hash and the label's index, in runs by
    // the high bits of the hash; where each run begins; and a bit for each
    // hash prefix that some variant has.
    struct variant {
        std::uint32_t low_bits;
        std::uint32_t label;
    };
    struct variant_bucket {
        std::vector<variant> variants;
        std::vector<std::uint32_t> runs;
        int shift = 63;
        std::vector<std::uint64_t> filter;
        int filter_shift = 63;
        // The entries of variants that may have hash `hash`: the run it names.
        std::pair<std::uint32_t, std::uint32_t> entries_of(std::uint64_t hash) const;
    };
    // The bucket of the labels of `length` characters with `deletions` taken
    // out; none when no label is indexed so.
    const variant_bucket* bucket(size_t length, int deletions);
    void build_bucket(variant_bucket& b, size_t length, int deletions) const;
    std::vector<std::unique_ptr<variant_bucket>> buckets_; // by length * 4 + deletions
    std::vector<bool> bucket_made_;

    text_table stripped_; // the labels without white space
    std::vector<std::uint32_t> stripped_label_; // of each in stripped_, the first label
    std::string stripped_name_; // of the name at hand
    // An answer and what the scan of labels spent on it, so that a later check
    // gives it only where the check would have had as much to spend.
    struct kept_answer {
        std::optional<suggestion> answer;
        std::int64_t cost = 0;
        bool cut = false; // the scan stopped short for want of budget
        std::uint32_t check = 0; // the check that last gave it
    };
    text_table cache_names_;
    std::vector<kept_answer> cache_; // by the name's number in cache_names_
    std::uint32_t check_ = 0;
    bool cut_ = false; // of the answer being computed
    // seen_[i] == stamp_ when label i has been weighed for the name at hand.
    std::vector<std::uint32_t> seen_;
    std::uint32_t stamp_ = 0;
    // Table cells of the edit distance that scans may still fill: a bound for
    // scripts of thousands of long names, each far from thousands of long
    // labels, which only a scan can weigh. Near misses never need one. Each
    // check of a script has the whole budget.
    static constexpr std::int64_t full_scan_budget = 150'000'000;
    std::int64_t scan_budget_ = full_scan_budget;
    std::u32string alphabet_; // every character of the labels, sorted, each once
    // Kept between names, so that a name makes no allocation.
    std::u32string word_;
    std::vector<std::uint64_t> hashes_[4];
    std::vector<std::uint64_t> prefix_, power_;
    bool read_ = false;
};

// The label suggestions of a script's last check, kept for its next check
// while the labels stay the same: a language server checks the whole script
// again on each edit, and most edits change no label.
class kept_label_suggestions {
public:
    // Suggestions among `labels`, begun for a new check.
    label_suggestions& for_labels(const std::vector<std::string_view>& labels);

private:
    std::optional<label_suggestions> kept_;
};

} // namespace velmora
