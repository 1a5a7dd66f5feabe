// The preview window: shows the frames being encoded, stretched to its panel.
#pragma once

#include <QWidget>

class TForm2 : public QWidget {
    Q_OBJECT
public:
    explicit TForm2(QWidget *parent = nullptr);
    QWidget *sPanel1 = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;
};
