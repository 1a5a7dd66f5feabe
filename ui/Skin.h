// The program's pink look ("Anime Pink (internal)"): one palette and style
// sheet for the whole application, whose hue can be shifted by 0 to 360
// degrees. Changing the hue restyles every window at once.
#pragma once

#include <QColor>
#include <QString>

class Skin {
public:
    static Skin &Instance();

    int HueOffset() const { return hueOffset_; }
    // True while a change of the skin is being applied.
    bool Changing() const { return changing_; }

    void BeginUpdate() { changing_ = true; }
    // Applies the look with the current hue to the whole application.
    void EndUpdate();
    void SetHueOffset(int degrees) { hueOffset_ = degrees; }

    // A colour of the skin with the hue shift applied.
    QColor Color(const char *base) const;
    QString StyleSheet() const;

private:
    Skin() = default;
    int hueOffset_ = 0;
    bool changing_ = false;
};
