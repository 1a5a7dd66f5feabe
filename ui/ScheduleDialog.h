// The timed recording window: start now, or at a time today or tomorrow;
// stop by hand, after a duration, or at a time. Not modal: the main window
// goes on answering while it is open.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QDialog>

#include "recording/RecordingSchedule.h"
#include "recording/Schedule.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimeEdit;

class ScheduleDialog : public QDialog {
    Q_OBJECT
public:
    explicit ScheduleDialog(QWidget *parent = nullptr);

    // Sets the schedule the controls describe, and says how that went.
    std::function<TScheduleOutcome(const TSchedule &)> OnSet;
    // Forgets the schedule that is set.
    std::function<void()> OnCancel;
    // Whether a schedule is set (the cancel button is offered then).
    void ShowScheduled(bool scheduled);

    // The schedule the controls describe; none, with the reason in
    // *problem, when the duration cannot be read.
    std::optional<TSchedule> Read(std::string *problem) const;

    QRadioButton *StartNow = nullptr, *StartToday = nullptr, *StartTomorrow = nullptr;
    QTimeEdit *StartTime = nullptr;
    QRadioButton *StopByHand = nullptr, *StopAfter = nullptr, *StopAt = nullptr;
    QLineEdit *Duration = nullptr;
    QTimeEdit *StopTime = nullptr;
    // Why the last "set" did not set anything.
    QLabel *Problem = nullptr;
    QPushButton *SetButton = nullptr, *CancelScheduleButton = nullptr, *CloseButton = nullptr;

public slots:
    void SetClicked();

protected:
    void changeEvent(QEvent *event) override;

private:
    void RetranslateUi();
    void UpdateEnabled();
    // Labels of the two groups.
    QLabel *startLabel_ = nullptr, *stopLabel_ = nullptr;
};
