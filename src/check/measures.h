#pragma once

#include "check/checker.h"

#include <QFont>
#include <QHash>
#include <QFontMetricsF>

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

class QPushButton;

namespace velmora {

// Measures text as the message box shows it: its font, its width, its five lines.
class text_measure {
public:
    explicit text_measure(const QFont& font);

    // Whether the normalised text line needs more than the box's lines. A line
    // that clearly fits or clearly overflows is not laid out: each part between
    // line breaks is summed from the advances of its characters, each measured once.
    bool overflows(std::string_view normalised);

private:
    enum class verdict { fits, overflows, unknown };
    // What the sums of the advances tell: every part fits on one line of the
    // box, or the parts need more lines than the box has even if every line
    // were filled to its end; unknown when only laying the text out can tell.
    verdict estimate(std::string_view normalised);
    // Measures a character's advance and keeps it.
    qreal measure(char32_t c);

    QFont font_;
    QFontMetricsF metrics_;
    qreal wrap_width_; // as the player's message box wraps
    qreal slack_;
    // What a character is to the estimate: drawn at its own advance, white
    // space or another that may be narrower, not yet met, left to the
    // layout, or a line break.
    enum class character_kind : std::uint8_t { ink, room, unknown, left_to_layout, line_break };
    static character_kind kind_of(char32_t c);
    // Of each code point below U+10000, what it is and its advance, filled as
    // the characters are met: one look-up a character.
    struct glyph {
        float advance = -1;
        character_kind kind = character_kind::unknown;
    };
    std::vector<glyph> glyphs_;
    // Measures a code point below U+10000 that is not yet in glyphs_, and keeps it.
    glyph meet(char32_t c);
};

// Measures captions against a choice button as the stage makes it.
class caption_measure {
public:
    caption_measure();
    ~caption_measure();

    bool too_wide(const QString& caption);
    // Whether its lines make the button taller than the rows of the choices,
    // so that it covers the button in the row below.
    bool too_tall(const QString& caption);

private:
    std::unique_ptr<QPushButton> button_;
    int width_ = 0;
    int one_line_height_ = 0;
    QHash<QString, bool> too_wide_; // by caption
};

// The tools of the checker measured with the application's font, as the
// player's window has it, and pictures decoded with the player's decoder from
// `folder` (the working directory when it is empty). Needs a QApplication.
check_tools player_tools(text_measure& text, caption_measure& captions, const QString& folder = QString());

// Picks the toolkit's platform to measure on, unless QT_QPA_PLATFORM names one;
// call it before making the QApplication. No window is shown on it.
void choose_measuring_platform();

} // namespace velmora
