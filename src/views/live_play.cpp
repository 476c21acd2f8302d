/*
 * Steps a play by inputs coded as numbers, 0 for a press on the message box and a positive row for
 * a choice. Going back undoes nothing in place: begin() builds a new stage and player and gives
 * the starting inputs, and back() then gives the later inputs again except the last. The player's
 * callback files each report twice, in a list that take_reports() empties and in one that back()
 * compares replays with.
 */
#include "views/live_play.h"

#include "player/player.h"
#include "script/line_grammar.h"
#include "stage/message_box.h"
#include "stage/stage.h"
#include "views/line_shot.h"

#include <QApplication>
#include <QPixmap>
#include <QPushButton>

#include <utility>

namespace velmora {

namespace {

// The lines of `now` beyond those of `before`, each line counted as often as it comes.
QStringList not_among(const QStringList& now, QStringList before)
{
    // Each match uses up one entry of the copy: {a, a, b} against {a} leaves {a, b}.
    QStringList beyond;
    for (const QString& line : now) {
        if (!before.removeOne(line))
            beyond.append(line);
    }
    return beyond;
}

} // namespace

live_play::live_play(scenario script, std::vector<play_input> to_start)
    : first_script_(std::move(script)), to_start_(std::move(to_start))
{
    begin();
}

live_play::~live_play()
{
    // The player works on the stage: it goes first.
    player_.reset();
    stage_.reset();
}

void live_play::begin()
{
    // The script is taken out before the old player goes; first_script_ feeds only the first run,
    // as the move leaves it spent.
    scenario script = player_ ? player_->take_script() : std::move(first_script_);
    player_.reset();
    stage_ = std::make_unique<stage>();
    player_ = std::make_unique<player>(*stage_, std::move(script), [this](const QString& line) {
        reports_.append(line);
        written_.append(line);
    });
    player_->start();
    stage_->show();
    taken_.clear();
    path_.clear();
    reports_.clear();
    written_.clear();
    for (const play_input& input : to_start_) {
        give_input(*stage_, *player_, input);
        note_stop();
    }
    // Entry k counts the reports after k inputs, so this list stays one longer than taken_.
    written_after_ = {written_.size()};
}

void live_play::note_stop()
{
    if (player_->last_taken() >= 0)
        path_.push_back(player_->last_taken());
}

bool live_play::press()
{
    if (!stage_->advancing() || ended())
        return false;
    give(0);
    return true;
}

// Row 0 is refused here, since give() would read it as a press.
bool live_play::choose(qint64 row) { return row >= 1 && give(row); }

bool live_play::give(qint64 input)
{
    if (input == 0)
        give_input(*stage_, *player_, play_input{});
    else if (!press_choice_in_row(*stage_, input))
        return false;
    // A refused choice has returned by now, so taken_ and written_after_ grow together.
    taken_.push_back(input);
    written_after_.push_back(written_.size());
    note_stop();
    return true;
}

bool live_play::back()
{
    if (taken_.empty())
        return false;
    // Both copies must be made before begin() clears their sources. With three inputs taken and
    // counts {0, 1, 1, 4}, two inputs are kept and `before` holds the first report alone.
    std::vector<qint64> kept(taken_.begin(), taken_.end() - 1);
    const QStringList before = written_.mid(0, written_after_[kept.size()]);
    begin();
    for (const qint64 input : kept)
        give(input);
    // The files are read again: what the way writes now and did not write
    // before (a picture gone since, say) is told; the rest was told then.
    reports_ = not_among(written_, before);
    return true;
}

void live_play::restart() { begin(); }

QImage live_play::picture()
{
    // Buttons of a finished press and groups taken away settle before the grab.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    return stage_->window()->grab().toImage();
}

qsizetype live_play::line() const { return player_->last_taken(); }

bool live_play::advancing() const { return stage_->advancing(); }

bool live_play::ended() const { return player_->current_line() >= player_->script().size(); }

std::vector<live_play::standing_button> live_play::buttons() const
{
    std::vector<standing_button> standing;
    const std::vector<qsizetype>& group = player_->state().group;
    const auto& made = player_->branch();
    for (size_t i = 0; i < made.size() && i < group.size(); ++i) {
        const QPushButton* button = made[i];
        // isHidden() asks about the button itself; isVisible() would also be false while its layer
        // or window is not up.
        if (!button || button->isHidden())
            continue;
        const branch_form form = read_branch(split_fields(normalise(player_->script().line(group[i]))));
        const QPoint corner = button->mapTo(stage_->window(), QPoint(0, 0));
        standing.push_back(standing_button{form.number, decode_text(form.caption), group[i],
                                           QRect(corner, button->size())});
    }
    return standing;
}

QRect live_play::message_box_place() const
{
    const QWidget* box = stage_->message();
    return QRect(box->mapTo(stage_->window(), QPoint(0, 0)), box->size());
}

// written_ keeps what is handed out here, or back() would tell it anew.
QStringList live_play::take_reports() { return std::exchange(reports_, QStringList()); }

} // namespace velmora
