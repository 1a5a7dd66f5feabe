// The preview window: shows the frames being encoded, stretched to its panel.
#pragma once

#include <functional>

#include <QImage>
#include <QWidget>

// The panel the frames are painted on. It keeps no frame: a frame is painted
// while it is handed over, and the panel's own repaints show the last picture
// the window system kept.
class PreviewPanel : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    // Paints the picture over the whole panel at once, stretched in both
    // directions without smoothing. The picture need not outlive the call.
    void PaintNow(const QImage &picture);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const QImage *painting_ = nullptr;
};

class TForm2 : public QWidget {
    Q_OBJECT
public:
    explicit TForm2(QWidget *parent = nullptr);
    PreviewPanel *sPanel1 = nullptr;

    // Paints one frame (32-bit B, G, R, x pixels) when the window is visible;
    // a frame that arrives while it is hidden is dropped.
    void PaintFrame(const uchar *pixels, int width, int height, int stride);
    // True while the window is on the screen: shown and not minimised.
    bool Showing() const;
    // Called with Showing() each time the window is shown, hidden,
    // minimised or restored.
    std::function<void(bool)> OnShownChanged;

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void RetranslateUi();
};
