/*
 * Turns AVERROR codes into sentences for the user. FailureReason looks a code up in kReasons, and
 * the other two functions set that reason into a sentence about the failed part or the ended
 * recording. Texts are only marked for translation where they stand; Tr looks them up when a
 * message is made.
 */
#include "recording/FailureText.h"

#include <cerrno>

#include <QtGlobal>

extern "C" {
#include <libavutil/error.h>
}

#include "recording/UserText.h"

namespace {

// Must equal the context in the QT_TRANSLATE_NOOP marks, since translations are filed under
// context and source text together.
const char *const kContext = "FailureText";

std::string Tr(const char *text, const std::vector<std::string> &args = {})
{
    return UserText(kContext, text, args);
}

// code is an AVERROR value, thus negative: on Linux AVERROR(ENOSPC) is -28. text is the
// untranslated source.
struct TReason {
    int code;
    const char *text;
};

// One table: each code's reason.
const TReason kReasons[] = {
    {AVERROR(ENOENT), QT_TRANSLATE_NOOP("FailureText", "文件或文件夹不存在")},
    {AVERROR(EACCES), QT_TRANSLATE_NOOP("FailureText", "没有权限")},
    {AVERROR(EPERM), QT_TRANSLATE_NOOP("FailureText", "没有权限")},
    {AVERROR(EROFS), QT_TRANSLATE_NOOP("FailureText", "磁盘是只读的")},
    {AVERROR(ENOSPC), QT_TRANSLATE_NOOP("FailureText", "磁盘空间不足")},
    {AVERROR(EDQUOT), QT_TRANSLATE_NOOP("FailureText", "磁盘空间不足")},
    {AVERROR(ENODEV), QT_TRANSLATE_NOOP("FailureText", "设备不存在")},
    {AVERROR(ENXIO), QT_TRANSLATE_NOOP("FailureText", "设备不存在")},
    {AVERROR(EBUSY), QT_TRANSLATE_NOOP("FailureText", "设备正被其他程序使用")},
    {AVERROR(EIO), QT_TRANSLATE_NOOP("FailureText", "设备读写出错")},
    {AVERROR(ENOMEM), QT_TRANSLATE_NOOP("FailureText", "内存不足")},
    {AVERROR(EINVAL), QT_TRANSLATE_NOOP("FailureText", "参数无效")},
    {AVERROR_EOF, QT_TRANSLATE_NOOP("FailureText", "来源已结束")},
};

}  // namespace

std::string FailureReason(int code)
{
    for (const TReason &r : kReasons)
        if (r.code == code)
            return Tr(r.text);
    // The code keeps its sign: -110, which the table lacks, reads "错误代码 -110".
    return Tr(QT_TRANSLATE_NOOP("FailureText", "错误代码 %1"), {std::to_string(code)});
}

std::string StartFailureText(TFailedPart part, int code, const std::string &name)
{
    // A device's node that is not there is a device that is not there.
    const bool device = part == TFailedPart::Camera || part == TFailedPart::SoundInput;
    // So AVERROR(ENOENT) reads "设备不存在" for a camera but "文件或文件夹不存在" for an output file.
    const std::string reason = FailureReason(device && code == AVERROR(ENOENT) ? AVERROR(ENODEV) : code);
    switch (part) {
    case TFailedPart::Screen:
        return Tr(QT_TRANSLATE_NOOP("FailureText", "无法读取屏幕（%1）。"), {reason});
    case TFailedPart::Camera:
        return Tr(QT_TRANSLATE_NOOP("FailureText", "无法打开摄像头“%1”，它可能已被拔出（%2）。"), {name, reason});
    case TFailedPart::SoundInput:
        return Tr(QT_TRANSLATE_NOOP("FailureText",
                                    "无法打开声音输入“%1”，它可能已被拔出，或者声音服务没有运行（%2）。"),
                  {name, reason});
    case TFailedPart::OutputFile:
        return Tr(QT_TRANSLATE_NOOP("FailureText", "无法创建录像文件 %1（%2）。"), {name, reason});
    case TFailedPart::Start:
        break;
    }
    // Reached for TFailedPart::Start; name is not used here.
    return Tr(QT_TRANSLATE_NOOP("FailureText", "录制无法开始（%1）。"), {reason});
}

std::string EndReasonText(int code)
{
    // A full disk and a lost source get sentences of their own. Other codes count as write errors:
    // AVERROR(EACCES) gives "录像文件写入出错（没有权限）。".
    switch (code) {
    case AVERROR(ENOSPC):
    case AVERROR(EDQUOT):
        return Tr(QT_TRANSLATE_NOOP("FailureText", "保存目录所在的磁盘空间不足，录制已停止。"));
    case AVERROR(EIO):
    case AVERROR_EOF:
        return Tr(QT_TRANSLATE_NOOP("FailureText", "录制的来源已结束（设备可能已被拔出）。"));
    default:
        return Tr(QT_TRANSLATE_NOOP("FailureText", "录像文件写入出错（%1）。"), {FailureReason(code)});
    }
}
