#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velmora {

// The line list: the bytes of the scenario file, checked once to be UTF-8, with
// where each line starts. An entry is decoded only when a step takes it.
// Entry i is line i of the file; after the last line comes the empty end entry.
class scenario {
public:
    static constexpr const char* file_name = "scenario.txt";

    scenario();
    scenario(scenario&&) noexcept = default;
    scenario& operator=(scenario&&) noexcept = default;
    scenario(const scenario&) = delete;
    scenario& operator=(const scenario&) = delete;

    // Loads "scenario.txt" from the working directory. On failure gives nothing
    // and sets `error` to a one-line report that names the file and, where it
    // can, the line.
    static std::optional<scenario> load(QString* error);
    static std::optional<scenario> load_file(const QString& path, QString* error);
    // `error` is set to "LINE: what is wrong" when the bytes are not UTF-8.
    static std::optional<scenario> from_bytes(QByteArray bytes, QString* error);

    // The number of entries, the end entry included.
    qsizetype size() const { return qsizetype(starts_.size()); }
    // Entry i without its line break.
    std::string_view line(qsizetype i) const;
    bool has_break(qsizetype i) const;
    // Entry i as the line list holds it: its text with LF when the line had a break.
    QString entry(qsizetype i) const;

    // The first entry whose label form is "## " followed by `name`.
    std::optional<qsizetype> find_label(std::string_view name) const;

private:
    void index_labels();
    qint64 content_end(qsizetype i) const;

    QByteArray bytes_;
    // starts_[i] is where line i starts; the entry after the last line (the end
    // entry) starts at the end of the bytes.
    std::vector<qint64> starts_;
    // Label name to its first label line; built once at load, so that a jump is a
    // look-up and gives the same answer as a search from the top.
    std::unordered_map<std::string_view, qsizetype> labels_;
};

} // namespace velmora
