// Small control variants the windows need beyond Qt's own.
#pragma once

#include <QRadioButton>
#include <QSlider>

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
