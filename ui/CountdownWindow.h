// The countdown window shown before a recording starts: "即将开始" above the
// seconds left, in red, floating above everything. Only the text is there:
// the window is shaped to its glyphs, never takes the focus and has no
// taskbar entry.
#pragma once

#include <QWidget>

class QLabel;
class QTimer;

class TForm4 : public QWidget {
    Q_OBJECT
public:
    explicit TForm4(QWidget *parent = nullptr);

    QLabel *Label1 = nullptr;  // the seconds left
    QLabel *Label2 = nullptr;  // "即将开始"
    QTimer *Timer1 = nullptr;

    // Sets the number shown and shapes the window to the text.
    void SetCount(int seconds);

public slots:
    void Timer1Timer();

signals:
    // The countdown is over or was closed: the window went off the screen.
    void hidden();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // "即将开始" in the language of the windows.
    void SetCaption();
    void ShapeToText();
};
