/*
 * Builds a window of radio buttons and time fields and turns their state into a TSchedule. The set
 * button runs SetClicked(), which calls Read(), hands the result to OnSet and either hides the
 * window or shows the reason in Problem. Whether a schedule is really set is known to the owner,
 * who reports it through ShowScheduled(). Texts are filled in separately from the controls, so
 * that a change of language can replace them and leave the user's choices alone.
 */
#include "ui/ScheduleDialog.h"

#include <QButtonGroup>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTime>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

TClockTime ClockOf(const QTimeEdit *edit)
{
    const QTime t = edit->time();
    return {t.hour(), t.minute(), t.second()};
}

}  // namespace

ScheduleDialog::ScheduleDialog(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("ScheduleDialog"));
    setModal(false);
    auto *grid = new QGridLayout;
    // Gives a control its object name and returns it with its own type, so creation and naming fit
    // in one assignment.
    auto named = [this](auto *w, const char *name) {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    };
    startLabel_ = new QLabel(this);
    StartNow = named(new QRadioButton(this), "StartNow");
    StartToday = named(new QRadioButton(this), "StartToday");
    StartTomorrow = named(new QRadioButton(this), "StartTomorrow");
    StartTime = named(new QTimeEdit(this), "StartTime");
    StartTime->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    // A start a few minutes ahead, on the minute.
    const QTime inFive = QTime::currentTime().addSecs(5 * 60);
    // Built from hour and minute alone, which drops the seconds: opened at 14:32:40, the field
    // shows 14:37:00.
    StartTime->setTime(QTime(inFive.hour(), inFive.minute()));
    // All six radio buttons have the same parent, so without groups Qt would let just one of them
    // be checked. The two button groups keep the choice of start and the choice of stop apart.
    auto *starts = new QButtonGroup(this);
    for (QRadioButton *r : {StartNow, StartToday, StartTomorrow})
        starts->addButton(r);
    StartToday->setChecked(true);

    stopLabel_ = new QLabel(this);
    StopByHand = named(new QRadioButton(this), "StopByHand");
    StopAfter = named(new QRadioButton(this), "StopAfter");
    StopAt = named(new QRadioButton(this), "StopAt");
    Duration = named(new QLineEdit(this), "Duration");
    Duration->setText(QStringLiteral("90m"));
    StopTime = named(new QTimeEdit(this), "StopTime");
    StopTime->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    // One hour after the proposed start, 15:37:00 for a start at 14:37:00. A QTime has no date and
    // wraps at midnight, so 23:37 gives 00:37.
    StopTime->setTime(QTime(inFive.hour(), inFive.minute()).addSecs(3600));
    auto *stops = new QButtonGroup(this);
    for (QRadioButton *r : {StopByHand, StopAfter, StopAt})
        stops->addButton(r);
    StopAfter->setChecked(true);

    grid->addWidget(startLabel_, 0, 0, 1, 2);
    grid->addWidget(StartNow, 1, 0);
    grid->addWidget(StartToday, 2, 0);
    grid->addWidget(StartTomorrow, 3, 0);
    // Spans rows 2 and 3, because the one time field serves both today and tomorrow.
    grid->addWidget(StartTime, 2, 1, 2, 1);
    grid->addWidget(stopLabel_, 4, 0, 1, 2);
    grid->addWidget(StopByHand, 5, 0);
    grid->addWidget(StopAfter, 6, 0);
    grid->addWidget(Duration, 6, 1);
    grid->addWidget(StopAt, 7, 0);
    grid->addWidget(StopTime, 7, 1);

    Problem = named(new QLabel(this), "Problem");
    Problem->setWordWrap(true);
    Problem->setStyleSheet(QStringLiteral("color: #c00000"));
    Problem->hide();

    SetButton = named(new QPushButton(this), "SetButton");
    // Enter in the duration field then acts as a click on this button.
    SetButton->setDefault(true);
    CancelScheduleButton = named(new QPushButton(this), "CancelScheduleButton");
    // Stays grey until ShowScheduled(true).
    CancelScheduleButton->setEnabled(false);
    CloseButton = named(new QPushButton(this), "CloseButton");
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(CancelScheduleButton);
    buttons->addStretch();
    buttons->addWidget(SetButton);
    buttons->addWidget(CloseButton);

    auto *column = new QVBoxLayout(this);
    column->addLayout(grid);
    column->addWidget(Problem);
    column->addLayout(buttons);

    // Connected after the initial setChecked() calls, so UpdateEnabled() first runs from the
    // direct call at the end, with every control in place. A change of choice toggles two buttons
    // and runs it twice, which is harmless as it just recomputes the states.
    for (QRadioButton *r : {StartNow, StartToday, StartTomorrow, StopByHand, StopAfter, StopAt})
        connect(r, &QRadioButton::toggled, this, &ScheduleDialog::UpdateEnabled);
    connect(SetButton, &QPushButton::clicked, this, &ScheduleDialog::SetClicked);
    // The button is not greyed here; that waits for the owner to call ShowScheduled(false).
    connect(CancelScheduleButton, &QPushButton::clicked, this, [this] {
        if (OnCancel)
            OnCancel();
    });
    // Hiding keeps the window and its settings for the next time it is shown.
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::hide);
    RetranslateUi();
    UpdateEnabled();
}

void ScheduleDialog::ShowScheduled(bool scheduled)
{
    CancelScheduleButton->setEnabled(scheduled);
}

// Writes to *problem only on failure, and without a null check, so the caller must pass a valid,
// empty string to be able to test it afterwards.
std::optional<TSchedule> ScheduleDialog::Read(std::string *problem) const
{
    TSchedule s;
    // The group keeps one start button checked, so neither now nor today means tomorrow.
    s.Start = StartNow->isChecked()     ? TScheduleStart::Now
              : StartToday->isChecked() ? TScheduleStart::Today
                                        : TScheduleStart::Tomorrow;
    // Filled in for an immediate start as well; Start tells whether the time matters.
    s.StartAt = ClockOf(StartTime);
    // The duration text is parsed only when this choice is active, so an unreadable entry does no
    // harm under the other two. Stopping by hand takes neither branch and leaves the stop fields
    // at the defaults of TSchedule.
    if (StopAfter->isChecked()) {
        const auto seconds = ParseDuration(Duration->text().toStdString());
        if (!seconds) {
            *problem = tr("看不懂录制时长“%1”。请写成 90m、1h30m、45s 或 1:30:00 这样的形式。")
                           .arg(Duration->text())
                           .toStdString();
            return std::nullopt;
        }
        s.Stop = TScheduleStop::After;
        s.StopAfterSeconds = *seconds;
    } else if (StopAt->isChecked()) {
        s.Stop = TScheduleStop::At;
        s.StopAt = ClockOf(StopTime);
    }
    return s;
}

void ScheduleDialog::SetClicked()
{
    std::string problem;
    const std::optional<TSchedule> schedule = Read(&problem);
    // Also the value kept when Read() fails: OnSet is then skipped, the switch changes nothing,
    // and the reason from Read() in problem keeps the window open.
    TScheduleOutcome outcome = TScheduleOutcome::Set;
    if (schedule && OnSet)
        outcome = OnSet(*schedule);
    switch (outcome) {
    case TScheduleOutcome::Set: break;
    // The schedule was refused, so the message names the time still in the field, for example
    // 09:00:00, and the user can correct it.
    case TScheduleOutcome::StartPassed:
        problem = tr("今天的 %1 已经过去了：请选一个还没到的时间，或者选“明天”。")
                      .arg(StartTime->time().toString(QStringLiteral("HH:mm:ss")))
                      .toStdString();
        break;
    case TScheduleOutcome::RecordingRuns:
        problem = tr("正在录制：请先停止这次录制，再设置定时录制。").toStdString();
        break;
    }
    // From here an empty problem stands for success: it clears and hides an earlier message, then
    // hides the window.
    Problem->setText(QString::fromStdString(problem));
    Problem->setVisible(!problem.empty());
    if (problem.empty())
        hide();
}

void ScheduleDialog::UpdateEnabled()
{
    // Each field is usable only while the choice it belongs to is checked; stopping by hand
    // disables both stop fields.
    StartTime->setEnabled(!StartNow->isChecked());
    Duration->setEnabled(StopAfter->isChecked());
    StopTime->setEnabled(StopAt->isChecked());
}

void ScheduleDialog::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        RetranslateUi();
    QDialog::changeEvent(event);
}

void ScheduleDialog::RetranslateUi()
{
    setWindowTitle(tr("定时录制"));
    startLabel_->setText(tr("开始："));
    StartNow->setText(tr("现在（倒计时之后）"));
    StartToday->setText(tr("今天"));
    StartTomorrow->setText(tr("明天"));
    stopLabel_->setText(tr("停止："));
    StopByHand->setText(tr("手动停止"));
    StopAfter->setText(tr("录制时长"));
    StopAt->setText(tr("到时间停止"));
    Duration->setToolTip(tr("例如 90m、1h30m、45s 或 1:30:00（暂停的时间不算）"));
    SetButton->setText(tr("开始定时"));
    CancelScheduleButton->setText(tr("取消定时"));
    CloseButton->setText(tr("关闭"));
}
