/*
 * Turns each choice into its settings value or engine text and back by searching small constant
 * tables. Every public function names a table and the columns to use; the templates do the search.
 * Going from a choice to its text always gives a result, while going from a settings value may
 * give none. The returned texts are string literals, so callers may keep the pointers.
 */
#include "state/Choices.h"

#include <cstddef>

namespace choice {
namespace {

struct TCaptureModeRow {
    TCaptureMode Mode;
    int IniNumber;
    bool Screen;
};
// The numbers are written out rather than taken from the enumerators' order, so reordering the
// enum does not change what stored settings mean.
constexpr TCaptureModeRow kCaptureModes[] = {
    {TCaptureMode::FullScreen, 0, true},
    {TCaptureMode::Region, 1, true},
    {TCaptureMode::Camera, 2, false},
};

// IniText serves as settings value and file extension at once, so changing it would both rename
// new files and stop old settings from being recognised.
struct TContainerRow {
    TContainer Container;
    const char *IniText;  // also the file's extension
    const char *VideoCodec;
    const char *AudioCodec;
};
constexpr TContainerRow kContainers[] = {
    {TContainer::Mp4, "mp4", "libx264", ""},
    {TContainer::Avi, "avi", "mpeg4", "libmp3lame"},
    {TContainer::Wmv, "wmv", "wmv2", "wmav2"},
};

struct TQualityRow {
    TQuality Quality;
    const char *IniText;  // also the engine's bitrate
};
constexpr TQualityRow kQualities[] = {
    {TQuality::Standard, "500k"},
    {TQuality::High, "1000k"},
    {TQuality::Original, "2000k"},
};

struct TWatermarkModeRow {
    TWatermarkMode Mode;
    int IniNumber;
};
constexpr TWatermarkModeRow kWatermarkModes[] = {
    {TWatermarkMode::BuiltIn, 0},
    {TWatermarkMode::Off, 1},
    {TWatermarkMode::UserFile, 2},
};

struct TFrameRateRow {
    TFrameRate Rate;
    int IniNumber;
    const char *Text;  // the engine's -r and -g
};
// Nothing ties IniNumber to Text, so a new row has to give the same rate in both.
constexpr TFrameRateRow kFrameRateRows[] = {
    {TFrameRate::Fps15, 15, "15"},
    {TFrameRate::Fps30, 30, "30"},
    {TFrameRate::Fps60, 60, "60"},
};

// The row whose member matches value; null when none does.
template <class Row, size_t N, class Member, class Value>
const Row *Find(const Row (&table)[N], Member Row::*member, const Value &value)
{
    // The first match wins, so values within a searched column must be unique. For the text
    // columns value is a string_view, which makes == compare characters, not pointers; the match
    // is exact, so "MP4" does not find "mp4".
    for (const Row &row : table)
        if (row.*member == value)
            return &row;
    return nullptr;
}

// The row of a choice: every enumerator has one.
template <class Row, size_t N, class Choice>
const Row &RowOf(const Row (&table)[N], Choice Row::*member, Choice choice)
{
    const Row *row = Find(table, member, choice);
    // A value outside the enum, from a cast say, gets the first row instead of a null dereference:
    // an unknown container would be written as mp4. An enumerator added without a row would
    // silently do the same.
    return row ? *row : table[0];
}

// The choice of the row whose settings value matches.
template <class Row, size_t N, class Choice, class Member, class Value>
std::optional<Choice> ChoiceOf(const Row (&table)[N], Choice Row::*choice, Member Row::*member, const Value &value)
{
    const Row *row = Find(table, member, value);
    // Unlike RowOf there is no fallback row: a frame rate of 25 gives nullopt, and the caller
    // decides what to use instead.
    return row ? std::optional<Choice>(row->*choice) : std::nullopt;
}

}  // namespace

int IniNumber(TCaptureMode mode)
{
    return RowOf(kCaptureModes, &TCaptureModeRow::Mode, mode).IniNumber;
}

std::optional<TCaptureMode> CaptureModeFromIni(int number)
{
    return ChoiceOf(kCaptureModes, &TCaptureModeRow::Mode, &TCaptureModeRow::IniNumber, number);
}

bool RecordsScreen(TCaptureMode mode)
{
    return RowOf(kCaptureModes, &TCaptureModeRow::Mode, mode).Screen;
}

const char *IniText(TContainer container)
{
    return RowOf(kContainers, &TContainerRow::Container, container).IniText;
}

std::optional<TContainer> ContainerFromIni(std::string_view text)
{
    return ChoiceOf(kContainers, &TContainerRow::Container, &TContainerRow::IniText, text);
}

const char *FileExtension(TContainer container)
{
    return IniText(container);
}

const char *VideoCodec(TContainer container)
{
    return RowOf(kContainers, &TContainerRow::Container, container).VideoCodec;
}

const char *AudioCodec(TContainer container)
{
    // For MP4 this is an empty string, not null, so the caller has to test for emptiness before
    // putting it into an option.
    return RowOf(kContainers, &TContainerRow::Container, container).AudioCodec;
}

const char *IniText(TQuality quality)
{
    return RowOf(kQualities, &TQualityRow::Quality, quality).IniText;
}

std::optional<TQuality> QualityFromIni(std::string_view text)
{
    return ChoiceOf(kQualities, &TQualityRow::Quality, &TQualityRow::IniText, text);
}

const char *Bitrate(TQuality quality)
{
    // One column serves both uses, so a bitrate cannot be changed without changing the settings
    // value too.
    return IniText(quality);
}

int IniNumber(TWatermarkMode mode)
{
    return RowOf(kWatermarkModes, &TWatermarkModeRow::Mode, mode).IniNumber;
}

std::optional<TWatermarkMode> WatermarkModeFromIni(int number)
{
    return ChoiceOf(kWatermarkModes, &TWatermarkModeRow::Mode, &TWatermarkModeRow::IniNumber, number);
}

int IniNumber(TFrameRate rate)
{
    return RowOf(kFrameRateRows, &TFrameRateRow::Rate, rate).IniNumber;
}

std::optional<TFrameRate> FrameRateFromIni(int number)
{
    return ChoiceOf(kFrameRateRows, &TFrameRateRow::Rate, &TFrameRateRow::IniNumber, number);
}

const char *RateText(TFrameRate rate)
{
    return RowOf(kFrameRateRows, &TFrameRateRow::Rate, rate).Text;
}

}  // namespace choice
