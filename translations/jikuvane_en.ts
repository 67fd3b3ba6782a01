<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ja_JP">
<context>
    <name>jikuvane::ClockServices</name>
    <message>
        <location filename="../src/platform/clock/clockservices.cpp" line="+45"/>
        <source>戻す日時がありません。</source>
        <translation>There is no date and time to set the clock back to.</translation>
    </message>
</context>
<context>
    <name>jikuvane::CommandLine</name>
    <message>
        <location filename="../src/app/commandline.cpp" line="+23"/>
        <source>この説明を表示します。</source>
        <translation>Show this help.</translation>
    </message>
    <message>
        <location line="+56"/>
        <source>（jikuvane --help で使い方を表示します）</source>
        <translation>(jikuvane --help shows how to use it)</translation>
    </message>
    <message>
        <location line="+20"/>
        <source>%1 は引数を取りません: %2</source>
        <translation>%1 takes no arguments: %2</translation>
    </message>
    <message>
        <location line="+35"/>
        <source>COMMAND だけの時計を変更します。</source>
        <translation>Change the clock of COMMAND only.</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>--only で COMMAND のすべてのプログラムに時計が届かないときは実行しません。</source>
        <translation>With --only, do not run COMMAND when the clock cannot reach every program of it.</translation>
    </message>
    <message>
        <location line="+22"/>
        <source>日時（MOMENT）を指定してください。</source>
        <translation>Give a moment (MOMENT).</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>実行するコマンド（COMMAND）を指定してください。</source>
        <translation>Give the command to run (COMMAND).</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>--strict は --only と一緒に指定してください。</source>
        <translation>Give --strict together with --only.</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>使い方:
  jikuvane
      ウィンドウを開きます。
  jikuvane travel MOMENT [--] COMMAND [ARG...]
      システムの時計を MOMENT に変更して COMMAND を実行し、COMMAND が終わったら
      時計を本当の時刻に戻して、COMMAND の終了状態で終わります。時計を変更する
      権利（CAP_SYS_TIME か、polkit を通した systemd-timedated）が要ります。
      COMMAND はその権利なしで動きます（外せないときは実行しません）。
      SIGINT、SIGTERM、SIGHUP、SIGQUIT など、プログラムを終わらせるシグナル
      （プログラムの障害を知らせる SIGSEGV、SIGBUS、SIGILL、SIGFPE、SIGABRT、
      SIGTRAP、SIGSYS を除く）は COMMAND に渡し、COMMAND が終わってから時計を
      戻します。二つ目のシグナルでは、すぐに時計を戻します。timedated が
      パスワードを待っている間に来たシグナルでは、3 秒以内に待つのをやめます。
      COMMAND は実行せず、あとで時計が変更されることがあるため旅の記録を残します
      （終了状態 70、jikuvane restore で片付きます）。
  jikuvane travel MOMENT --only COMMAND [ARG...]
      COMMAND とその子プロセスだけが、MOMENT から実時間で進む自分だけの時計で
      動きます。COMMAND は自分の時計を変更することもできます。権利は要らず、
      システムの時計と他のプログラムには何も起きません。
  jikuvane status
      時計が戻っているか、変更したままかを表示します。
  jikuvane restore
      終了させられたプログラムが変更したままにした時計を戻します。

MOMENT はこのコンピューターの地域の時刻で、2001-10-13 09:05、2001-10-13T09:05、
秒をつけて 2001-10-13T09:05:30 のように書きます（秒を省くと 00 秒）。
ウィンドウの年・月・日・時・分と同じように確かめ、変更できない日時なら何にも
触れずに終わります。夏時間の終わりに二度ある時刻は、一度目の時刻です。
1970-01-01 00:00 UTC にコンピューターが起動してからの時間を足した時刻より前には、
カーネルが時計を合わせません。

--only の時計は、COMMAND とその子孫のすべてのプログラムを ptrace と seccomp で
見守る監視プロセスが保つため、静的リンクのプログラム、システムコールを直接呼ぶ
プログラム（Go のプログラムなど）、環境変数を消して起動されたプログラムにも
届きます。COMMAND が終わると、COMMAND が残したプログラムも終わります。
届かないもの（起きたときに一行ずつ表示します）: 32 ビットと x32 のプログラムは
本当の時計を読みます。COMMAND の中で起動したデバッガーは動きません（jikuvane を
デバッガーの中で起動してください）。setuid やファイルケーパビリティのプログラムは
特権なしで動きます。ptrace が使えないとき（すでにトレースされている、セキュリティー
の設定）は共有ライブラリの差し替え（LD_PRELOAD）で続け、静的リンク、Go、setuid の
プログラムは本当の時計を読みます。--strict では COMMAND を実行せずに 69 で終わります。
どんな仕組みでも届かないもの: COMMAND のために時刻を読む他のプロセス（timedated、
すでに動いているサーバー、ネットワークの向こうのコンピューター）と、カーネルが
本当の時計で付けるファイルの時刻。時計の変更を他のプロセスに頼むもの
（timedatectl set-time）はシステムの時計を変更しようとします。COMMAND からは時計を
変更する権利を外してあります。

オプション:
  -h, --help     この説明を表示します。
  -v, --version  版を表示します。
  --only         COMMAND だけの時計を変更します（travel）。
  --strict       --only の監視ができないとき、COMMAND を実行せずに 69 で終わります。

終了状態:
  0    成功（status: 時計は戻っている）
  1    status: 時計は変更したまま
  2    使い方の誤り、変更できない日時
  69   時計を変更できなかった（COMMAND は実行していない）
  70   時計を戻せなかった（記録は残してあり、jikuvane restore で戻せる）
  75   別の時計の旅が進行中か、変更したままになっている
  126  COMMAND を実行できなかった（フォルダー、実行できないファイル、
       時計を変更する権利を外せない）
  127  COMMAND が見つからなかった
  その他  COMMAND の終了状態（シグナル N で終わったときは 128+N）
</source>
        <translation>Usage:
  jikuvane
      Opens the window.
  jikuvane travel MOMENT [--] COMMAND [ARG...]
      Sets the system clock to MOMENT, runs COMMAND, and when COMMAND ends sets the
      clock back to the real time and exits with COMMAND&apos;s status. Needs the right to
      set the clock (CAP_SYS_TIME, or systemd-timedated through polkit). COMMAND runs
      without that right (where it cannot be taken away, COMMAND does not run).
      SIGINT, SIGTERM, SIGHUP, SIGQUIT and the other signals that would end the program
      (but those that report a fault of the program: SIGSEGV, SIGBUS, SIGILL, SIGFPE,
      SIGABRT, SIGTRAP, SIGSYS) are passed to COMMAND, and the clock comes home after
      COMMAND ends; a second signal brings the clock home at once. A signal that comes
      while timedated waits for a password ends that wait within 3 seconds: COMMAND does
      not run, and the journey record is kept, since the clock may still be set later
      (exit status 70; jikuvane restore winds it up).
  jikuvane travel MOMENT --only COMMAND [ARG...]
      COMMAND and its children run on a private clock that starts at MOMENT and runs on
      in real time. COMMAND may set its own clock. No right is needed; the system clock
      and every other program are untouched.
  jikuvane status
      Says whether the clock is home or away.
  jikuvane restore
      Brings home a clock that a killed run left away.

MOMENT is local time on this computer: 2001-10-13 09:05, 2001-10-13T09:05, or with
seconds, 2001-10-13T09:05:30 (without seconds: 00). It is checked as the window&apos;s
year, month, day, hour and minute are, and a moment that cannot be set ends the
command before anything is touched. A time that happens twice when daylight saving
time ends is the first of the two. The kernel sets the clock to no moment before
1970-01-01 00:00 UTC plus the time since the computer started.

The clock of --only is kept by a supervisor that follows COMMAND and every program it
starts with ptrace and seccomp, so it reaches statically linked programs, programs that
make system calls directly (Go programs, for example) and programs started with a
cleared environment too. When COMMAND ends, the programs it left running end with it.
What it cannot reach (said on one line each when it happens): 32-bit and x32 programs
read the real clock. A debugger started inside COMMAND does not work (start jikuvane
inside the debugger instead). Setuid and file-capability programs run without their
privileges. Where ptrace is refused (already traced, a security policy) it goes on with
the preload library (LD_PRELOAD), and statically linked, Go and setuid programs read
the real clock; with --strict COMMAND does not run and the status is 69.
What no mechanism can reach: other processes that read the time for COMMAND
(timedated, servers already running, computers across the network) and file
timestamps, which the kernel takes from the real clock. A program that asks another
process to set the clock (timedatectl set-time) tries to set the system clock. COMMAND
runs without the right to set the clock.

Options:
  -h, --help     Show this help.
  -v, --version  Show the version.
  --only         Change the clock of COMMAND only (travel).
  --strict       With --only: where the supervisor cannot follow COMMAND, exit with 69
                 instead of running it.

Exit status:
  0    success (status: the clock is home)
  1    status: the clock is away
  2    the command line is wrong, or the moment cannot be set
  69   the clock could not be changed (COMMAND did not run)
  70   the clock could not be brought home (the record is kept; jikuvane restore can)
  75   another journey is under way, or the clock was left away
  126  COMMAND could not run (a folder, a file that cannot run, or the right to set
       the clock could not be taken from it)
  127  COMMAND was not found
  other  COMMAND&apos;s status (128+N when it ended by signal N)
</translation>
    </message>
    <message>
        <location line="+82"/>
        <source>版を表示します。</source>
        <translation>Show the version.</translation>
    </message>
    <message>
        <location line="+15"/>
        <source>コマンドを指定してください。</source>
        <translation>Give a command.</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>知らないコマンドです: %1</source>
        <translation>Unknown command: %1</translation>
    </message>
    <message>
        <location filename="../src/app/travelcommand.cpp" line="+249"/>
        <source>COMMAND から時計を変更する権利（CAP_SYS_TIME）を外せないため、%1 を実行しません。root で実行するときは CAP_SETPCAP も要ります。</source>
        <translation>The right to set the clock (CAP_SYS_TIME) cannot be taken from COMMAND, so %1 is not run. Run as root, this needs CAP_SETPCAP as well.</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>%1 を実行できません: %2</source>
        <translation>Cannot run %1: %2</translation>
    </message>
    <message>
        <location line="+67"/>
        <source>自分だけの時計のライブラリ（%1）が見つからないか、使えない場所にあります。</source>
        <translation>The private clock&apos;s library (%1) is missing or in a place it cannot be used from.</translation>
    </message>
    <message>
        <location line="+11"/>
        <source>自分だけの時計のファイルを作れません: %1</source>
        <translation>Cannot create the private clock&apos;s file: %1</translation>
    </message>
    <message>
        <location line="+5"/>
        <location line="+150"/>
        <source>シグナルを受け取る準備ができません。</source>
        <translation>Cannot get ready to receive signals.</translation>
    </message>
    <message>
        <location line="-139"/>
        <source>自分だけの時計のファイルに書き込めません: %1</source>
        <translation>Cannot write the private clock&apos;s file: %1</translation>
    </message>
    <message>
        <location line="+189"/>
        <source>日時「%1」には変更できません。</source>
        <translation>Cannot change to the moment &quot;%1&quot;.</translation>
    </message>
    <message>
        <location filename="../src/app/commandline.cpp" line="-231"/>
        <source>「2001-10-13 09:05」か「2001-10-13T09:05:30」の形で指定してください。</source>
        <translation>Give it as &quot;2001-10-13 09:05&quot; or &quot;2001-10-13T09:05:30&quot;.</translation>
    </message>
    <message>
        <location filename="../src/app/travelcommand.cpp" line="-71"/>
        <source>前回の時計の旅の記録が残っています。先に jikuvane restore で時計を戻してください。</source>
        <translation>A record of an earlier journey is still there. Bring the clock home first with jikuvane restore.</translation>
    </message>
    <message>
        <location line="+32"/>
        <source>時計の変更を待つのをやめました。あとで時計が変更されることがあるため、旅の記録を残してあります。jikuvane restore で片付けてください。</source>
        <translation>Stopped waiting for the change of the clock. The clock may still be set later, so the journey record is kept: wind it up with jikuvane restore.</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>旅の記録は残してあります。jikuvane restore で戻せます。</source>
        <translation>The journey record is kept. jikuvane restore can bring the clock home.</translation>
    </message>
    <message>
        <location line="+47"/>
        <location line="+67"/>
        <source>時計は戻っています。</source>
        <translation>The clock is home.</translation>
    </message>
    <message>
        <location line="-48"/>
        <source>時計は %1 から変更したままで、その後コンピューターが再起動されました（時計の表示は %2）。</source>
        <translation>The clock has been away since %1, and the computer has restarted since then (the clock shows %2).</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>途中で終わった変更の記録が残っています（jikuvane restore で片付きます）。</source>
        <translation>A record of a change that did not finish is still there (jikuvane restore clears it up).</translation>
    </message>
    <message>
        <location line="+15"/>
        <source>時計は %1 から変更したままです（時計の表示は %2）。</source>
        <translation>The clock has been away since %1 (the clock shows %2).</translation>
    </message>
    <message>
        <location line="+19"/>
        <source>時計は、いま時計を変更しているプログラムが戻します。</source>
        <translation>The program that has the clock away now will bring it home.</translation>
    </message>
    <message>
        <location line="+45"/>
        <source>旅の記録は残してあります。次に起動したときか、jikuvane restore で戻せます。</source>
        <translation>The journey record is kept: the next start of Jikuvane, or jikuvane restore, brings the clock home.</translation>
    </message>
    <message>
        <location line="+20"/>
        <source>画面との接続が切れたとき、時計の操作が timedated の返事を待っていて、%1待っても終わりませんでした。</source>
        <translation>When the connection to the display broke, a change of the clock was waiting for timedated&apos;s answer, and it did not come within %1.</translation>
    </message>
    <message>
        <location line="-50"/>
        <source>時計を元に戻しました。</source>
        <translation>The clock is home again.</translation>
    </message>
    <message>
        <location line="-180"/>
        <source>時計が変更したままかどうかわからないため、時計を変更しません。</source>
        <translation>Whether the clock was left changed is not known, so the clock is not changed.</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>記録は残してあります。jikuvane restore で削除してから、もう一度実行してください。</source>
        <translation>The record has been kept. Remove it with jikuvane restore, then run this again.</translation>
    </message>
    <message>
        <location line="+110"/>
        <source>時計が戻っているかどうかわかりません（時計の表示は %1）。</source>
        <translation>Whether the clock is back is not known (the clock shows %1).</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>記録は残してあります。jikuvane restore で削除できます。</source>
        <translation>The record has been kept. jikuvane restore removes it.</translation>
    </message>
    <message>
        <location line="+17"/>
        <source>旅の記録が残っています（jikuvane restore で片付きます）。</source>
        <translation>The record of a journey is left (jikuvane restore clears it).</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>（時計の表示は %1）</source>
        <translation>(the clock shows %1)</translation>
    </message>
</context>
<context>
    <name>jikuvane::DisplayLoss</name>
    <message>
        <location filename="../src/app/displayloss.cpp" line="+106"/>
        <source>画面（ディスプレイ）との接続が切れたため、終了します。</source>
        <translation>The connection to the display broke; Jikuvane ends.</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>画面（ディスプレイ）との接続が切れたため、終了します。時計は jikuvane restore が元に戻します。</source>
        <translation>The connection to the display broke; Jikuvane ends. jikuvane restore brings the clock home.</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>時計を戻すプログラム（jikuvane restore）を始められませんでした。時計を変更したままなら、次に起動したときか jikuvane restore で戻せます。</source>
        <translation>Could not start the program that brings the clock home (jikuvane restore). If the clock is away, the next start of Jikuvane, or jikuvane restore, brings it home.</translation>
    </message>
</context>
<context>
    <name>jikuvane::Form1</name>
    <message>
        <location filename="../src/window/form1.cpp" line="+218"/>
        <source>コンピューターの時計を選んだ日時に変更し、元に戻します。</source>
        <translation>Changes the computer&apos;s clock to a picked date and time, and back.</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>変更後の年</source>
        <translation>Year to change to</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>時計を合わせる日付の年です。一覧から選ぶか、数字を入力します。</source>
        <translation>The year of the date to set the clock to. Choose from the list or type a number.</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>変更後の月</source>
        <translation>Month to change to</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>時計を合わせる日付の月です。一覧から選ぶか、数字を入力します。</source>
        <translation>The month of the date to set the clock to. Choose from the list or type a number.</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>変更後の日</source>
        <translation>Day to change to</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>時計を合わせる日付の日です。一覧から選ぶか、数字を入力します。</source>
        <translation>The day of the date to set the clock to. Choose from the list or type a number.</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>変更後の時</source>
        <translation>Hour to change to</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>時計を合わせる時刻の時です。一覧から選ぶか、数字を入力します。</source>
        <translation>The hour of the time to set the clock to. Choose from the list or type a number.</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>変更後の分</source>
        <translation>Minute to change to</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>時計を合わせる時刻の分です。秒は 0 になります。一覧から選ぶか、数字を入力します。</source>
        <translation>The minute of the time to set the clock to; the seconds become 0. Choose from the list or type a number.</translation>
    </message>
    <message>
        <location line="+17"/>
        <source>本当の日時です。時計を変更している間は、変更したときの本当の日時に、それから経った時間を足した見積もりを表示します。</source>
        <translation>The real date and time. While the clock is away it shows the real date and time at the change plus the time run since.</translation>
    </message>
    <message>
        <location line="+3"/>
        <location line="+317"/>
        <source>コンピューターの時計の日時です。時計を変更している間は赤で表示します。</source>
        <translation>The date and time of the computer&apos;s clock, shown in red while the clock is away.</translation>
    </message>
    <message>
        <location line="-314"/>
        <source>選んだ日時に時計を変更します。変更している間は、時計を本当の日時に戻します。</source>
        <translation>Changes the clock to the picked date and time; while the clock is away, sets it back to the real date and time.</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>時計を変更している間は元に戻してから、プログラムを終了します。</source>
        <translation>Ends the program, first setting the clock back if it is away.</translation>
    </message>
    <message>
        <location line="+57"/>
        <location line="+4"/>
        <source>思いがけない問題が起きました。</source>
        <translation>An unexpected problem occurred.</translation>
    </message>
    <message>
        <location line="+129"/>
        <source>設定を保存する場所（ホームフォルダー）が見つからないため、ウィンドウの位置は保存しませんでした。次回は今の位置には開きません。</source>
        <translation>There is no place to keep settings (no home folder), so the window position was not saved. Next time the window will not open where it is now.</translation>
    </message>
    <message>
        <location line="+11"/>
        <source>ウィンドウの位置を保存できませんでした。次回は今の位置には開きません。</source>
        <translation>The window position could not be saved. Next time the window will not open where it is now.</translation>
    </message>
    <message>
        <location line="+17"/>
        <source>時計を元に戻せませんでした。</source>
        <translation>The clock could not be set back.</translation>
    </message>
    <message>
        <location line="+11"/>
        <source>時計は変更したまま終了します。次に起動したときに元に戻せます。</source>
        <translation>The program ends with the clock still changed. It can set the clock back the next time it starts.</translation>
    </message>
    <message>
        <location line="+81"/>
        <source>コンピューターの時計の日時です。時計は変更中で、本当の日時ではありません（赤で表示しています）。</source>
        <translation>The date and time of the computer&apos;s clock. The clock is changed and does not show the real date and time (shown in red).</translation>
    </message>
    <message>
        <location line="+55"/>
        <source>ウィンドウをこの位置に置けません。</source>
        <translation>The window cannot be placed there.</translation>
    </message>
    <message>
        <location filename="../src/window/layout.cpp" line="+17"/>
        <location line="+18"/>
        <location line="+43"/>
        <source>現在の時刻</source>
        <translation>Current time</translation>
    </message>
    <message>
        <location line="-55"/>
        <source>変更の時刻設定</source>
        <translation>Change time to</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>変更後の時刻</source>
        <translation>Clock time</translation>
    </message>
    <message>
        <location line="+14"/>
        <source>変更の日付設定</source>
        <translation>Change date to</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>年</source>
        <translation>Y</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>月</source>
        <translation>M</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>日</source>
        <translation>D</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>時</source>
        <translation>h</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>分</source>
        <translation>min</translation>
    </message>
    <message>
        <location line="+46"/>
        <source>閉じる</source>
        <translation>Close</translation>
    </message>
    <message>
        <location filename="../src/window/form1.cpp" line="-52"/>
        <source>元に戻す</source>
        <translation>Restore</translation>
    </message>
    <message>
        <location line="+0"/>
        <location filename="../src/window/layout.cpp" line="-31"/>
        <source>変更</source>
        <translation>Change</translation>
    </message>
</context>
<context>
    <name>jikuvane::Icon</name>
    <message>
        <location filename="../src/window/icon.cpp" line="+81"/>
        <source>アイコンの大きさ%1はありません。</source>
        <translation>There is no icon of size %1.</translation>
    </message>
</context>
<context>
    <name>jikuvane::JourneyLock</name>
    <message>
        <location filename="../src/platform/journeylock.cpp" line="+123"/>
        <source>Jikuvane のウィンドウ</source>
        <translation>the Jikuvane window</translation>
    </message>
    <message>
        <location line="+175"/>
        <source>uid %1 の時計の旅</source>
        <comment>%1: a user id</comment>
        <translation>a journey of uid %1</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>uid %1 の %2</source>
        <comment>%1: a user id, %2: jikuvane travel, the window</comment>
        <translation>%2 of uid %1</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>ほかの時計の旅</source>
        <translation>another journey of the clock</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>%1が時計を使っています。時計の旅はこのコンピューターで一度に一つだけです。その旅が終わってから、もう一度実行してください。</source>
        <comment>%1: who holds the lock</comment>
        <translation>%1 is using the clock. Only one journey of the clock runs on this computer at a time. Run this again once that journey has ended.</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>（ロックファイル %1）</source>
        <comment>%1: the lock file</comment>
        <translation>(lock file %1)</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>時計の旅が一度に一つだけになるようにするためのロックファイルを使えません。</source>
        <translation>The lock file that keeps journeys of the clock to one at a time cannot be used.</translation>
    </message>
</context>
<context>
    <name>jikuvane::JourneyService</name>
    <message>
        <location filename="../src/travel/journey.cpp" line="+35"/>
        <source>前回の時計の変更の記録が壊れています。</source>
        <translation>The record of the last change of the clock is damaged.</translation>
    </message>
    <message>
        <location line="+36"/>
        <source>uid %1 の時計の旅で、時計が変更したままになっています（旅の記録は %2）。その旅のユーザーが jikuvane restore か Jikuvane のウィンドウで時計を戻すまで、時計の旅は始められません。</source>
        <comment>%1: a user id, %2: the settings file</comment>
        <translation>A journey of uid %1 has left the clock changed (its record: %2). No journey of the clock can begin until that user sets the clock back with jikuvane restore or the Jikuvane window.</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>残っていません</source>
        <translation>none left</translation>
    </message>
    <message>
        <location line="+102"/>
        <source>時計を戻すための記録を残す場所（ホームフォルダー）が見つからないため、時計を変更しません。</source>
        <translation>The clock is not changed, since there is no place (home folder) to keep the record that brings it back.</translation>
    </message>
    <message>
        <location line="+47"/>
        <source>止めてあった自動時刻合わせを再開しました。</source>
        <translation>Automatic time sync, which had been stopped, was turned back on.</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>旅の記録を削除できなかったため、記録は残っています。</source>
        <translation>The record of the journey could not be removed, so it is still there.</translation>
    </message>
    <message>
        <location line="+17"/>
        <source>前回、時計を変更している途中でプログラムが終了しました。時計はまだ変更されていませんでした。</source>
        <translation>Last time the program ended in the middle of changing the clock. The clock had not been changed yet.</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>前回の時計の旅の記録が残っていましたが、時計はすでに戻っていました。</source>
        <translation>The record of the last journey of the clock was still there, but the clock was already back.</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>記録を削除しました。</source>
        <translation>The record has been removed.</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>前回、時計を変更したままプログラムが終了し、その後コンピューターが再起動されました。本当の時刻がわからないため、時計を自動では戻せません。時刻が同期されるまで、時計が正しくない可能性があります。</source>
        <translation>Last time the program ended while the clock was changed, and the computer has been restarted since. The real time is not known, so the clock cannot be set back automatically. The clock may be wrong until it is synchronised.</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>記録は削除しました。時計が正しいか確かめてください。</source>
        <translation>The record has been removed. Check that the clock is right.</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>記録を削除できなかったため、記録は残っています。</source>
        <translation>The record could not be removed, so it is still there.</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>時計が変更したままになっているかどうか、わかりません。何もしていません。</source>
        <translation>Whether the clock was left changed is not known. Nothing has been done.</translation>
    </message>
</context>
<context>
    <name>jikuvane::MessageBoxPresenter</name>
    <message>
        <location filename="../src/window/messages.cpp" line="+23"/>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>もう一度戻してみるか、時計を変更したまま終了するか、ウィンドウを開いたままにするかを選んでください。</source>
        <translation>Try to set the clock back again, quit with the clock still changed, or keep the window open.</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>再試行</source>
        <translation>Retry</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>時計をこのままにして終了</source>
        <translation>Quit, leaving the clock changed</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>終了しない</source>
        <translation>Keep open</translation>
    </message>
</context>
<context>
    <name>jikuvane::Moment</name>
    <message>
        <location filename="../src/travel/moment.cpp" line="+15"/>
        <source>時</source>
        <comment>the hour picker, named in a refusal</comment>
        <translation>hour</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>分</source>
        <comment>the minute picker, named in a refusal</comment>
        <translation>minute</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>秒</source>
        <comment>the second of a moment, named in a refusal</comment>
        <translation>second</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>年</source>
        <comment>the year picker, named in a refusal</comment>
        <translation>year</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>月</source>
        <comment>the month picker, named in a refusal</comment>
        <translation>month</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>日</source>
        <comment>the day picker, named in a refusal</comment>
        <translation>day</translation>
    </message>
</context>
<context>
    <name>jikuvane::Palette</name>
    <message>
        <location filename="../src/platform/palette.cpp" line="+24"/>
        <source>色番号%1はありません。</source>
        <comment>%1: the colour&apos;s number</comment>
        <translation>There is no colour number %1.</translation>
    </message>
</context>
<context>
    <name>jikuvane::ProcessRequests</name>
    <message>
        <location filename="../src/app/processrequests.cpp" line="+310"/>
        <source>コマンドライン（jikuvane travel）で時計を変更しています。その旅が終わってから起動してください。</source>
        <translation>The clock is away from the command line (jikuvane travel). Start the window when that journey has ended.</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>Jikuvane はすでに起動しているようですが、応答がありません。二つ同時には動かせないため、起動しません。前のプログラムを終了してから、もう一度起動してください。
（ロックファイル %1 が使用中です）</source>
        <comment>%1: the lock file</comment>
        <translation>Jikuvane seems to be running already, but it does not answer. Two cannot run at the same time, so this one does not start. End the other one, then start again.
(The lock file %1 is in use.)</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>Jikuvane が一つだけ動くようにするためのロックファイルを作れなかったため、起動しません。実行時フォルダー（XDG_RUNTIME_DIR）か設定フォルダーに書き込めるようにしてください。</source>
        <translation>Jikuvane could not make the lock file that keeps it from running twice, so it does not start. Make the runtime folder (XDG_RUNTIME_DIR) or the settings folder writable.</translation>
    </message>
    <message>
        <location line="+24"/>
        <source>別の jikuvane travel が時計を変更しています。時計の旅は一台に一つずつです。</source>
        <translation>Another jikuvane travel has the clock away. Only one journey at a time.</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Jikuvane のウィンドウが開いています。時計の旅は一台に一つずつのため、ウィンドウを閉じてからもう一度実行してください。</source>
        <translation>The Jikuvane window is open. Only one journey at a time: close the window and run this again.</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>Jikuvane が一つだけ動くようにするためのロックファイルを作れません。実行時フォルダー（XDG_RUNTIME_DIR）か設定フォルダーに書き込めるようにしてください。</source>
        <translation>Cannot make the lock file that keeps Jikuvane to one running copy. Make the runtime folder (XDG_RUNTIME_DIR) or the settings folder writable.</translation>
    </message>
</context>
<context>
    <name>jikuvane::SettingsJourneyStore</name>
    <message>
        <location filename="../src/settings/journey.cpp" line="+48"/>
        <source>設定ファイルが設定ファイルとして読めないため、時計を戻すための記録を保存できませんでした。</source>
        <translation>The settings file cannot be read as a settings file, so the record for setting the clock back could not be saved.</translation>
    </message>
    <message>
        <location line="+3"/>
        <location line="+18"/>
        <location line="+18"/>
        <source>時計を戻すための記録を保存できませんでした。</source>
        <translation>The record for setting the clock back could not be saved.</translation>
    </message>
    <message>
        <location line="-33"/>
        <source>設定ファイルが設定ファイルとして読めないため、時計を戻すための記録を削除できませんでした。</source>
        <translation>The settings file cannot be read as a settings file, so the record for setting the clock back could not be removed.</translation>
    </message>
    <message>
        <location line="+3"/>
        <location line="+13"/>
        <location line="+18"/>
        <source>時計を戻すための記録を削除できませんでした。</source>
        <translation>The record for setting the clock back could not be removed.</translation>
    </message>
    <message>
        <location line="-16"/>
        <source>ファイルはそのままにしてあります。</source>
        <translation>The file has been left as it is.</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>前回の時計の変更の記録が壊れています。</source>
        <translation>The record of the last change of the clock is damaged.</translation>
    </message>
</context>
<context>
    <name>jikuvane::SettingsStore</name>
    <message>
        <location filename="../src/platform/settingsstore.cpp" line="+144"/>
        <source>設定ファイルを読めませんでした。</source>
        <translation>The settings file could not be read.</translation>
    </message>
    <message>
        <location line="+14"/>
        <source>設定を保存できませんでした（%1）。</source>
        <comment>%1: the setting&apos;s key</comment>
        <translation>The setting could not be saved (%1).</translation>
    </message>
    <message>
        <location line="-116"/>
        <source>設定ファイル %1 を読めません。</source>
        <comment>%1: the file</comment>
        <translation>The settings file %1 cannot be read.</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>設定ファイル %1 は、ほかのユーザーが書き換えられたおそれがあるため、使いません。</source>
        <comment>%1: the file</comment>
        <translation>The settings file %1 is not used, since another user may have written it.</translation>
    </message>
    <message>
        <location line="+85"/>
        <source>設定ファイル %1 は、設定ファイルとして読めないため使えません。</source>
        <comment>%1: the file</comment>
        <translation>The settings file %1 cannot be used, since it cannot be read as a settings file.</translation>
    </message>
</context>
<context>
    <name>jikuvane::SystemClock</name>
    <message>
        <location filename="../src/platform/clock/systemclock.cpp" line="+47"/>
        <source>デスクトップのログインセッション（systemd と polkit が動いている環境）から起動して、認証ダイアログで管理者のパスワードを入力するか、管理者に次のコマンドでプログラムへ時計を変更する権限（CAP_SYS_TIME）を与えてもらってください:
sudo setcap cap_sys_time+ep %1</source>
        <comment>%1: the program&apos;s file</comment>
        <translation>Start the program from a desktop login session (where systemd and polkit run) and enter an administrator&apos;s password in the authentication dialog, or ask an administrator to give the program the right to set the clock (CAP_SYS_TIME) with this command:
sudo setcap cap_sys_time+ep %1</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>このプログラムにはシステムの時計を変更する権限がありません。</source>
        <translation>This program has no right to set the system clock.</translation>
    </message>
    <message>
        <location line="-26"/>
        <source>システムの時計がこの日時を受け付けませんでした。</source>
        <translation>The system clock did not take this date and time.</translation>
    </message>
    <message>
        <location filename="../src/platform/clock/unavailableclock.cpp" line="+12"/>
        <source>この環境ではシステムの時計を変更できません。システムバスに systemd-timedated（org.freedesktop.timedate1）も見つかりません。</source>
        <translation>The system clock cannot be set here. There is no systemd-timedated (org.freedesktop.timedate1) on the system bus either.</translation>
    </message>
</context>
<context>
    <name>jikuvane::TextForms</name>
    <message>
        <location filename="../src/platform/text/textforms.cpp" line="+29"/>
        <source>「%1」</source>
        <comment>a text the user gave, quoted</comment>
        <translation>“%1”</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>「%1…」</source>
        <comment>the start of a long text the user gave, quoted</comment>
        <translation>“%1…”</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>時</source>
        <comment>the hour field, named in a refusal</comment>
        <translation>hour</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>分</source>
        <comment>the minute field, named in a refusal</comment>
        <translation>minute</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>秒</source>
        <comment>the second field, named in a refusal</comment>
        <translation>second</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>年</source>
        <comment>the year field, named in a refusal</comment>
        <translation>year</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>月</source>
        <comment>the month field, named in a refusal</comment>
        <translation>month</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>日</source>
        <comment>the day field, named in a refusal</comment>
        <translation>day</translation>
    </message>
    <message>
        <location line="+31"/>
        <source>%1が入力されていません。</source>
        <comment>%1: the field&apos;s name</comment>
        <translation>No %1 is entered.</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>%1の%2は数字ではありません。数字で入力してください。</source>
        <comment>%1: the field&apos;s name; %2: the quoted text</comment>
        <translation>The %1 %2 is not a number. Enter it in digits.</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>%1の%2は桁数が合いません。</source>
        <comment>%1: the field&apos;s name; %2: the quoted text</comment>
        <translation>The %1 %2 has the wrong number of digits.</translation>
    </message>
    <message>
        <location line="+28"/>
        <source>%1の「%2」は範囲外です。%3から%4までの%1を指定してください。</source>
        <comment>%1: the field&apos;s name; %2: its value; %3 to %4: the range</comment>
        <translation>The %1 “%2” is out of range. Give a %1 from %3 to %4.</translation>
    </message>
    <message>
        <location line="+11"/>
        <source>書式%1は使えません。</source>
        <comment>%1: the quoted pattern</comment>
        <translation>The pattern %1 cannot be used.</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>日時が設定されていません。</source>
        <translation>No date and time is set.</translation>
    </message>
    <message>
        <location line="+18"/>
        <source>時刻%1を読み取れません。「時:分」の形で指定してください。</source>
        <comment>%1: the quoted text</comment>
        <translation>The time %1 cannot be read. Give it as “hour:minute”.</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>日付%1を読み取れません。「年/月/日」の形で指定してください。</source>
        <comment>%1: the quoted text</comment>
        <translation>The date %1 cannot be read. Give it as “year/month/day”.</translation>
    </message>
    <message>
        <location line="-72"/>
        <source>年の%1は範囲外です。%2年から%3年までを指定してください。</source>
        <comment>%1: the quoted year; %2 to %3: the years</comment>
        <translation>The year %1 is out of range. Give a year from %2 to %3.</translation>
    </message>
    <message>
        <location line="+96"/>
        <source>%1年%2月に%3日はありません。1日から%4日までを指定してください。</source>
        <comment>%1: year; %2: month; %3: the day asked for; %4: the last day</comment>
        <translation>Month %2 of %1 has no day %3. Give a day from 1 to %4.</translation>
    </message>
    <message>
        <location line="+47"/>
        <source>%1 はこの地域の時間帯には存在しない時刻です（夏時間の切り替えで飛ばされる時刻）。別の時刻を指定してください。</source>
        <comment>%1: the moment as YYYY/MM/DD HH:MM</comment>
        <translation>%1 does not exist in the local time zone (the change to summer time skips it). Give another time.</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>%1 は時計が扱える範囲の外です。</source>
        <comment>%1: the moment as YYYY/MM/DD HH:MM</comment>
        <translation>%1 lies outside what the clock can take.</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>%1 には時計を合わせられません。カーネルは、1970/01/01 00:00 UTC にコンピューターが起動してからの時間を足した時刻より前には時計を合わせません。%2 より後の時刻を指定してください。</source>
        <comment>%1: the moment as YYYY/MM/DD HH:MM; %2: the earliest one</comment>
        <translation>The clock cannot be set to %1: the kernel sets the clock to no moment before 1970/01/01 00:00 UTC plus the time since the computer started. Give a moment after %2.</translation>
    </message>
    <message>
        <location line="+30"/>
        <source>時刻だけの値に日付はありません。</source>
        <translation>A time of day alone has no date.</translation>
    </message>
    <message>
        <location line="+119"/>
        <source>%1は数値ではありません。</source>
        <comment>%1: the quoted text</comment>
        <translation>%1 is not a number.</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>有限の数値ではありません。</source>
        <translation>The number is not finite.</translation>
    </message>
</context>
<context>
    <name>jikuvane::TimeSync</name>
    <message>
        <location filename="../src/platform/timedated/timesync.cpp" line="+57"/>
        <source>自動時刻合わせがオフのままになっているかもしれません。システムの日時の設定で自動時刻合わせをオンにしてください（端末では timedatectl set-ntp true）。</source>
        <translation>Automatic time sync may have been left off. Turn it on in the system&apos;s date and time settings (in a terminal: timedatectl set-ntp true).</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>自動時刻合わせを止めましたが、%1待っても止まらなかったため、時計を変更しませんでした。しばらく待ってから、もう一度試してください。</source>
        <comment>%1: the wait</comment>
        <translation>Automatic time sync was told to stop but had not stopped after %1, so the clock was not changed. Wait a while, then try again.</translation>
    </message>
    <message>
        <location line="+29"/>
        <source>自動時刻合わせを再開できませんでした。%1
システムの日時の設定で自動時刻合わせをオンに戻してください（端末では timedatectl set-ntp true）。</source>
        <comment>%1: why, in whole sentences</comment>
        <translation>Automatic time sync could not be turned back on. %1
Turn it back on in the system&apos;s date and time settings (in a terminal: timedatectl set-ntp true).</translation>
    </message>
</context>
<context>
    <name>jikuvane::Timedated</name>
    <message>
        <location filename="../src/platform/timedated/timedated.cpp" line="+96"/>
        <source>時計の操作がまだ終わっていません。終わってからもう一度試してください。</source>
        <translation>A clock operation is still under way. Try again once it has ended.</translation>
    </message>
    <message>
        <location line="+36"/>
        <source>時計を変更する許可が得られませんでした（認証が取り消されたか、認められませんでした）。もう一度試して、認証ダイアログで管理者のパスワードを入力してください。</source>
        <translation>Permission to change the clock was not given (the authentication was cancelled or refused). Try again, and enter an administrator&apos;s password in the authentication dialog.</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>自動時刻合わせを止める許可が得られませんでした（認証が取り消されたか、認められませんでした）。もう一度試して、認証ダイアログで管理者のパスワードを入力してください。</source>
        <translation>Permission to stop automatic time sync was not given (the authentication was cancelled or refused). Try again, and enter an administrator&apos;s password in the authentication dialog.</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>自動時刻合わせを再開する許可が得られませんでした（認証が取り消されたか、認められませんでした）。もう一度試して、認証ダイアログで管理者のパスワードを入力してください。</source>
        <translation>Permission to turn automatic time sync back on was not given (the authentication was cancelled or refused). Try again, and enter an administrator&apos;s password in the authentication dialog.</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>自動時刻合わせの状態を確かめる許可が得られませんでした（認証が取り消されたか、認められませんでした）。もう一度試して、認証ダイアログで管理者のパスワードを入力してください。</source>
        <translation>Permission to check whether automatic time sync is on was not given (the authentication was cancelled or refused). Try again, and enter an administrator&apos;s password in the authentication dialog.</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>時計を変更するには管理者の認証が必要ですが、認証ダイアログを出せませんでした。polkit の認証エージェントが動いているデスクトップのログインセッションから起動してください。</source>
        <translation>Changing the clock needs an administrator&apos;s authentication, but no authentication dialog could be shown. Start the program from a desktop login session where a polkit authentication agent runs.</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>自動時刻合わせを止めるには管理者の認証が必要ですが、認証ダイアログを出せませんでした。polkit の認証エージェントが動いているデスクトップのログインセッションから起動してください。</source>
        <translation>Stopping automatic time sync needs an administrator&apos;s authentication, but no authentication dialog could be shown. Start the program from a desktop login session where a polkit authentication agent runs.</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>自動時刻合わせを再開するには管理者の認証が必要ですが、認証ダイアログを出せませんでした。polkit の認証エージェントが動いているデスクトップのログインセッションから起動してください。</source>
        <translation>Turning automatic time sync back on needs an administrator&apos;s authentication, but no authentication dialog could be shown. Start the program from a desktop login session where a polkit authentication agent runs.</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>自動時刻合わせの状態を確かめるには管理者の認証が必要ですが、認証ダイアログを出せませんでした。polkit の認証エージェントが動いているデスクトップのログインセッションから起動してください。</source>
        <translation>Checking whether automatic time sync is on needs an administrator&apos;s authentication, but no authentication dialog could be shown. Start the program from a desktop login session where a polkit authentication agent runs.</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>この機械では自動時刻合わせ（NTP）を切り替えられないため、時計を変更することができませんでした。</source>
        <translation>This machine cannot switch automatic time sync (NTP), so the program could not change the clock.</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>この機械では自動時刻合わせ（NTP）を切り替えられないため、自動時刻合わせを止めることができませんでした。</source>
        <translation>This machine cannot switch automatic time sync (NTP), so the program could not stop automatic time sync.</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>この機械では自動時刻合わせ（NTP）を切り替えられないため、自動時刻合わせを再開することができませんでした。</source>
        <translation>This machine cannot switch automatic time sync (NTP), so the program could not turn automatic time sync back on.</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>この機械では自動時刻合わせ（NTP）を切り替えられないため、自動時刻合わせの状態を確かめることができませんでした。</source>
        <translation>This machine cannot switch automatic time sync (NTP), so the program could not check whether automatic time sync is on.</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>システムバスに systemd-timedated（org.freedesktop.timedate1）が見つからないため、時計を変更することができません。</source>
        <translation>systemd-timedated (org.freedesktop.timedate1) is not on the system bus, so the program cannot change the clock.</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>システムバスに systemd-timedated（org.freedesktop.timedate1）が見つからないため、自動時刻合わせを止めることができません。</source>
        <translation>systemd-timedated (org.freedesktop.timedate1) is not on the system bus, so the program cannot stop automatic time sync.</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>システムバスに systemd-timedated（org.freedesktop.timedate1）が見つからないため、自動時刻合わせを再開することができません。</source>
        <translation>systemd-timedated (org.freedesktop.timedate1) is not on the system bus, so the program cannot turn automatic time sync back on.</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>システムバスに systemd-timedated（org.freedesktop.timedate1）が見つからないため、自動時刻合わせの状態を確かめることができません。</source>
        <translation>systemd-timedated (org.freedesktop.timedate1) is not on the system bus, so the program cannot check whether automatic time sync is on.</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>この環境ではサービスマネージャ（systemd）が動いていないため、systemd-timedated には自動時刻合わせの状態がわからず、時計を変更することができません。</source>
        <translation>No service manager (systemd) runs here, so systemd-timedated cannot tell whether automatic time sync is on, and the program cannot change the clock.</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>この環境ではサービスマネージャ（systemd）が動いていないため、systemd-timedated には自動時刻合わせの状態がわからず、自動時刻合わせを止めることができません。</source>
        <translation>No service manager (systemd) runs here, so systemd-timedated cannot tell whether automatic time sync is on, and the program cannot stop automatic time sync.</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>この環境ではサービスマネージャ（systemd）が動いていないため、systemd-timedated には自動時刻合わせの状態がわからず、自動時刻合わせを再開することができません。</source>
        <translation>No service manager (systemd) runs here, so systemd-timedated cannot tell whether automatic time sync is on, and the program cannot turn automatic time sync back on.</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>この環境ではサービスマネージャ（systemd）が動いていないため、systemd-timedated には自動時刻合わせの状態がわからず、自動時刻合わせの状態を確かめることができません。</source>
        <translation>No service manager (systemd) runs here, so systemd-timedated cannot tell whether automatic time sync is on, and the program cannot check whether automatic time sync is on.</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>システムバスとのつながりが切れたため、時計を変更することができませんでした。</source>
        <translation>The connection to the system bus was lost, so the program could not change the clock.</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>システムバスとのつながりが切れたため、自動時刻合わせを止めることができませんでした。</source>
        <translation>The connection to the system bus was lost, so the program could not stop automatic time sync.</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>システムバスとのつながりが切れたため、自動時刻合わせを再開することができませんでした。</source>
        <translation>The connection to the system bus was lost, so the program could not turn automatic time sync back on.</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>システムバスとのつながりが切れたため、自動時刻合わせの状態を確かめることができませんでした。</source>
        <translation>The connection to the system bus was lost, so the program could not check whether automatic time sync is on.</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>%1待っても timedated から返事がなかったため、時計を変更することができませんでした。認証ダイアログが開いたままなら「キャンセル」で閉じてください（後から認証すると、その時点で変更されます）。</source>
        <translation>timedated did not answer within %1, so the program could not change the clock. If the authentication dialog is still open, close it with “Cancel” (an authentication given later makes the change at that moment).</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>%1待っても timedated から返事がなかったため、自動時刻合わせを止めることができませんでした。認証ダイアログが開いたままなら「キャンセル」で閉じてください（後から認証すると、その時点で変更されます）。</source>
        <translation>timedated did not answer within %1, so the program could not stop automatic time sync. If the authentication dialog is still open, close it with “Cancel” (an authentication given later makes the change at that moment).</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>%1待っても timedated から返事がなかったため、自動時刻合わせを再開することができませんでした。認証ダイアログが開いたままなら「キャンセル」で閉じてください（後から認証すると、その時点で変更されます）。</source>
        <translation>timedated did not answer within %1, so the program could not turn automatic time sync back on. If the authentication dialog is still open, close it with “Cancel” (an authentication given later makes the change at that moment).</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>%1待っても timedated から返事がなかったため、自動時刻合わせの状態を確かめることができませんでした。認証ダイアログが開いたままなら「キャンセル」で閉じてください（後から認証すると、その時点で変更されます）。</source>
        <translation>timedated did not answer within %1, so the program could not check whether automatic time sync is on. If the authentication dialog is still open, close it with “Cancel” (an authentication given later makes the change at that moment).</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>認証ダイアログに答えがないまま timedated が待つのをやめたため、時計を変更することができませんでした（何も変更されていません）。もう一度試して、認証ダイアログで管理者のパスワードを入力してください。</source>
        <translation>The authentication dialog went unanswered and timedated stopped waiting for it, so the program could not change the clock (nothing was changed). Try again, and enter an administrator&apos;s password in the authentication dialog.</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>認証ダイアログに答えがないまま timedated が待つのをやめたため、自動時刻合わせを止めることができませんでした（何も変更されていません）。もう一度試して、認証ダイアログで管理者のパスワードを入力してください。</source>
        <translation>The authentication dialog went unanswered and timedated stopped waiting for it, so the program could not turn automatic time sync off (nothing was changed). Try again, and enter an administrator&apos;s password in the authentication dialog.</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>認証ダイアログに答えがないまま timedated が待つのをやめたため、自動時刻合わせを再開することができませんでした。もう一度試して、認証ダイアログで管理者のパスワードを入力してください。</source>
        <translation>The authentication dialog went unanswered and timedated stopped waiting for it, so the program could not turn automatic time sync back on. Try again, and enter an administrator&apos;s password in the authentication dialog.</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>認証ダイアログに答えがないまま timedated が待つのをやめたため、自動時刻合わせの状態を確かめることができませんでした。もう一度試して、認証ダイアログで管理者のパスワードを入力してください。</source>
        <translation>The authentication dialog went unanswered and timedated stopped waiting for it, so the program could not check whether automatic time sync is on. Try again, and enter an administrator&apos;s password in the authentication dialog.</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>timedated が断ったため、時計を変更することができませんでした。</source>
        <translation>timedated refused, so the program could not change the clock.</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>timedated が断ったため、自動時刻合わせを止めることができませんでした。</source>
        <translation>timedated refused, so the program could not stop automatic time sync.</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>timedated が断ったため、自動時刻合わせを再開することができませんでした。</source>
        <translation>timedated refused, so the program could not turn automatic time sync back on.</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>timedated が断ったため、自動時刻合わせの状態を確かめることができませんでした。</source>
        <translation>timedated refused, so the program could not check whether automatic time sync is on.</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>システムバスにつながらないため、時計を変更することができません。</source>
        <translation>The system bus cannot be reached, so the program cannot change the clock.</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>システムバスにつながらないため、自動時刻合わせを止めることができません。</source>
        <translation>The system bus cannot be reached, so the program cannot stop automatic time sync.</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>システムバスにつながらないため、自動時刻合わせを再開することができません。</source>
        <translation>The system bus cannot be reached, so the program cannot turn automatic time sync back on.</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>システムバスにつながらないため、自動時刻合わせの状態を確かめることができません。</source>
        <translation>The system bus cannot be reached, so the program cannot check whether automatic time sync is on.</translation>
    </message>
    <message>
        <location line="+22"/>
        <source>%1 分</source>
        <comment>a wait in whole minutes</comment>
        <translation>%1 min</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>%1 秒</source>
        <comment>a wait in seconds</comment>
        <translation>%1 s</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>前の要求がまだ認証を待っています。認証ダイアログで認証するか「キャンセル」で閉じてから、もう一度試してください（前の要求が認められると、その時点で時計が変更されます）。</source>
        <translation>The previous request is still waiting for authentication. Authenticate in the authentication dialog or close it with “Cancel”, then try again (if the previous request is granted, the clock is changed at that moment).</translation>
    </message>
    <message>
        <location line="+55"/>
        <source>自動時刻合わせ（NTP）が有効なため、timedated が時計の変更を受け付けませんでした。自動時刻合わせをオフにしてから、もう一度試してください。</source>
        <translation>Automatic time sync (NTP) is on, so timedated did not accept the clock change. Turn automatic time sync off, then try again.</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>timedated がこの日時を受け付けませんでした。</source>
        <translation>timedated did not take this date and time.</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>timedated が要求を受け付けませんでした。</source>
        <translation>timedated did not accept the request.</translation>
    </message>
    <message>
        <location line="+96"/>
        <source>timedated から自動時刻合わせの状態を読めませんでした。</source>
        <translation>Whether automatic time sync is on could not be read from timedated.</translation>
    </message>
</context>
<context>
    <name>jikuvane::TravelController</name>
    <message>
        <location filename="../src/travel/controller.cpp" line="+128"/>
        <source>時計を変更できませんでした。</source>
        <translation>The clock could not be changed.</translation>
    </message>
    <message>
        <location line="+16"/>
        <source>時計は変更しましたが、記録を最後まで書けませんでした。</source>
        <translation>The clock was changed, but the record could not be written to the end.</translation>
    </message>
    <message>
        <location line="+11"/>
        <source>時計を元に戻せませんでした。時計は変更したままです。</source>
        <translation>The clock could not be set back. It is still changed.</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>時計は元に戻しましたが、後始末ができませんでした。</source>
        <translation>The clock was set back, but what came after could not be finished.</translation>
    </message>
    <message>
        <location line="+31"/>
        <source>時計は変更されましたが、戻すための記録を残せませんでした。</source>
        <translation>The clock was changed, but the record for setting it back could not be kept.</translation>
    </message>
    <message>
        <location line="+25"/>
        <source>時計は変更したままです。</source>
        <translation>The clock is still changed.</translation>
    </message>
    <message>
        <location line="+31"/>
        <source>時計は元に戻しました。残ったものは、次に起動したときに時計が戻っていることを確かめて片付けます。</source>
        <translation>The clock has been set back. What is left is cleared at the next start, once it is seen that the clock is back.</translation>
    </message>
</context>
</TS>
