#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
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
    // The label names in script order; the views must outlive this.
    explicit label_suggestions(std::vector<std::string_view> labels);

    struct suggestion {
        std::string_view label;
        bool white_space_only = false; // the names differ only in white space
    };
    // Each name's answer is kept, under a view of it: the name must outlive this.
    std::optional<suggestion> nearest(std::string_view name);

private:
    struct label_word {
        std::u32string points;
        int depth = 0; // the most deletions its indexed variants have
    };
    void build_index();
    std::optional<suggestion> compute(std::string_view name);
    std::vector<std::string_view> labels_;
    std::vector<label_word> words_;
    std::vector<std::uint32_t> by_length_; // indexes into words_, shortest first
    // The deletion index, one for each number of characters taken out: (hash of
    // a variant, label index) sorted, and where the entries whose hashes start
    // with each run of high bits begin, so that a look-up reads a place or two.
    struct variant_index {
        std::vector<std::pair<std::uint64_t, std::uint32_t>> entries;
        std::vector<std::uint32_t> starts;
        int shift = 64;
        void build();
        template <typename Visit>
        void for_each(std::uint64_t hash, Visit&& visit) const;
    };
    variant_index variants_[4];
    std::unordered_map<std::u32string, std::uint32_t> stripped_; // without white space, first label
    std::unordered_map<std::string_view, std::optional<suggestion>> cache_;
    // seen_[i] == stamp_ when label i has been weighed for the name at hand.
    std::vector<std::uint32_t> seen_;
    std::uint32_t stamp_ = 0;
    bool built_ = false;
};

} // namespace velmora
