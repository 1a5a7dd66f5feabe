// Small control variants the windows need beyond Qt's own.
#pragma once

#include <QRadioButton>
#include <QSlider>
#include <QWidget>

// A radio button that reports the release of a mouse button over it, after
// the release has had its effect on the check mark.
class MouseUpRadioButton : public QRadioButton {
    Q_OBJECT
public:
    using QRadioButton::QRadioButton;
signals:
    void mouseUp();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};

// A track bar: a click on the track moves the thumb there, the position shows
// in a tool tip above the thumb while dragging, and userChange is emitted only
// for changes the user makes.
class TrackBar : public QSlider {
    Q_OBJECT
public:
    explicit TrackBar(QWidget *parent = nullptr);
    // Sets the position without counting as a user change.
    void SetPosition(int position);

signals:
    void userChange();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void ShowTip();
    bool programmatic_ = false;
};

// Captions in another language may be longer than the design's: the control
// grows to its caption, never below its designed width (its width the first
// time this is called).
void FitWidth(QWidget *w);

// A small bar showing the level of the sound being recorded. The level is a
// part of full scale, 0 to 1; the bar draws it on a decibel scale from
// -60 dB, so that quiet speech moves it as well as loud music.
class LevelMeter : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    void SetLevel(double level);
    double Level() const { return level_; }
    // The part of the bar lit for a level, 0 to 1.
    static double LitPart(double level);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double level_ = 0;
};
