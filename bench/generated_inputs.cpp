/*
 * Builds scenario scripts as UTF-8 bytes, and one picture, in memory. Where content is drawn at
 * random, the function seeds its own generator with a constant and passes it by reference to the
 * helpers that write text and command lines. Each draw moves the generator on, so adding, dropping
 * or reordering one changes everything drawn after it in that output. The other scripts follow
 * from line or scene numbers alone. Jumps and choices find their targets by the same arithmetic
 * that numbers the labels, so the two must be changed together.
 */
#include "generated_inputs.h"

#include <QPainter>
#include <QString>

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

namespace bench_inputs {

namespace {

// A small fixed generator, so that every run writes the same bytes.
class sequence {
public:
    explicit sequence(std::uint64_t seed) : state_(seed) {}
    std::uint32_t next()
    {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        // The low bits of a generator of this kind repeat after few steps, so only the top 31
        // leave it; the result also fits a non-negative int.
        return std::uint32_t(state_ >> 33);
    }
    // Gives 0 to n - 1. `n` must be positive, since zero would divide by zero.
    int below(int n) { return int(next() % std::uint32_t(n)); }

private:
    std::uint64_t state_;
};

const QString& japanese_pool()
{
    // Each character here is one UTF-16 unit and three bytes in UTF-8, so indexing never splits
    // one. Repeated marks are drawn more often. Neither "#" nor a space may be added, or a line
    // could start with it.
    static const QString pool = QStringLiteral(
        "あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらりるれろわをん"
        "がぎぐげござじずぜぞだでどばびぶべぼっゃゅょ"
        "アイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロワン"
        "日本語学校公園部屋時間今朝夕方雨空風花道話声手目心気分先生友達家族明暗静"
        "、、、。。「」！？…");
    return pool;
}

// A text line of about `characters` characters; never begins with "#" or white space.
void append_text(QByteArray& out, sequence& random, int characters)
{
    const QString& pool = japanese_pool();
    QString line;
    line.reserve(characters + 8);
    for (int i = 0; i < characters; ++i) {
        // Past the first character, 0 and 1 give a space, 2 an escape, 3 to 5 a letter and the
        // rest a pool character. At the first, 0 to 5 all give a letter. An escape adds two
        // characters for one step, so a line can outgrow `characters`; it is kept out of the last
        // two steps.
        const int pick = random.below(100);
        if (i > 0 && pick < 2)
            line += QLatin1Char(' ');
        else if (i > 0 && i + 2 < characters && pick < 3)
            line += QLatin1String("\\n");
        else if (pick < 6)
            line += QLatin1Char(char('A' + random.below(26)));
        else
            line += pool[random.below(int(pool.size()))];
    }
    out += line.toUtf8();
    out += '\n';
}

// Writes one of four kinds of command line at random. `number` keeps the label names apart, so a
// caller must not pass the same one twice for one script.
void append_passed_over_command(QByteArray& out, sequence& random, int number)
{
    switch (random.below(4)) {
    case 0:
        out += "# 注釈 " + QByteArray::number(number) + " はここで読み飛ばされる\n";
        break;
    case 1:
        out += "## 場面" + QByteArray::number(number) + '\n';
        break;
    case 2:
        out += "#jump 無い場所" + QByteArray::number(number) + '\n';
        break;
    default:
        out += "#wait " + QByteArray::number(random.below(1000)) + '\n';
        break;
    }
}

} // namespace

QByteArray long_scenario(int lines)
{
    sequence random(20240611);
    QByteArray out;
    // A text line averages 21 characters of nearly three bytes each, plus the line feed: about 62
    // bytes.
    out.reserve(qsizetype(lines) * 62);
    out += QByteArray("#jump ") + far_label + '\n';
    const int body_end = lines - 11;
    for (int i = 1; i < body_end; ++i) {
        if (i % 16 == 0)
            append_passed_over_command(out, random, i);
        else
            append_text(out, random, 15 + random.below(13));
    }
    out += QByteArray("## ") + far_label + '\n';
    for (int i = body_end + 1; i < lines - 1; ++i)
        append_text(out, random, 15 + random.below(13));
    out += "#end\n";
    return out;
}

QByteArray findings_scenario(int lines)
{
    sequence random(20250101);
    QByteArray out;
    out.reserve(qsizetype(lines) * 62);
    out += "はじまり\n";
    for (int i = 1; i < lines - 1; ++i) {
        // Labels fall on 4, 44, 84 and so on, never on a multiple of 8, so they take no turn from
        // the cases below.
        if (i % 40 == 4) {
            out += "## 場面" + QByteArray::number(i) + '\n';
            continue;
        }
        if (i % 8 != 0) {
            append_text(out, random, 15 + random.below(13));
            continue;
        }
        const QByteArray n = QByteArray::number(i);
        switch ((i / 8) % 5) {
        case 0: // a jump one edit from the label above it
            out += "#jump 場面" + QByteArray::number(i - 36) + "x\n";
            break;
        case 1: // a jump to a name far from every label
            out += "#jump 無い場所" + n + '\n';
            break;
        case 2: // a keyword in the wrong case
            out += "#putchar aoi" + n + ".png L\n";
            break;
        case 3: // a label line without its space
            out += "##場面" + n + '\n';
            break;
        default: // a keyword typed with the full-width sign
            out += "＃back 部屋" + n + ".png\n";
            break;
        }
    }
    out += "#end\n";
    return out;
}

QByteArray rainy_scenario(int lines)
{
    const QByteArray text = QStringLiteral("　彼女は静かに窓の外を眺めていた。雨はまだ止みそうにない。\n").toUtf8();
    QByteArray out;
    out.reserve(qsizetype(lines) * 72);
    out += "#jump far\n";
    const int label_at = lines - 11;
    for (int i = 1; i < lines - 1; ++i) {
        // Tested before the comment case, so the label is written even where its line number is a
        // multiple of 4. It needs at least 12 lines, as the loop starts at 1.
        if (i == label_at)
            out += "## far\n";
        else if (i % 4 == 0)
            out += "#comment " + QByteArray::number(i) + '\n';
        else
            out += text;
    }
    out += "#end\n";
    return out;
}

QByteArray near_miss_scenario(int count)
{
    static const char* const words[] = {"garden", "morning", "classroom", "station", "rooftop", "festival",
                                        "library", "farewell", "森の小道", "放課後", "夕焼け", "約束"};
    sequence random(5000);
    std::vector<std::u32string> labels;
    labels.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        const QString name = QString::fromUtf8(words[random.below(std::size(words))]) + QLatin1Char('_')
            + QString::number(i);
        // Edits work on whole code points, so none can cut a UTF-8 sequence in two.
        const QList<uint> points = name.toUcs4();
        labels.emplace_back(points.begin(), points.end());
    }
    const std::u32string letters = U"abcdefghijklmnopqrstuvwxyz_0123456789の森";
    QByteArray out;
    for (int i = 0; i < count; ++i) {
        std::u32string name = labels[size_t(i)];
        for (int edits = 1 + random.below(2); edits > 0; --edits) {
            // Stops one short of the last character, so that `at + 1` exists for the swap. The
            // shortest names have four characters, so even after one is erased the bound stays
            // positive.
            const auto at = size_t(random.below(int(name.size()) - 1));
            switch (random.below(4)) {
            case 0:
                name[at] = letters[size_t(random.below(int(letters.size())))];
                break;
            case 1:
                name.erase(at, 1);
                break;
            case 2:
                name.insert(name.begin() + qsizetype(at), letters[size_t(random.below(int(letters.size())))]);
                break;
            default:
                std::swap(name[at], name[at + 1]);
                break;
            }
        }
        out += "#jump " + QString::fromUcs4(name.data(), qsizetype(name.size())).toUtf8() + '\n';
    }
    out += "始まり。\n#end\n";
    for (const std::u32string& label : labels)
        out += "## " + QString::fromUcs4(label.data(), qsizetype(label.size())).toUtf8() + '\n';
    out += "#end\n";
    return out;
}

QByteArray command_run(int commands)
{
    sequence random(7);
    QByteArray out;
    out.reserve(qsizetype(commands) * 40);
    for (int i = 0; i < commands; ++i)
        append_passed_over_command(out, random, i);
    out += "コマンドの列の後の一行。\n#end\n";
    return out;
}

QByteArray choice_story(int groups)
{
    QByteArray out;
    out.reserve(qsizetype(groups) * 160);
    for (int i = 0; i < groups; ++i) {
        const QByteArray at = QByteArray::number(i);
        out += "## g" + at + "\n場面" + at + "。どちらへ行きますか。\n";
        out += "#branch 1 進む g" + QByteArray::number(i + 1) + " more\n";
        out += "#branch 2 戻る g" + QByteArray::number(i / 2) + " more\n";
        out += "#jump q" + at + "\n## q" + at + "\n";
        // The product is taken in 64 bits because an int would overflow from about scene 271,000.
        // With 100 groups, scene 3 leads to 23757 % 100, which is g57.
        out += "#branch 3 飛ぶ g" + QByteArray::number(qint64(i) * 7919 % groups) + " n\n";
    }
    // The last scene's first choice leads to this number, one past the last scene.
    out += "## g" + QByteArray::number(groups) + "\n#end\n";
    return out;
}

QByteArray long_line(int characters)
{
    sequence random(11);
    QByteArray out;
    append_text(out, random, characters);
    out += "#end\n";
    return out;
}

QByteArray branching_story(int scenes)
{
    QByteArray out;
    const auto scene = [](int k) { return QByteArray("場面") + QByteArray::number(k); };
    for (int k = 0; k < scenes; ++k) {
        out += "## " + scene(k) + '\n';
        out += scene(k) + "の一行目です。\n";
        out += scene(k) + "の二行目です。\\n改行もあります。\n";
        // Tested first, so the last scene gets no link and `scene(k + 1)` below always names a
        // scene that is written.
        if (k + 1 == scenes) {
            out += "#end\n";
        } else if (k % 3 == 0) {
            out += "#branch 1 先へ " + scene(k + 1) + " more\n";
            // The remainder keeps the target among the scenes: of 20, scene 9 leads to 68 % 20,
            // back to scene 8.
            out += "#branch 2 寄り道 " + scene((k * 7 + 5) % scenes) + " more\n";
            out += "どちらへ行きますか？\n";
        } else if (k % 3 == 1) {
            out += "#jump " + scene(k + 1) + '\n';
        }
    }
    return out;
}

// Both sizes must be positive, as they bound the random draws.
QImage background(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, height);
    sky.setColorAt(0, QColor(90, 140, 210));
    sky.setColorAt(0.6, QColor(230, 200, 170));
    sky.setColorAt(1, QColor(120, 100, 80));
    // A new QImage holds undefined pixels, so this fill must cover all of it before the
    // half-transparent shapes blend with what lies beneath.
    painter.fillRect(image.rect(), sky);
    painter.setRenderHint(QPainter::Antialiasing);
    sequence random(3);
    for (int i = 0; i < 40; ++i) {
        const QColor colour(random.below(256), random.below(256), random.below(256), 160);
        painter.setBrush(colour);
        painter.setPen(colour.darker());
        const QRect box(random.below(width), random.below(height), 20 + random.below(200),
                        20 + random.below(120));
        if (i % 2)
            painter.drawEllipse(box);
        else
            painter.drawRoundedRect(box, 8, 8);
    }
    // The painter must let go of the image before its pixels are changed directly.
    painter.end();
    // Grain, as a painted or photographed background has.
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // One shift of -4 to 4 serves all three channels, so the grain changes brightness more
            // than hue. Without the bounds a channel would wrap: 255 + 3 would be stored as 2.
            const int d = random.below(9) - 4;
            const QRgb p = row[x];
            row[x] = qRgb(qBound(0, qRed(p) + d, 255), qBound(0, qGreen(p) + d, 255),
                          qBound(0, qBlue(p) + d, 255));
        }
    }
    return image;
}

} // namespace bench_inputs
