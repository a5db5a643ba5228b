<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>Capture</name>
    <message>
        <source>找不到麦克风设备（%1）</source>
        <translation>No microphone found (%1)</translation>
    </message>
    <message>
        <source>兼容模式需要先加载 ALSA 回环声卡（snd-aloop）。</source>
        <translation>Compatibility mode needs the ALSA loopback card (snd-aloop) to be loaded.</translation>
    </message>
    <message>
        <source>无法从回环声卡读取音频，请确认已加载 snd-aloop 并重启 App。</source>
        <translation>Can&apos;t read audio from the loopback card. Make sure snd-aloop is loaded, then restart the app.</translation>
    </message>
    <message>
        <source>回环声卡无法启动（%1）</source>
        <translation>The loopback card couldn&apos;t start (%1)</translation>
    </message>
    <message>
        <source>不能在声音服务的线程上开始采集</source>
        <translation>Can&apos;t start capturing on the sound server&apos;s own thread</translation>
    </message>
    <message>
        <source>找不到可采集的输出设备</source>
        <translation>No output device to record from</translation>
    </message>
    <message>
        <source>无法创建声音服务的事件循环</source>
        <translation>Couldn&apos;t create the sound server event loop</translation>
    </message>
    <message>
        <source>无法创建声音服务的连接</source>
        <translation>Couldn&apos;t create a connection to the sound server</translation>
    </message>
    <message>
        <source>无法启动声音服务的事件循环</source>
        <translation>Couldn&apos;t start the sound server event loop</translation>
    </message>
    <message>
        <source>声音服务没有及时回应</source>
        <translation>The sound server didn&apos;t respond in time</translation>
    </message>
    <message>
        <source>找不到麦克风设备，本次只录系统声音。</source>
        <translation>No microphone found. Recording system audio only this time.</translation>
    </message>
</context>
<context>
    <name>Codecs</name>
    <message>
        <source>采样率超出 WAV 格式范围</source>
        <translation>The sample rate is out of range for WAV</translation>
    </message>
    <message>
        <source>声道数超出 WAV 格式范围</source>
        <translation>The channel count is out of range for WAV</translation>
    </message>
    <message>
        <source>采样率与声道数超出 WAV 格式范围</source>
        <translation>The sample rate and channel count are out of range for WAV</translation>
    </message>
    <message>
        <source>%1 %2（%3）</source>
        <translation>%1 %2 (%3)</translation>
    </message>
</context>
<context>
    <name>DeckFormat</name>
    <message>
        <source>太小</source>
        <translation>Too quiet</translation>
    </message>
    <message>
        <source>偏低</source>
        <translation>Low</translation>
    </message>
    <message>
        <source>合适</source>
        <translation>Good</translation>
    </message>
    <message>
        <source>偏大</source>
        <translation>Hot</translation>
    </message>
    <message>
        <source>削波</source>
        <translation>Clipping</translation>
    </message>
    <message>
        <source>版本 %1（%2）</source>
        <translation>Version %1 (%2)</translation>
    </message>
</context>
<context>
    <name>MicMode</name>
    <message>
        <source>关闭</source>
        <translation>Off</translation>
    </message>
    <message>
        <source>合成</source>
        <translation>Mix</translation>
    </message>
    <message>
        <source>分开</source>
        <translation>Separate</translation>
    </message>
</context>
<context>
    <name>Skins</name>
    <message>
        <source>墨绿</source>
        <translation>Forest</translation>
    </message>
    <message>
        <source>午夜</source>
        <translation>Midnight</translation>
    </message>
    <message>
        <source>石墨</source>
        <translation>Graphite</translation>
    </message>
    <message>
        <source>深海</source>
        <translation>Ocean</translation>
    </message>
    <message>
        <source>亚麻</source>
        <translation>Linen</translation>
    </message>
    <message>
        <source>拉丝</source>
        <translation>Brushed</translation>
    </message>
    <message>
        <source>扫描</source>
        <translation>Scanlines</translation>
    </message>
    <message>
        <source>颗粒</source>
        <translation>Grain</translation>
    </message>
    <message>
        <source>汽水</source>
        <translation>Soda</translation>
    </message>
    <message>
        <source>波普</source>
        <translation>Pop</translation>
    </message>
    <message>
        <source>星光</source>
        <translation>Starlight</translation>
    </message>
    <message>
        <source>暖纸</source>
        <translation>Paper</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>兼容模式只能录整个系统，不能只录一个应用。</source>
        <translation>Compatibility mode can only record the whole system, not a single app.</translation>
    </message>
</context>
<context>
    <name>murmelo::CanberraSound</name>
    <message>
        <source>录音已达时长上限</source>
        <translation>Recording reached its time limit</translation>
    </message>
</context>
<context>
    <name>murmelo::CommandLine</name>
    <message>
        <source>运行 murmelo --help 查看用法。</source>
        <translation>Run &apos;murmelo --help&apos; for usage.</translation>
    </message>
    <message>
        <source>用法：
  murmelo record [--seconds N] [--app ID] [--format mp3|m4a] [--gain DB] [--out DIR]
                 [--mic off|mix|separate] [--mic-device ID] [--mute]
      录制系统声音（或用 --app 只录一个应用），直到 N 秒后或收到 Ctrl+C、SIGTERM，
      保存后每行打印一个保存的文件路径。
  murmelo apps
      列出可以录制的应用，每行一个：id&lt;TAB&gt;名称。
  murmelo mics
      列出麦克风，每行一个：id&lt;TAB&gt;名称。
  murmelo recover
      保存上次没有录完就被中断（崩溃、被强行结束、断电）的录音，
      每行打印一个保存的文件路径。murmelo record 开始前也会先这样做。
  murmelo --help
      显示本帮助。

record 的选项：
  --seconds N     录制 N 秒（最多一周）；不给时一直录到 Ctrl+C 或 SIGTERM
  --app ID        只录这个应用（ID 见 murmelo apps）；不给时录整个系统
  --format F      mp3 或 m4a；默认用窗口里的设置
  --gain DB       录音增益，单位分贝；默认 0
  --out DIR       保存到这个文件夹；默认用窗口里的设置
  --mic M         off：不录麦克风（默认）；mix：合成进同一个文件；
                  separate：分开保存，得到系统、合成、麦克风三个文件
  --mic-device ID 用这个麦克风（ID 见 murmelo mics）；不给或已拔掉时用默认麦克风
  --mute          录音时不外放：扬声器静音，录完恢复

出错时在标准错误输出说明原因，退出状态不为 0。
</source>
        <translation>Usage:
  murmelo record [--seconds N] [--app ID] [--format mp3|m4a] [--gain DB] [--out DIR]
                 [--mic off|mix|separate] [--mic-device ID] [--mute]
      Records the system&apos;s sound (or one app&apos;s, with --app) until N seconds have
      passed or Ctrl+C or SIGTERM arrives, then prints each saved file&apos;s path on
      its own line.
  murmelo apps
      Lists the apps that can be recorded, one per line: id&lt;TAB&gt;name.
  murmelo mics
      Lists the microphones, one per line: id&lt;TAB&gt;name.
  murmelo recover
      Saves the last recording that was cut off before it finished (a crash, a
      forced quit, a power cut) and prints each saved file&apos;s path on its own
      line. murmelo record does this first, too.
  murmelo --help
      Shows this help.

Options for record:
  --seconds N     record for N seconds (at most a week); without it, until
                  Ctrl+C or SIGTERM
  --app ID        record only this app (IDs from murmelo apps); without it, the
                  whole system
  --format F      mp3 or m4a; defaults to the window&apos;s setting
  --gain DB       recording gain in decibels; default 0
  --out DIR       save into this folder; defaults to the window&apos;s setting
  --mic M         off: no microphone (default); mix: mixed into the same file;
                  separate: saved apart, as system, mix and microphone files
  --mic-device ID use this microphone (IDs from murmelo mics); without it, or if
                  it is unplugged, the default microphone
  --mute          keep the speakers silent while recording, restored afterwards

On error, the reason goes to standard error and the exit status is not 0.
</translation>
    </message>
    <message>
        <source>%1 不接受参数：%2</source>
        <translation>%1 takes no arguments: %2</translation>
    </message>
    <message>
        <source>未知的命令：%1</source>
        <translation>Unknown command: %1</translation>
    </message>
    <message>
        <source>--mute 不接受值：%1</source>
        <translation>--mute takes no value: %1</translation>
    </message>
    <message>
        <source>未知的选项：%1</source>
        <translation>Unknown option: %1</translation>
    </message>
    <message>
        <source>选项 %1 需要一个值</source>
        <translation>Option %1 needs a value</translation>
    </message>
    <message>
        <source>--seconds 需要一个大于 0 的秒数：%1</source>
        <translation>--seconds needs a number of seconds greater than 0: %1</translation>
    </message>
    <message>
        <source>--seconds 最多 %1 秒（一周）：%2</source>
        <translation>--seconds is at most %1 seconds (one week): %2</translation>
    </message>
    <message>
        <source>--app 需要一个应用 ID</source>
        <translation>--app needs an app ID</translation>
    </message>
    <message>
        <source>--format 只能是 mp3 或 m4a：%1</source>
        <translation>--format must be mp3 or m4a: %1</translation>
    </message>
    <message>
        <source>--gain 需要一个分贝数：%1</source>
        <translation>--gain needs a number of decibels: %1</translation>
    </message>
    <message>
        <source>--mic 只能是 off、mix 或 separate：%1</source>
        <translation>--mic must be off, mix or separate: %1</translation>
    </message>
    <message>
        <source>--mic-device 需要一个麦克风 ID</source>
        <translation>--mic-device needs a microphone ID</translation>
    </message>
    <message>
        <source>--out 需要一个文件夹</source>
        <translation>--out needs a folder</translation>
    </message>
</context>
<context>
    <name>murmelo::HeadlessRecorder</name>
    <message>
        <source>无法设置信号处理</source>
        <translation>Couldn&apos;t set up signal handling</translation>
    </message>
    <message>
        <source>启动失败</source>
        <translation>Couldn&apos;t start recording</translation>
    </message>
    <message>
        <source>未能恢复，已保留：%1：%2</source>
        <translation>Could not recover, kept as it is: %1: %2</translation>
    </message>
    <message>
        <source>启动失败：无法连接系统声音服务。请确认 PipeWire 或 PulseAudio 正在运行，再重试。</source>
        <translation>Couldn&apos;t start: can&apos;t connect to the sound server. Make sure PipeWire or PulseAudio is running, then try again.</translation>
    </message>
</context>
<context>
    <name>murmelo::JournalInfo</name>
    <message>
        <source>录音记录的描述无法解析：%1</source>
        <translation>The recording&apos;s description can&apos;t be read: %1</translation>
    </message>
    <message>
        <source>录音记录的描述有误：%1</source>
        <translation>The recording&apos;s description is invalid: %1</translation>
    </message>
    <message>
        <source>录音记录的描述过大</source>
        <translation>The recording&apos;s description is too large</translation>
    </message>
</context>
<context>
    <name>murmelo::JournalSave</name>
    <message>
        <source>录音数据不是普通文件</source>
        <translation>The recorded audio is not a regular file</translation>
    </message>
    <message>
        <source>录音数据中有空洞，不是录音时写下的</source>
        <translation>The recorded audio has holes the recording did not write</translation>
    </message>
    <message>
        <source>录音数据比录音的时间还长</source>
        <translation>There is more recorded audio than the recording lasted</translation>
    </message>
    <message>
        <source>麦克风的延迟超出了录音的长度</source>
        <translation>The microphone delay is longer than the recording</translation>
    </message>
    <message>
        <source>录音记录的文件夹无法使用：%1</source>
        <translation>The folder of unsaved recordings cannot be used: %1</translation>
    </message>
    <message>
        <source>原来的保存位置不可用，已存到默认文件夹：%1</source>
        <translation>The original folder could not be used; saved to the default folder: %1</translation>
    </message>
    <message>
        <source>%1 编码失败，已保存为 WAV。</source>
        <translation>%1 encoding failed; saved as WAV instead.</translation>
    </message>
    <message>
        <source>%1 个文件已保存（系统 / 合成 / 麦克风）</source>
        <translation>%1 files saved (system / mix / microphone)</translation>
    </message>
</context>
<context>
    <name>murmelo::QuitGuard</name>
    <message>
        <source>录音处于暂停状态</source>
        <translation>Recording is paused</translation>
    </message>
    <message>
        <source>正在录音</source>
        <translation>Recording in progress</translation>
    </message>
    <message>
        <source>退出会丢失当前录音。是否先停止并保存？</source>
        <translation>Quitting will discard the current recording. Stop and save it first?</translation>
    </message>
    <message>
        <source>关闭窗口会丢失当前录音。是否先停止并保存？</source>
        <translation>Closing the window will discard the current recording. Stop and save it first?</translation>
    </message>
    <message>
        <source>停止并退出</source>
        <translation>Stop and Quit</translation>
    </message>
    <message>
        <source>停止并关闭</source>
        <translation>Stop and Close</translation>
    </message>
    <message>
        <source>继续录音</source>
        <translation>Keep Recording</translation>
    </message>
    <message>
        <source>保存完成后退出</source>
        <translation>Quitting once saved</translation>
    </message>
    <message>
        <source>保存完成后关闭窗口</source>
        <translation>Closing once saved</translation>
    </message>
</context>
<context>
    <name>murmelo::Recorder</name>
    <message>
        <source>连接中…</source>
        <translation>Connecting…</translation>
    </message>
    <message>
        <source>保存中…</source>
        <translation>Saving…</translation>
    </message>
    <message>
        <source>无法创建静音虚拟输出，「不外放」未生效。</source>
        <translation>Couldn&apos;t create the silent virtual output, so &quot;Mute speakers&quot; is off.</translation>
    </message>
    <message>
        <source>找不到麦克风设备，本次只录系统声音。</source>
        <translation>No microphone found. Recording system audio only this time.</translation>
    </message>
    <message>
        <source>启动失败：无法连接系统声音服务。请确认 PipeWire 或 PulseAudio 正在运行，再点「未连接」重新连接。</source>
        <translation>Couldn&apos;t start: can&apos;t connect to the sound server. Make sure PipeWire or PulseAudio is running, then click &quot;Not connected&quot; to reconnect.</translation>
    </message>
    <message>
        <source>启动失败：%1</source>
        <translation>Couldn&apos;t start: %1</translation>
    </message>
    <message>
        <source>采集中断：%1</source>
        <translation>Recording interrupted: %1</translation>
    </message>
    <message>
        <source>无法访问麦克风，本次只录系统声音。请在声音设置中检查输入设备。</source>
        <translation>Can&apos;t access the microphone. Recording system audio only this time. Check the input device in Sound Settings.</translation>
    </message>
    <message>
        <source>已保存：%1</source>
        <translation>Saved: %1</translation>
    </message>
    <message>
        <source>录音暂存写入失败：%1</source>
        <translation>Couldn&apos;t write the recording&apos;s working copy: %1</translation>
    </message>
    <message>
        <source>已恢复上次未保存的录音：%1</source>
        <translation>Recovered the last unsaved recording: %1</translation>
    </message>
    <message>
        <source>有 %1 段未保存的录音无法恢复，已原样保留：%2</source>
        <translation>%1 unsaved recordings could not be recovered and were kept as they are: %2</translation>
    </message>
    <message>
        <source>无法保存扬声器的恢复记录，本次不静音：%1</source>
        <translation>Cannot save the speaker restore record, so the speakers stay on this time: %1</translation>
    </message>
    <message>
        <source>扬声器可能仍在静音输出上，请在系统声音设置中切回。</source>
        <translation>The speakers may still be on the silent output. Switch them back in the system sound settings.</translation>
    </message>
</context>
<context>
    <name>murmelo::SavingNotice</name>
    <message>
        <source>保存中…</source>
        <translation>Saving…</translation>
    </message>
</context>
<context>
    <name>murmelo::Transport</name>
    <message>
        <source>找不到可采集的输出设备</source>
        <translation>No output device to record from</translation>
    </message>
    <message>
        <source>该 App 没有在运行，或它不出声。请先打开它并开始播放。</source>
        <translation>That app isn&apos;t running or isn&apos;t playing sound. Open it and start playback first.</translation>
    </message>
</context>
<context>
    <name>murmelo::WindowButtons</name>
    <message>
        <source>最小化</source>
        <translation>Minimize</translation>
    </message>
    <message>
        <source>最大化</source>
        <translation>Maximize</translation>
    </message>
    <message>
        <source>还原</source>
        <translation>Restore</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>murmelo::destination</name>
    <message>
        <source>请点左下角「选择…」重新指定一个可写的文件夹。</source>
        <translation>Click &quot;Choose…&quot; at the bottom left to pick a folder you can write to.</translation>
    </message>
    <message>
        <source>请用 --out 指定一个可写的文件夹。</source>
        <translation>Use --out to name a folder you can write to.</translation>
    </message>
    <message>
        <source>写文件失败：%1</source>
        <translation>Couldn&apos;t write the file: %1</translation>
    </message>
</context>
<context>
    <name>murmelo::ui::AboutView</name>
    <message>
        <source>Murmelo 开发组</source>
        <translation>The Murmelo developers</translation>
    </message>
    <message>
        <source>关于Murmelo</source>
        <translation>About Murmelo</translation>
    </message>
    <message>
        <source>应用图标</source>
        <translation>App icon</translation>
    </message>
    <message>
        <source>作者</source>
        <translation>Author</translation>
    </message>
    <message>
        <source>官网</source>
        <translation>Website</translation>
    </message>
    <message>
        <source>第三方组件</source>
        <translation>Libraries</translation>
    </message>
    <message>
        <source>本应用只采集声音，不采集、不保存任何画面内容。</source>
        <translation>Murmelo records sound only. It never captures or saves anything on your screen.</translation>
    </message>
    <message>
        <source>录音文件全部保存在本机，不上传、不联网传输。</source>
        <translation>Recordings stay on this computer. Nothing is uploaded or sent over the network.</translation>
    </message>
    <message>
        <source>请勿将录制内容用于再分发或商业用途。</source>
        <translation>Don&apos;t redistribute recordings or use them commercially.</translation>
    </message>
    <message>
        <source>本应用与任何音乐或内容平台无关联，录制内容的使用请遵守相关平台条款与著作权法。</source>
        <translation>Murmelo isn&apos;t affiliated with any music or content platform. Use recordings in line with each platform&apos;s terms and copyright law.</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>murmelo::ui::AppPickerView</name>
    <message>
        <source>选择要录制的 App</source>
        <translation>Choose an App to Record</translation>
    </message>
    <message>
        <source>刷新列表</source>
        <translation>Refresh List</translation>
    </message>
    <message>
        <source>没有可选的 App</source>
        <translation>No apps to choose from</translation>
    </message>
</context>
<context>
    <name>murmelo::ui::BrandButton</name>
    <message>
        <source>打开 Murmelo 网站</source>
        <translation>Open the Murmelo website</translation>
    </message>
</context>
<context>
    <name>murmelo::ui::ContentView</name>
    <message>
        <source>已达 %1 分钟上限，已自动保存</source>
        <translation>Reached the %1-minute limit and saved automatically</translation>
    </message>
    <message>
        <source>声音服务</source>
        <extracomment>Found in every message about the sound server; the translations of those messages must contain this text too.</extracomment>
        <translation>sound server</translation>
    </message>
    <message>
        <source>请手动重新打开Murmelo</source>
        <translation>Please reopen Murmelo</translation>
    </message>
    <message>
        <source>授权生效需要重启应用。请退出后从「启动台」或「程序坞」重新打开。</source>
        <translation>Murmelo needs to restart for the permission to take effect. Quit, then open it again from your app launcher or dock.</translation>
    </message>
    <message>
        <source>退出应用</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>稍后再试</source>
        <translation>Later</translation>
    </message>
    <message>
        <source>使用此文件夹</source>
        <translation>Use This Folder</translation>
    </message>
    <message>
        <source>选择文件夹</source>
        <translation>Choose Folder</translation>
    </message>
</context>
<context>
    <name>murmelo::ui::DeckHeader</name>
    <message>
        <source>剩 %1</source>
        <translation>%1 left</translation>
    </message>
</context>
<context>
    <name>murmelo::ui::DeckView</name>
    <message>
        <source>系统</source>
        <translation>System</translation>
    </message>
    <message>
        <source>麦克风</source>
        <translation>Microphone</translation>
    </message>
    <message>
        <source>继续</source>
        <translation>Resume</translation>
    </message>
    <message>
        <source>继续录音</source>
        <translation>Keep Recording</translation>
    </message>
    <message>
        <source>暂停</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>暂停，不结束录制</source>
        <translation>Pause without ending the recording</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>结束并保存</source>
        <translation>Stop and save</translation>
    </message>
    <message>
        <source>Murmelo 项目网站：%1</source>
        <translation>Murmelo website: %1</translation>
    </message>
</context>
<context>
    <name>murmelo::ui::Footer</name>
    <message>
        <source>保存位置</source>
        <translation>Save location</translation>
    </message>
    <message>
        <source>选择…</source>
        <translation>Choose…</translation>
    </message>
    <message>
        <source>打开</source>
        <translation>Open</translation>
    </message>
</context>
<context>
    <name>murmelo::ui::PermissionChip</name>
    <message>
        <source>已连接</source>
        <translation>Connected</translation>
    </message>
    <message>
        <source>未连接</source>
        <translation>Not connected</translation>
    </message>
</context>
<context>
    <name>murmelo::ui::PermissionMenu</name>
    <message>
        <source>声音服务连接</source>
        <translation>Sound server connection</translation>
    </message>
    <message>
        <source>声音服务已连接</source>
        <translation>Connected to the sound server</translation>
    </message>
    <message>
        <source>重新连接声音服务</source>
        <translation>Reconnect to the Sound Server</translation>
    </message>
    <message>
        <source>打开声音设置</source>
        <translation>Open Sound Settings</translation>
    </message>
    <message>
        <source>重启应用</source>
        <translation>Restart Murmelo</translation>
    </message>
    <message>
        <source>仍显示未连接？请确认 PipeWire（含 pipewire-pulse）或 PulseAudio 正在运行；在 Flatpak 中需允许访问 PulseAudio，然后重启应用。</source>
        <translation>Still not connected? Make sure PipeWire (with pipewire-pulse) or PulseAudio is running. In Flatpak, allow access to PulseAudio, then restart Murmelo.</translation>
    </message>
</context>
<context>
    <name>murmelo::ui::RecordButton</name>
    <message>
        <source>开始</source>
        <translation>Record</translation>
    </message>
    <message>
        <source>开始录制系统声音</source>
        <translation>Start recording system audio</translation>
    </message>
</context>
<context>
    <name>murmelo::ui::SettingsColumn</name>
    <message>
        <source>系统声音 + 麦克风混合成一条音轨</source>
        <translation>System audio and microphone mixed into one track</translation>
    </message>
    <message>
        <source>保存 3 个文件：系统、合成、麦克风</source>
        <translation>Saves 3 files: system, mix, microphone</translation>
    </message>
    <message>
        <source>只录电脑播放的声音，不录麦克风</source>
        <translation>Records what the computer plays, without the microphone</translation>
    </message>
    <message>
        <source>录音设置</source>
        <translation>Recording settings</translation>
    </message>
    <message>
        <source>麦克风不可用，只录系统声音</source>
        <translation>Microphone unavailable. Recording system audio only</translation>
    </message>
    <message>
        <source>重试</source>
        <translation>Retry</translation>
    </message>
    <message>
        <source>录制范围</source>
        <translation>Source</translation>
    </message>
    <message>
        <source>兼容模式：需要 ALSA 回环声卡，只能录整个系统</source>
        <translation>Compatibility mode: needs the ALSA loopback card and records the whole system only</translation>
    </message>
    <message>
        <source>应用</source>
        <translation>App</translation>
    </message>
    <message>
        <source>刷新应用列表</source>
        <translation>Refresh app list</translation>
    </message>
    <message>
        <source>输出格式</source>
        <translation>Format</translation>
    </message>
    <message>
        <source>麦克风</source>
        <translation>Microphone</translation>
    </message>
    <message>
        <source>关闭：只录系统声音
合成：系统声音与麦克风混成一条音轨
分开：分别保存 系统 / 合成 / 麦克风 三个文件</source>
        <translation>Off: system audio only
Mix: system audio and microphone in one track
Separate: three files, system / mix / microphone</translation>
    </message>
    <message>
        <source>输入设备</source>
        <translation>Input device</translation>
    </message>
    <message>
        <source>兼容模式固定走回环声卡</source>
        <translation>Compatibility mode always uses the loopback card</translation>
    </message>
    <message>
        <source>设置…</source>
        <translation>Set Up…</translation>
    </message>
    <message>
        <source>不外放</source>
        <translation>Mute speakers</translation>
    </message>
    <message>
        <source>开启：录音期间把声音路由到虚拟声卡，扬声器不响，麦克风不会拾到外放
关闭：正常外放，麦克风可能把扬声器声音一起录进去</source>
        <translation>On: while recording, sound goes to a virtual output; the speakers stay silent and the microphone won&apos;t pick them up
Off: sound plays as usual; the microphone may pick up the speakers</translation>
    </message>
    <message>
        <source>时长上限</source>
        <translation>Time limit</translation>
    </message>
    <message>
        <source>不限时长</source>
        <translation>No limit</translation>
    </message>
    <message>
        <source>时长上限（分钟）</source>
        <translation>Time limit (minutes)</translation>
    </message>
    <message>
        <source>录音增益</source>
        <translation>Recording gain</translation>
    </message>
    <message>
        <source>复位到 0 dB</source>
        <translation>Reset to 0 dB</translation>
    </message>
    <message>
        <source>增益值</source>
        <translation>Gain value</translation>
    </message>
    <message>
        <source>优先调高播放音量；正增益会放大底噪、可能失真</source>
        <translation>Turn up the playback volume first; positive gain also boosts noise and may distort</translation>
    </message>
    <message>
        <source>指定 App</source>
        <translation>One App</translation>
    </message>
    <message>
        <source>整个系统</source>
        <translation>Whole System</translation>
    </message>
    <message>
        <source>无法创建虚拟输出，开启前需要先手动创建</source>
        <translation>Couldn&apos;t create a virtual output; create one by hand before turning this on</translation>
    </message>
    <message>
        <source>录音期间扬声器静音，声音走虚拟声卡</source>
        <translation>Speakers are silent while recording; sound goes to a virtual output</translation>
    </message>
    <message>
        <source>正常外放，麦克风可能拾到扬声器声音</source>
        <translation>Sound plays as usual; the microphone may pick up the speakers</translation>
    </message>
    <message>
        <source>%1 分钟</source>
        <translation>%1 min</translation>
    </message>
    <message>
        <source>刷新</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>系统默认</source>
        <translation>System Default</translation>
    </message>
    <message>
        <source>选择 App</source>
        <translation>Choose App</translation>
    </message>
</context>
<context>
    <name>murmelo::ui::SheetHost</name>
    <message>
        <source>对话面板</source>
        <translation>Dialog</translation>
    </message>
</context>
<context>
    <name>murmelo::ui::SkinButton</name>
    <message>
        <source>更换皮肤</source>
        <translation>Change skin</translation>
    </message>
</context>
<context>
    <name>murmelo::ui::SkinPicker</name>
    <message>
        <source>皮肤</source>
        <translation>Skins</translation>
    </message>
    <message>
        <source>自定义图片预览</source>
        <translation>Custom image preview</translation>
    </message>
    <message>
        <source>自定义图片</source>
        <translation>Custom image</translation>
    </message>
    <message>
        <source>背景模糊</source>
        <translation>Background blur</translation>
    </message>
    <message>
        <source>背景压暗</source>
        <translation>Background dimming</translation>
    </message>
    <message>
        <source>恢复自动</source>
        <translation>Back to Auto</translation>
    </message>
    <message>
        <source>面板透明度</source>
        <translation>Panel opacity</translation>
    </message>
    <message>
        <source>移除自定义图片</source>
        <translation>Remove Custom Image</translation>
    </message>
    <message>
        <source>完成</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>自动</source>
        <translation>Auto</translation>
    </message>
    <message>
        <source>更换背景图片</source>
        <translation>Change Background Image</translation>
    </message>
    <message>
        <source>选择自定义图片</source>
        <translation>Choose Custom Image</translation>
    </message>
    <message>
        <source>选择背景图片</source>
        <translation>Choose Background Image</translation>
    </message>
    <message>
        <source>用作皮肤</source>
        <translation>Use as Skin</translation>
    </message>
    <message>
        <source>图片 (%1)</source>
        <translation>Images (%1)</translation>
    </message>
</context>
<context>
    <name>murmelo::ui::ToastView</name>
    <message>
        <source>保存提示</source>
        <translation>Save notice</translation>
    </message>
</context>
<context>
    <name>murmelo::ui::VersionButton</name>
    <message>
        <source>点击查看关于Murmelo</source>
        <translation>About Murmelo</translation>
    </message>
</context>
<context>
    <name>murmelo::ui::VirtualOutputHelp</name>
    <message>
        <source>「不外放」需要虚拟输出</source>
        <translation>&quot;Mute speakers&quot; needs a virtual output</translation>
    </message>
    <message>
        <source>Murmelo 通常会自动创建，无需安装驱动</source>
        <translation>Murmelo usually creates one for you; no driver needed</translation>
    </message>
    <message>
        <source>当前声音服务没有允许 Murmelo 自动创建虚拟输出，可以手动创建：</source>
        <translation>This sound server didn&apos;t let Murmelo create the virtual output. You can create it yourself:</translation>
    </message>
    <message>
        <source>点「复制命令」，命令会复制到剪贴板</source>
        <translation>Click &quot;Copy Command&quot; to copy the command to the clipboard</translation>
    </message>
    <message>
        <source>回到这里点「重新检测」，再开启不外放</source>
        <translation>Come back, click &quot;Check Again&quot;, then turn on Mute speakers</translation>
    </message>
    <message>
        <source>还没检测到虚拟输出。创建后点「重新检测」。</source>
        <translation>No virtual output found yet. Create it, then click &quot;Check Again&quot;.</translation>
    </message>
    <message>
        <source>复制命令</source>
        <translation>Copy Command</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>重新检测</source>
        <translation>Check Again</translation>
    </message>
    <message>
        <source>打开终端，粘贴并运行：%1</source>
        <translation>Open a terminal, paste and run: %1</translation>
    </message>
</context>
</TS>
