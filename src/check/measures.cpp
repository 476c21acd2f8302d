#include "check/measures.h"

#include "script/line_grammar.h"
#include "script/step_failure.h"
#include "script/utf8.h"
#include "stage/message_box.h"
#include "stage/picture_file.h"

#include <QPushButton>

namespace velmora {

text_measure::text_measure(const QFont& font)
    : font_(font), metrics_(font), advances_(0x10000, -1.0f)
{
    // Room for what summing single characters may miss: kerning and shaping
    // seldom change a line by more than a character.
    slack_ = metrics_.horizontalAdvance(QChar(0x3000)) + metrics_.horizontalAdvance(QLatin1Char('W'));
}

qreal text_measure::advance(char32_t c)
{
    if (c < 0x10000) {
        float& known = advances_[c];
        if (known < 0)
            known = float(metrics_.horizontalAdvance(QChar(char16_t(c))));
        return known;
    }
    return metrics_.horizontalAdvance(QString::fromUcs4(&c, 1));
}

bool text_measure::clearly_fits(std::string_view text)
{
    const qreal room = message_box::wrap_width - slack_;
    int parts = 1;
    qreal width = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    while (p < end) {
        if (*p == '\\' && end - p >= 2 && p[1] == 'n') {
            if (++parts > message_box::rows)
                return false;
            width = 0;
            p += 2;
            continue;
        }
        int length = 0;
        const char32_t c = utf8::decode(p, end, &length);
        // Tabs and the characters that break a line on their own are left to the layout.
        if (length == 0 || c < 0x20 || c == 0x85 || c == 0x2028 || c == 0x2029)
            return false;
        width += advance(c);
        if (width > room)
            return false;
        p += length;
    }
    return true;
}

bool text_measure::overflows(std::string_view normalised)
{
    if (clearly_fits(normalised))
        return false;
    return wrap_lines(decode_text(normalised), font_, message_box::wrap_width, message_box::rows + 1).size()
        > message_box::rows;
}

caption_measure::caption_measure() : button_(std::make_unique<QPushButton>())
{
    // The width the stage gives every choice button.
    width_ = 20 * button_->fontMetrics().horizontalAdvance(QLatin1Char('0'));
}

caption_measure::~caption_measure() = default;

bool caption_measure::too_wide(const QString& caption)
{
    // The width the button asks for to show the caption with its margins.
    button_->setText(caption);
    return button_->sizeHint().width() > width_;
}

check_tools player_tools(text_measure& text, caption_measure& captions)
{
    check_tools tools;
    tools.picture_fault = [](const QString& name) -> std::optional<QString> {
        try {
            load_picture(name);
        } catch (const step_failure& failure) {
            return failure.what;
        }
        return std::nullopt;
    };
    tools.text_overflows = [&text](std::string_view line) { return text.overflows(line); };
    tools.caption_too_wide = [&captions](const QString& caption) { return captions.too_wide(caption); };
    return tools;
}

} // namespace velmora
