// The About window.
#pragma once

#include <QDialog>

class QLabel;

class TForm5 : public QDialog {
    Q_OBJECT
public:
    explicit TForm5(QWidget *parent = nullptr);
    QLabel *sImage1 = nullptr;
    QLabel *sLabelFX1 = nullptr;
    QLabel *sLabel1 = nullptr;

    // The six lines of the description.
    static QString DescriptionText();

protected:
    void changeEvent(QEvent *event) override;

private:
    void RetranslateUi();
};
