// The settings file's section and its keys with their defaults, declared
// once for every place that reads or writes them.
#pragma once

#include "state/Choices.h"

namespace cfg {

struct IntKey {
    const char *Name;
    int Default;
};
struct TextKey {
    const char *Name;
    const char *Default;
};
// A choice, written as its table says (state/Choices.h).
template <class Choice> struct ChoiceKey {
    const char *Name;
    Choice Default;
};

constexpr const char *kSection = "cfg";

constexpr ChoiceKey<TCaptureMode> kCaptureMode{"from", TCaptureMode::FullScreen};
constexpr ChoiceKey<TContainer> kContainer{"outext", TContainer::Mp4};
constexpr IntKey kVideoDevice{"videoChoseId", 0};
constexpr IntKey kAudioDevice{"AudioChoseId", 1};
constexpr ChoiceKey<TQuality> kQuality{"qingxidu", TQuality::High};
// Hotkey values (state/HotKeys.h); the defaults, Alt+F1 and Alt+F2, come
// from the key table.
extern const IntKey kStartPauseHotKey;
extern const IntKey kStopHotKey;
// Its default is the user's videos folder.
constexpr const char *kSaveFolder = "savedir";
constexpr IntKey kRecordCursor{"showcuor", 1};
constexpr IntKey kHueOffset{"hug", 0};
constexpr ChoiceKey<TWatermarkMode> kWatermarkMode{"shuiyingChose", TWatermarkMode::Off};
constexpr TextKey kWatermarkFile{"shuiyingFile", ""};
// The screen-cast portal's restore token (Wayland sessions).
constexpr TextKey kScreenCastToken{"screencast_token", ""};
// The language of the windows: "zh" (their own texts) or "en". Written after
// every other key, when the windows go.
constexpr TextKey kLanguage{"language", "zh"};
// Pictures a second of a recording; newer than the keys above, so written
// after them in a file that had them.
constexpr ChoiceKey<TFrameRate> kFrameRate{"fps", TFrameRate::Fps15};
// An output's sound together with the microphone, kept by the two sources'
// server names ("<monitor>|<microphone>"), so that a changed device order
// keeps it; empty for any other sound choice. AudioChoseId then holds that
// output's sound alone, which is what older copies record.
constexpr TextKey kAudioMix{"AudioMix", ""};

}  // namespace cfg
