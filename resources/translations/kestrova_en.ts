<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>FailureText</name>
    <message>
        <source>文件或文件夹不存在</source>
        <translation>the file or folder does not exist</translation>
    </message>
    <message>
        <source>没有权限</source>
        <translation>permission denied</translation>
    </message>
    <message>
        <source>磁盘是只读的</source>
        <translation>the disk is read-only</translation>
    </message>
    <message>
        <source>磁盘空间不足</source>
        <translation>not enough disk space</translation>
    </message>
    <message>
        <source>设备不存在</source>
        <translation>the device does not exist</translation>
    </message>
    <message>
        <source>设备正被其他程序使用</source>
        <translation>the device is in use by another program</translation>
    </message>
    <message>
        <source>设备读写出错</source>
        <translation>the device failed to read or write</translation>
    </message>
    <message>
        <source>内存不足</source>
        <translation>out of memory</translation>
    </message>
    <message>
        <source>参数无效</source>
        <translation>invalid settings</translation>
    </message>
    <message>
        <source>来源已结束</source>
        <translation>the source has ended</translation>
    </message>
    <message>
        <source>错误代码 %1</source>
        <translation>error code %1</translation>
    </message>
    <message>
        <source>无法读取屏幕（%1）。</source>
        <translation>The screen cannot be read (%1).</translation>
    </message>
    <message>
        <source>无法打开摄像头“%1”，它可能已被拔出（%2）。</source>
        <translation>The camera “%1” cannot be opened; it may have been unplugged (%2).</translation>
    </message>
    <message>
        <source>无法打开声音输入“%1”，它可能已被拔出，或者声音服务没有运行（%2）。</source>
        <translation>The sound input “%1” cannot be opened; it may have been unplugged, or the sound server is not running (%2).</translation>
    </message>
    <message>
        <source>无法创建录像文件 %1（%2）。</source>
        <translation>The recording file %1 cannot be created (%2).</translation>
    </message>
    <message>
        <source>录制无法开始（%1）。</source>
        <translation>The recording cannot start (%1).</translation>
    </message>
    <message>
        <source>保存目录所在的磁盘空间不足，录制已停止。</source>
        <translation>The disk of the save folder is full; the recording was stopped.</translation>
    </message>
    <message>
        <source>录制的来源已结束（设备可能已被拔出）。</source>
        <translation>The source of the recording has ended (the device may have been unplugged).</translation>
    </message>
    <message>
        <source>录像文件写入出错（%1）。</source>
        <translation>The recording file could not be written (%1).</translation>
    </message>
</context>
<context>
    <name>GlobalShortcuts</name>
    <message>
        <source>开始/暂停录制</source>
        <translation>Start/pause recording</translation>
    </message>
    <message>
        <source>结束录制</source>
        <translation>Stop recording</translation>
    </message>
</context>
<context>
    <name>HotKeyEdit</name>
    <message>
        <source>无</source>
        <translation>None</translation>
    </message>
</context>
<context>
    <name>SavedNotice</name>
    <message>
        <source>录像已保存</source>
        <translation>Recording saved</translation>
    </message>
    <message>
        <source>打开文件</source>
        <translation>Open file</translation>
    </message>
    <message>
        <source>打开文件夹</source>
        <translation>Open folder</translation>
    </message>
</context>
<context>
    <name>ScheduleDialog</name>
    <message>
        <source>看不懂录制时长“%1”。请写成 90m、1h30m、45s 或 1:30:00 这样的形式。</source>
        <translation>Cannot read the duration “%1”. Write it as 90m, 1h30m, 45s or 1:30:00.</translation>
    </message>
    <message>
        <source>今天的 %1 已经过去了：请选一个还没到的时间，或者选“明天”。</source>
        <translation>%1 has already passed today: choose a time still to come, or choose “Tomorrow”.</translation>
    </message>
    <message>
        <source>正在录制：请先停止这次录制，再设置定时录制。</source>
        <translation>A recording is running: stop it before setting a timed recording.</translation>
    </message>
    <message>
        <source>定时录制</source>
        <translation>Timed recording</translation>
    </message>
    <message>
        <source>开始：</source>
        <translation>Start:</translation>
    </message>
    <message>
        <source>现在（倒计时之后）</source>
        <translation>Now (after the countdown)</translation>
    </message>
    <message>
        <source>今天</source>
        <translation>Today at</translation>
    </message>
    <message>
        <source>明天</source>
        <translation>Tomorrow at</translation>
    </message>
    <message>
        <source>停止：</source>
        <translation>Stop:</translation>
    </message>
    <message>
        <source>手动停止</source>
        <translation>By hand</translation>
    </message>
    <message>
        <source>录制时长</source>
        <translation>After recording</translation>
    </message>
    <message>
        <source>到时间停止</source>
        <translation>At</translation>
    </message>
    <message>
        <source>例如 90m、1h30m、45s 或 1:30:00（暂停的时间不算）</source>
        <translation>For example 90m, 1h30m, 45s or 1:30:00 (time paused does not count)</translation>
    </message>
    <message>
        <source>开始定时</source>
        <translation>Set</translation>
    </message>
    <message>
        <source>取消定时</source>
        <translation>Cancel the schedule</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>TForm1</name>
    <message>
        <source>帧率</source>
        <translation>Frame rate</translation>
    </message>
    <message>
        <source>每秒 %1 帧</source>
        <translation>%1 frames a second</translation>
    </message>
    <message>
        <source>[结束]热键设置有冲突</source>
        <translation>[Stop] hotkey conflicts with another</translation>
    </message>
    <message>
        <source>[开始/暂停]热键设置有冲突</source>
        <translation>[Start/Pause] hotkey conflicts with another</translation>
    </message>
    <message>
        <source>[开始/暂停]热键有冲突</source>
        <translation>[Start/Pause] hotkey is taken</translation>
    </message>
    <message>
        <source>[结束]热键有冲突</source>
        <translation>[Stop] hotkey is taken</translation>
    </message>
    <message>
        <source>不录制任何声音</source>
        <translation>Record no sound</translation>
    </message>
    <message>
        <source>电脑播放的声音 (%1)</source>
        <translation>Sound the computer plays (%1)</translation>
    </message>
    <message>
        <source>选择文件夹</source>
        <translation>Choose folder</translation>
    </message>
    <message>
        <source>没有可以打开文件夹的程序（xdg-open）：%1</source>
        <translation>No program can open the folder (xdg-open): %1</translation>
    </message>
    <message>
        <source>没有可以打开文件的程序（xdg-open）：%1</source>
        <translation>No program can open the file (xdg-open): %1</translation>
    </message>
    <message>
        <source>水印设置</source>
        <translation>Watermark</translation>
    </message>
    <message>
        <source>语言</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>关于我们</source>
        <translation>About</translation>
    </message>
    <message>
        <source>退出程序</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>视频选项</source>
        <translation>Video</translation>
    </message>
    <message>
        <source>全屏</source>
        <translation>Full screen</translation>
    </message>
    <message>
        <source>区域</source>
        <translation>Region</translation>
    </message>
    <message>
        <source>摄像头</source>
        <translation>Camera</translation>
    </message>
    <message>
        <source>输出格式</source>
        <translation>Output format</translation>
    </message>
    <message>
        <source>音频选项</source>
        <translation>Sound</translation>
    </message>
    <message>
        <source>设备选择</source>
        <translation>Device</translation>
    </message>
    <message>
        <source>画质设置</source>
        <translation>Quality</translation>
    </message>
    <message>
        <source>标清</source>
        <translation>Standard</translation>
    </message>
    <message>
        <source>高清</source>
        <translation>High</translation>
    </message>
    <message>
        <source>原画</source>
        <translation>Original</translation>
    </message>
    <message>
        <source>热键设置</source>
        <translation>Hotkeys</translation>
    </message>
    <message>
        <source>开始/暂停</source>
        <translation>Start/Pause</translation>
    </message>
    <message>
        <source>结束</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>保存到文件夹</source>
        <translation>Save to folder</translation>
    </message>
    <message>
        <source>更改目录</source>
        <translation>Change</translation>
    </message>
    <message>
        <source>打开文件夹</source>
        <translation>Open folder</translation>
    </message>
    <message>
        <source>录制时长:</source>
        <translation>Elapsed:</translation>
    </message>
    <message>
        <source>声音输入的音量</source>
        <translation>Level of the sound input</translation>
    </message>
    <message>
        <source>录制鼠标</source>
        <translation>Cursor</translation>
    </message>
    <message>
        <source>预览</source>
        <translation>Preview</translation>
    </message>
    <message>
        <source>上次保存：%1</source>
        <translation>Last saved: %1</translation>
    </message>
    <message>
        <source>没有找到摄像头</source>
        <translation>No camera found</translation>
    </message>
    <message>
        <source>没有声音输入：声音服务器（PulseAudio 或 PipeWire）没有运行，或它没有输入</source>
        <translation>No sound input: the sound server (PulseAudio or PipeWire) is not running, or it has no inputs</translation>
    </message>
    <message>
        <source>电脑播放的声音 (%1) 与麦克风 (%2)</source>
        <translation>Sound the computer plays (%1) with the microphone (%2)</translation>
    </message>
    <message>
        <source>电脑播放的声音的音量</source>
        <translation>Volume of the sound the computer plays</translation>
    </message>
    <message>
        <source>麦克风的音量</source>
        <translation>Volume of the microphone</translation>
    </message>
    <message>
        <source>定时录制</source>
        <translation>Timed recording</translation>
    </message>
    <message>
        <source>下次录制时，桌面会再问要共享哪个屏幕。</source>
        <translation>At the next recording the desktop will ask again which screen to share.</translation>
    </message>
    <message>
        <source>重新选择共享屏幕</source>
        <translation>Choose the shared screen again</translation>
    </message>
    <message>
        <source>桌面现在不能改绑热键，新的热键在下次启动时生效。</source>
        <translation>The desktop cannot rebind the hotkeys now; the new keys apply at the next start.</translation>
    </message>
</context>
<context>
    <name>TForm2</name>
    <message>
        <source>录制预览</source>
        <translation>Recording preview</translation>
    </message>
</context>
<context>
    <name>TForm4</name>
    <message>
        <source>即将开始</source>
        <translation>Get ready</translation>
    </message>
</context>
<context>
    <name>TForm5</name>
    <message>
        <source>关于我们</source>
        <translation>About</translation>
    </message>
    <message>
        <source>—— Kestrova 开发组</source>
        <translation>— The Kestrova team</translation>
    </message>
    <message>
        <source>Kestrova能帮你声画同步录制 MP4、AVI、WMV 格式的标清、高清、原画视频，操作简单，录制游戏视频、录制会议、录制网课均能轻松解决，五大录制模式鼎力支撑，下载即用</source>
        <translation>Kestrova records picture and sound in sync as MP4, AVI or WMV video in standard, high or original quality. It is simple to use: games, meetings and online classes are recorded with ease, five recording modes back it, and it is ready to use once downloaded.</translation>
    </message>
    <message>
        <source>系统支持:Linux     x86&amp;x64</source>
        <translation>Supported systems: Linux     x86&amp;x64</translation>
    </message>
</context>
<context>
    <name>TForm6</name>
    <message>
        <source>Png水印 (*.png)</source>
        <translation>PNG watermark (*.png)</translation>
    </message>
    <message>
        <source>水印设置</source>
        <translation>Watermark</translation>
    </message>
    <message>
        <source>系统默认水印</source>
        <translation>Built-in watermark</translation>
    </message>
    <message>
        <source>不使用水印</source>
        <translation>No watermark</translation>
    </message>
    <message>
        <source>自定义水印</source>
        <translation>My own watermark</translation>
    </message>
    <message>
        <source>选择</source>
        <translation>Choose</translation>
    </message>
</context>
<context>
    <name>TRecorderGraph</name>
    <message>
        <source>核心组件安装失败</source>
        <translation>The core components are not installed correctly</translation>
    </message>
</context>
<context>
    <name>TRecordingController</name>
    <message>
        <source>设置的保存目录不正确喔！</source>
        <translation>The save folder is not valid!</translation>
    </message>
    <message>
        <source>缺少关键组件 SoundTrack.dll</source>
        <translation>A key component is missing: SoundTrack.dll</translation>
    </message>
    <message>
        <source>关键组件 SoundTrack.dll 被损坏</source>
        <translation>The key component SoundTrack.dll is damaged</translation>
    </message>
    <message>
        <source>没有找到摄像头</source>
        <translation>No camera found</translation>
    </message>
    <message>
        <source>这个 Wayland 桌面不提供窗口录制，请拖出要录制的区域。</source>
        <translation>This Wayland desktop offers no window recording; drag out the region to record instead.</translation>
    </message>
    <message>
        <source>录制</source>
        <translation>Record</translation>
    </message>
    <message>
        <source>暂停</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>继续</source>
        <translation>Resume</translation>
    </message>
    <message>
        <source>保存目录所在的磁盘空间不足：按所选画质录制两分钟需要 %1，现在只剩 %2。请清理磁盘或换一个保存目录。</source>
        <translation>Not enough room on the disk of the save folder: two minutes at the chosen quality need %1, only %2 are left. Free some space or choose another save folder.</translation>
    </message>
    <message>
        <source>找不到水印图片 %1，这次录制不加水印。</source>
        <translation>The watermark picture %1 was not found; this recording has no watermark.</translation>
    </message>
    <message>
        <source>录制已意外结束：%1
%2</source>
        <translation>The recording ended unexpectedly: %1
%2</translation>
    </message>
    <message>
        <source>已录制的内容保存在 %1</source>
        <translation>What was recorded is saved in %1</translation>
    </message>
    <message>
        <source>没有留下录制的文件。</source>
        <translation>No recorded file was left.</translation>
    </message>
    <message>
        <source>录制仍在继续：%1</source>
        <translation>The recording goes on: %1</translation>
    </message>
    <message>
        <source>声音输入已断开：录制继续进行，没有声音。</source>
        <translation>The sound input went away: the recording goes on without sound.</translation>
    </message>
    <message>
        <source>不能在保存目录 %1 中写入文件：没有写入的权限，或者磁盘是只读的。请换一个保存目录。</source>
        <translation>Files cannot be written in the save folder %1: you may not write there, or the disk is read-only. Please choose another save folder.</translation>
    </message>
    <message>
        <source>保存目录 %1 所在的文件系统不能存放录像文件。请换一个保存目录。</source>
        <translation>The save folder %1 is on a file system that cannot hold recordings. Please choose another save folder.</translation>
    </message>
    <message>
        <source>录像文件 %1 在录制时被删除了（保存目录可能已不存在），没有留下录制的文件。</source>
        <translation>The recording&apos;s file %1 was deleted while recording (its save folder may be gone); no recording was kept.</translation>
    </message>
    <message>
        <source>录像文件 %1 在录制时被删除了（保存目录可能已不存在）。已录制的内容另存为 %2</source>
        <translation>The recording&apos;s file %1 was deleted while recording (its save folder may be gone). What was recorded is saved as %2</translation>
    </message>
    <message>
        <source>声音输入已恢复：录制重新有了声音。</source>
        <translation>The sound input is back: the recording has sound again.</translation>
    </message>
    <message>
        <source>电脑播放的声音已断开：录制继续进行，只有麦克风的声音。</source>
        <translation>The computer's sound went away: the recording goes on with the microphone only.</translation>
    </message>
    <message>
        <source>麦克风已断开：录制继续进行，只有电脑播放的声音。</source>
        <translation>The microphone went away: the recording goes on with the computer's sound only.</translation>
    </message>
    <message>
        <source>电脑播放的声音已恢复：它又录进了录像。</source>
        <translation>The computer's sound is back in the recording.</translation>
    </message>
    <message>
        <source>麦克风已恢复：它又录进了录像。</source>
        <translation>The microphone is back in the recording.</translation>
    </message>
</context>
<context>
    <name>TRecordingSchedule</name>
    <message>
        <source>今天 %1</source>
        <translation>today at %1</translation>
    </message>
    <message>
        <source>明天 %1</source>
        <translation>tomorrow at %1</translation>
    </message>
    <message>
        <source>定时录制的时间到了，但已经在录制：定时录制已取消。</source>
        <translation>The timed recording&apos;s time has come, but a recording is already running: the timed recording is cancelled.</translation>
    </message>
    <message>
        <source>录满 %1 后停止</source>
        <translation>stops after %1 of recording</translation>
    </message>
    <message>
        <source>%1 停止</source>
        <translation>stops %1</translation>
    </message>
    <message>
        <source>现在开始</source>
        <translation>starts now</translation>
    </message>
    <message>
        <source>%1 开始</source>
        <translation>starts %1</translation>
    </message>
    <message>
        <source>%1，%2</source>
        <translation>%1, %2</translation>
    </message>
    <message>
        <source>定时录制：%1</source>
        <translation>Timed recording: %1</translation>
    </message>
</context>
<context>
    <name>TScreenCast</name>
    <message>
        <source>没有选择要录制的屏幕，录制没有开始。</source>
        <translation>No screen was chosen; the recording did not start.</translation>
    </message>
    <message>
        <source>这个 Wayland 桌面不提供屏幕录制（ScreenCast 桌面门户），无法录制屏幕。请安装桌面对应的 xdg-desktop-portal 后端。
(%1)</source>
        <translation>This Wayland desktop offers no screen recording (the ScreenCast desktop portal), so the screen cannot be recorded. Install the xdg-desktop-portal backend of your desktop.
(%1)</translation>
    </message>
    <message>
        <source>桌面拒绝了屏幕录制，录制没有开始。请确认桌面的 xdg-desktop-portal 及其后端在运行。
(%1)</source>
        <translation>The desktop refused to share the screen; the recording did not start. Make sure that the desktop&apos;s xdg-desktop-portal and its backend are running.
(%1)</translation>
    </message>
    <message>
        <source>无法读取桌面的屏幕画面，录制没有开始。
(%1)</source>
        <translation>The desktop&apos;s screen picture could not be read; the recording did not start.
(%1)</translation>
    </message>
</context>
<context>
    <name>TitleBar</name>
    <message>
        <source>设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>最小化</source>
        <translation>Minimise</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>TrayIcon</name>
    <message>
        <source>结束</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>打开文件夹</source>
        <translation>Open folder</translation>
    </message>
    <message>
        <source>显示窗口</source>
        <translation>Show window</translation>
    </message>
    <message>
        <source>退出程序</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>录制</source>
        <translation>Record</translation>
    </message>
    <message>
        <source>暂停</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source> - 录制中 %1</source>
        <translation> - recording %1</translation>
    </message>
    <message>
        <source>继续</source>
        <translation>Resume</translation>
    </message>
    <message>
        <source> - 已暂停 %1</source>
        <translation> - paused %1</translation>
    </message>
</context>
</TS>
