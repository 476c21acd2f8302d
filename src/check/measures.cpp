#include "check/measures.h"

#include "picture/picture_file.h"
#include "script/commands.h"
#include "script/line_grammar.h"
#include "script/step_failure.h"
#include "script/utf8.h"
#include "stage/message_box.h"
#include "stage/stage.h"

#include <QPushButton>

#include <algorithm>
#include <cmath>

namespace velmora {

text_measure::text_measure(const QFont& font)
    : font_(font), metrics_(font), wrap_width_(message_box_wrap_width(font)), glyphs_(0x10000)
{
    // Room for what summing single characters may miss: kerning and shaping
    // seldom change a line by more than a character.
    slack_ = metrics_.horizontalAdvance(QChar(0x3000)) + metrics_.horizontalAdvance(QLatin1Char('W'));
}

qreal text_measure::measure(char32_t c)
{
    if (c < 0x10000)
        return metrics_.horizontalAdvance(QChar(char16_t(c)));
    return metrics_.horizontalAdvance(QString::fromUcs4(&c, 1));
}

text_measure::glyph text_measure::meet(char32_t c)
{
    glyph& g = glyphs_[c];
    g.kind = is_line_break(c) ? character_kind::line_break : kind_of(c);
    g.advance = g.kind == character_kind::ink || g.kind == character_kind::room ? float(measure(c)) : 0.0f;
    return g;
}

namespace {

// Characters that a layout never draws narrower than their own advance, bar
// kerning: no marks that combine with the one before, no joiners (a family of
// emoji joined by them is one picture), no scripts whose letters join.
bool keeps_its_advance(char32_t c)
{
    return c < 0x300 || (c >= 0x3000 && c <= 0x9FFF && !(c >= 0x302A && c <= 0x302F) && c != 0x3099 && c != 0x309A)
        || (c >= 0xFF01 && c <= 0xFFEF);
}

} // namespace

text_measure::character_kind text_measure::kind_of(char32_t c)
{
    // Tabs and other control characters are left to the layout; they count
    // as nothing toward the rows a part needs. Line breaks never get here.
    if (c < 0x20 || c == 0x85)
        return character_kind::left_to_layout;
    return keeps_its_advance(c) && !is_white_space(c) ? character_kind::ink : character_kind::room;
}

text_measure::verdict text_measure::estimate(std::string_view text)
{
    // A part narrower than this fits on one row, whatever the layout does.
    const qreal room = wrap_width_ - slack_;
    // The most that the summed advances of the characters on one row can come
    // to: kerning and shaping narrow a row, never by a quarter.
    const qreal row_holds = (wrap_width_ + slack_) * 1.25;
    bool fits = true;
    qreal rows_at_least = 0; // over the parts between line breaks
    qreal width = 0;         // of the part so far
    // Of the part so far, of the characters that keep their advance but white
    // space, which may hang past a row's end.
    qreal ink = 0;
    qreal ink_holds = message_box::rows * row_holds; // on the rows left to this part
    const auto end_part = [&] {
        rows_at_least += std::max<qreal>(1, std::ceil(ink / row_holds));
        fits = fits && width <= room;
    };
    // The line list holds only well-formed UTF-8, so the characters are read
    // without checks; this runs on every text line of the script. What each
    // character is and its advance are looked up in a table filled as they
    // are met.
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    while (p < end) {
        char32_t c = *p;
        if (c < 0x80) {
            if (c == '\\' && end - p >= 2 && p[1] == 'n') {
                c = u'\n'; // the line break the escape stands for
                p += 2;
            } else {
                ++p;
            }
        } else if (c < 0xE0) {
            c = (c & 0x1F) << 6 | (p[1] & 0x3F);
            p += 2;
        } else if (c < 0xF0) {
            c = (c & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
            p += 3;
        } else {
            c = (c & 0x07) << 18 | char32_t(p[1] & 0x3F) << 12 | char32_t(p[2] & 0x3F) << 6 | (p[3] & 0x3F);
            p += 4;
        }
        character_kind kind;
        qreal advance;
        if (c < 0x10000) {
            glyph g = glyphs_[c];
            if (g.kind == character_kind::unknown)
                g = meet(c);
            kind = g.kind;
            advance = g.advance;
        } else {
            kind = is_line_break(c) ? character_kind::line_break : kind_of(c);
            advance = kind == character_kind::left_to_layout ? 0 : measure(c);
        }
        if (kind == character_kind::ink) {
            width += advance;
            ink += advance;
            if (ink > ink_holds)
                return verdict::overflows;
            continue;
        }
        if (kind == character_kind::room) {
            width += advance;
            continue;
        }
        if (kind == character_kind::left_to_layout) {
            fits = false;
            continue;
        }
        // A line break.
        end_part();
        if (rows_at_least >= message_box::rows)
            return verdict::overflows; // the part after this break has no row left
        width = 0;
        ink = 0;
        ink_holds = (message_box::rows - rows_at_least) * row_holds;
    }
    end_part();
    if (rows_at_least > message_box::rows)
        return verdict::overflows;
    return fits ? verdict::fits : verdict::unknown;
}

bool text_measure::overflows(std::string_view normalised)
{
    switch (estimate(normalised)) {
    case verdict::fits:
        return false;
    case verdict::overflows:
        return true;
    case verdict::unknown:
        break;
    }
    return wrap_lines(decode_text(normalised), font_, wrap_width_, message_box::rows + 1).size()
        > message_box::rows;
}

caption_measure::caption_measure() : button_(std::make_unique<QPushButton>())
{
    // The width the stage gives every choice button.
    width_ = stage::choice_columns * button_->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    button_->setText(QStringLiteral("0"));
    one_line_height_ = button_->sizeHint().height();
}

caption_measure::~caption_measure() = default;

bool caption_measure::too_wide(const QString& caption)
{
    // Scripts repeat their captions ("はい", "いいえ"): each is laid out once.
    const auto known = too_wide_.constFind(caption);
    if (known != too_wide_.constEnd())
        return *known;
    // The width the button asks for to show the caption with its margins.
    button_->setText(stage::choice_button_text(caption));
    const bool wide = button_->sizeHint().width() > width_;
    too_wide_.insert(caption, wide);
    return wide;
}

bool caption_measure::too_tall(const QString& caption)
{
    // The stage gives a button the height it asks for; only the lines of its
    // caption change that, so a caption of one line is as tall as any other.
    if (std::none_of(caption.begin(), caption.end(), [](QChar c) { return is_line_break(c.unicode()); }))
        return one_line_height_ > choice_row;
    button_->setText(stage::choice_button_text(caption));
    return button_->sizeHint().height() > choice_row;
}

check_tools player_tools(text_measure& text, caption_measure& captions, const QString& folder)
{
    check_tools tools;
    tools.picture_fault = [folder](const QString& name) -> std::optional<QString> {
        try {
            load_picture(name, folder);
        } catch (const step_failure& failure) {
            return failure.what;
        }
        return std::nullopt;
    };
    tools.picture_named_loosely = [folder](const QString& name, folder_listings& listings) {
        return loosely_found_name(name, folder, listings);
    };
    tools.text_overflows = [&text](std::string_view line) { return text.overflows(line); };
    tools.caption_too_wide = [&captions](const QString& caption) { return captions.too_wide(caption); };
    tools.caption_too_tall = [&captions](const QString& caption) { return captions.too_tall(caption); };
    return tools;
}

void choose_measuring_platform()
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return;
#ifdef _WIN32
    // Windows always has a desktop, and its platform draws text with the
    // system's fonts as the player does; the offscreen one there would read
    // fonts only from the toolkit's own fonts folder, which a shipped program
    // does not have.
    qputenv("QT_QPA_PLATFORM", "windows");
#else
    // The player's fonts, without a screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
}

} // namespace velmora
