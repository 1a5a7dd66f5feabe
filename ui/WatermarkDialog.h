// The watermark settings window: built-in picture, none, or the user's PNG.
#pragma once

#include <functional>
#include <string>

#include <QDialog>

class QLineEdit;
class QPushButton;
class QRadioButton;
class MouseUpRadioButton;

class TForm6 : public QDialog {
    Q_OBJECT
public:
    explicit TForm6(QWidget *parent = nullptr);
    ~TForm6() override;

    void LoadWatermarkSettings();
    // Throws IniWriteError when the file cannot be written.
    // False with *error set when the settings file cannot be written.
    bool SaveWatermarkSettings(std::string *error);

    // Replaceable for tests: the file-open dialog (empty result: cancelled).
    std::function<QString()> ChoosePng;

    QRadioButton *sRadioButton1 = nullptr;
    MouseUpRadioButton *sRadioButton2 = nullptr;
    MouseUpRadioButton *sRadioButton3 = nullptr;
    QLineEdit *sEdit1 = nullptr;
    QPushButton *sBitBtn1 = nullptr;

public slots:
    void sRadioButton1Click();
    void sRadioButton2MouseUp();
    void sRadioButton3MouseUp();
    void sEdit1Change();
    void sBitBtn1Click();

protected:
    void changeEvent(QEvent *event) override;

private:
    void RetranslateUi();
    void FormCreate();
    void FormDestroy();
};
